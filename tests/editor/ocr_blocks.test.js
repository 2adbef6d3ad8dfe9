import assert from "node:assert/strict";
import { test } from "node:test";

import { collectOcrBlocks, ocrLineGeometry, ocrLineStretch, storeOcrBlocks } from "../../editor/model/ocr_blocks.js";

const block = (text, bounds) => ({ text, confidence: 1, bounds, engine_confidence: 0.9, words: [] });

test("the listing names every recognised page with its blocks and counts all blocks", () => {
  const map = {};
  storeOcrBlocks(map, 7, [block("seven a", [0.1, 0.1, 0.5, 0.05]), block("seven b", [0.1, 0.2, 0.5, 0.05])]);
  storeOcrBlocks(map, 2, [block("two", [0.1, 0.1, 0.3, 0.05])]);
  const listing = collectOcrBlocks(map);
  assert.equal(listing.engine, "native desktop OCR");
  assert.equal(listing.pageCount, 2);
  assert.equal(listing.blockCount, 3);
  assert.deepEqual(
    listing.pages.map(({ page, blocks }) => [page, blocks.map((b) => b.text)]),
    [
      ["2", ["two"]],
      ["7", ["seven a", "seven b"]],
    ],
  );
  assert.deepEqual(collectOcrBlocks({}), { engine: "native desktop OCR", pageCount: 0, blockCount: 0, pages: [] });
});

test("recognising a page again replaces its lines, and a recognition that found nothing keeps them", () => {
  const map = {};
  const first = [block("old line", [0, 0, 1, 0.1])];
  const second = [block("new line", [0.2, 0.3, 0.4, 0.05]), block("more", [0.2, 0.4, 0.4, 0.05])];
  assert.equal(storeOcrBlocks(map, 3, first), true);
  assert.equal(storeOcrBlocks(map, 3, second), true);
  assert.deepEqual(
    map[3].map((b) => b.text),
    ["new line", "more"],
  );
  for (const nothing of [[], null, undefined]) {
    assert.equal(storeOcrBlocks(map, 3, nothing), false);
    assert.equal(map[3], second);
  }
  assert.equal(Object.hasOwn(map, "4"), false);
});

test("a layer line sits where its block is in the shown raster, its font filling the line", () => {
  const cases = [
    {
      name: "letter page at zoom 1",
      bounds: [0.1, 0.2, 0.5, 0.025],
      size: [816, 1056],
      want: { left: 81.6, top: 211.2, lineHeight: 26.4, fontSize: 23.232, targetWidth: 408 },
    },
    {
      name: "the same block at zoom 2 doubles everything",
      bounds: [0.1, 0.2, 0.5, 0.025],
      size: [1632, 2112],
      want: { left: 163.2, top: 422.4, lineHeight: 52.8, fontSize: 46.464, targetWidth: 816 },
    },
    {
      name: "a line without words covers the top tenth",
      bounds: [0, 0, 1, 0.1],
      size: [600, 800],
      want: { left: 0, top: 0, lineHeight: 80, fontSize: 70.4, targetWidth: 600 },
    },
    {
      name: "numbers written as null count as 0",
      bounds: [null, 0.5, null, 0.05],
      size: [600, 800],
      want: { left: 0, top: 400, lineHeight: 40, fontSize: 35.2, targetWidth: 0 },
    },
  ];
  for (const { name, bounds, size, want } of cases) {
    const got = ocrLineGeometry(bounds, size[0], size[1]);
    for (const key of Object.keys(want))
      assert.ok(Math.abs(got[key] - want[key]) < 1e-9, `${name}: ${key} ${got[key]}`);
  }
});

test("a line is stretched to its box only when both widths are known", () => {
  const cases = [
    ["narrower text widens", 300, 200, 1.5],
    ["wider text narrows", 100, 400, 0.25],
    ["no natural width yet", 300, 0, 1],
    ["an empty box", 0, 120, 1],
  ];
  for (const [name, target, natural, want] of cases) assert.equal(ocrLineStretch(target, natural), want, name);
});
