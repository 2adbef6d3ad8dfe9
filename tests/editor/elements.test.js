import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  drawingPointOnPage,
  moveRecordToPage,
  pastedElementId,
  pastedRecord,
  removeRecord,
  resizeBox,
  viewBoxOf,
  writeViewBox,
} from "../../editor/model/elements.js";
import { structuralCopy } from "../../editor/model/history.js";

describe("copies of elements", () => {
  it("are named after their kind and the time in milliseconds", () => {
    const cases = [
      ["annotations", "annotation-1700000000123"],
      ["blackBoxes", "blackBox-1700000000123"],
      ["inputBoxes", "inputBox-1700000000123"],
      ["shapes", "shape-1700000000123"],
    ];
    for (const [map, id] of cases) assert.equal(pastedElementId(map, 1700000000123), id);
    assert.throws(() => pastedElementId("drawings", 1), /not copied/);
  });

  it("move 20 units on their own page and keep their place on another", () => {
    const clip = {
      map: "blackBoxes",
      record: { id: "element_4", x: 100, y: 50, width: 80, height: 20 },
      sourcePage: 2,
    };
    const how = { now: 42, copy: structuralCopy };
    const samePage = pastedRecord(clip, 2, how);
    const otherPage = pastedRecord(clip, 5, how);
    assert.deepEqual([samePage.x, samePage.y, samePage.id], [120, 70, "blackBox-42"]);
    assert.deepEqual([otherPage.x, otherPage.y], [100, 50]);
    assert.equal(clip.record.x, 100, "the clipboard keeps its record");
  });

  it("deep-copy tables, so editing the pasted cells leaves the original alone", () => {
    const clip = { map: "tables", record: { id: "t", x: 0, y: 0, cells: [[{ text: "a" }]] }, sourcePage: 1 };
    const pasted = pastedRecord(clip, 1, { now: 1, copy: structuralCopy });
    pasted.cells[0][0].text = "changed";
    assert.equal(clip.record.cells[0][0].text, "a");
  });

  it("of shapes get line ends recomputed at their new place", () => {
    const clip = {
      map: "shapes",
      record: { id: "s", type: "line", x: 10, y: 10, width: 150, height: 2 },
      sourcePage: 1,
    };
    const pasted = pastedRecord(clip, 1, { now: 1, copy: structuralCopy });
    assert.deepEqual([pasted.startX, pasted.startY, pasted.endX, pasted.endY], [30, 31, 180, 31]);
  });
});

describe("resizing a box by a handle", () => {
  const start = { left: 100, top: 100, width: 200, height: 100 };
  const free = { keepAspectAtCorners: false, minWidth: 20, minHeight: 20 };
  const aspect = { keepAspectAtCorners: true, minWidth: 20, minHeight: 20 };
  const cases = [
    ["a side changes the width only", "e", 50, 30, free, { left: 100, top: 100, width: 250, height: 100 }],
    ["the left side keeps the right edge", "w", 50, 0, free, { left: 150, top: 100, width: 150, height: 100 }],
    ["the top keeps the bottom edge", "n", 0, 40, free, { left: 100, top: 140, width: 200, height: 60 }],
    ["a corner keeps the aspect of the press", "se", 100, 0, aspect, { left: 100, top: 100, width: 300, height: 150 }],
    [
      "the north-west corner keeps the far corner",
      "nw",
      100,
      0,
      aspect,
      { left: 200, top: 150, width: 100, height: 50 },
    ],
    ["a free corner follows both axes", "se", 10, 20, free, { left: 100, top: 100, width: 210, height: 120 }],
    [
      "the minimum holds with the opposite edge fixed",
      "w",
      500,
      0,
      free,
      { left: 280, top: 100, width: 20, height: 100 },
    ],
  ];
  for (const [name, handle, dx, dy, rule, expected] of cases) {
    it(name, () => assert.deepEqual(resizeBox(start, /** @type {any} */ (handle), dx, dy, rule), expected));
  }

  it("keeps a redaction box at 8 units on the shrunk side", () => {
    const rule = { keepAspectAtCorners: true, minWidth: 8 * 2, minHeight: 8 * 2 };
    const box = resizeBox({ left: 0, top: 0, width: 100, height: 40 }, "s", 0, -200, rule);
    assert.deepEqual(box, { left: 0, top: 0, width: 100, height: 16 });
  });
});

describe("view boxes and records", () => {
  it("round-trip at any zoom, drawings keeping their 10-unit margin", () => {
    for (const zoom of [0.5, 1, 2]) {
      for (const map of ["images", "drawings", "shapes"]) {
        const record = { x: 40, y: 60, width: 120, height: 30 };
        const box = viewBoxOf(map, record, zoom);
        const written = { ...record, x: 0, y: 0, width: 0, height: 0 };
        writeViewBox(map, written, box, zoom);
        assert.deepEqual(
          [written.x, written.y, written.width, written.height].map((v) => Math.round(v * 1e9) / 1e9),
          [40, 60, 120, 30],
          `${map} at ${zoom}`,
        );
      }
    }
    assert.deepEqual(viewBoxOf("drawings", { x: 40, y: 60, width: 120, height: 30 }, 2), {
      left: 60,
      top: 100,
      width: 280,
      height: 100,
    });
  });

  it("show a moved and resized drawing's stroke in its new box", () => {
    const paths = [
      { x: 10, y: 10 },
      { x: 110, y: 60 },
    ];
    const drawing = { paths, x: 10, y: 10, width: 100, height: 50 };
    assert.deepEqual(drawingPointOnPage(drawing, paths[1]), { x: 110, y: 60 }, "unmoved: where drawn");
    const moved = { ...drawing, x: 300, y: 200 };
    assert.deepEqual(drawingPointOnPage(moved, paths[0]), { x: 300, y: 200 });
    const doubled = { ...drawing, width: 220, height: 120 };
    // The view (path extent + 20) is stretched to (size + 20): scale 240/120 and 140/70.
    assert.deepEqual(drawingPointOnPage(doubled, paths[1]), { x: 10 - 10 + 110 * 2, y: 10 - 10 + 60 * 2 });
  });
});

describe("page lists", () => {
  it("lose a page's entry once empty, except for kinds every page lists", () => {
    const map = { 1: [{ id: "a" }], 2: [{ id: "b" }] };
    removeRecord(map, 1, "a", { keepEmptyList: false });
    removeRecord(map, 2, "b", { keepEmptyList: true });
    assert.deepEqual(map, { 2: [] });
    assert.equal(removeRecord(map, 2, "missing", { keepEmptyList: true }), null);
  });

  it("hand a record dragged onto another page to the end of that page's list", () => {
    const record = { id: "x" };
    const map = { 1: [record], 2: [{ id: "y" }] };
    moveRecordToPage(map, record, 1, 2, { keepEmptyList: true });
    assert.deepEqual(map, { 1: [], 2: [{ id: "y" }, { id: "x" }] });
  });
});
