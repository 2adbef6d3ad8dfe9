import assert from "node:assert/strict";
import { test } from "node:test";

import { cropBands, draggedMargin, handleCentres, maxMargin } from "../../editor/model/crop.js";
import {
  A4_PAGE_SIZE,
  blankPageSize,
  nextBlankPageNumber,
  nextQuarterTurn,
  storeRotation,
  swapsSides,
} from "../../editor/model/page_rotation.js";

test("four quarter turns of a page leave no stored rotation", () => {
  const rotations = {};
  const seen = [];
  for (let turn = 0; turn < 4; turn += 1) {
    const { next } = storeRotation(rotations, 2, nextQuarterTurn(rotations[2]));
    seen.push(next, rotations[2]);
  }
  assert.deepEqual(seen, [90, 90, 180, 180, 270, 270, 0, undefined]);
  assert.equal(Object.hasOwn(rotations, "2"), false);
});

test("a stored rotation is normalised and reports the one it replaced", () => {
  const cases = [
    { name: "negative quarter turn", stored: undefined, given: -90, previous: 0, next: 270 },
    { name: "beyond a full turn", stored: 90, given: 450, previous: 90, next: 90 },
    { name: "back to upright", stored: 180, given: 360, previous: 180, next: 0 },
  ];
  for (const { name, stored, given, previous, next } of cases) {
    const rotations = stored === undefined ? {} : { 5: stored };
    assert.deepEqual(storeRotation(rotations, 5, given), { previous, next }, name);
    assert.equal(rotations[5], next === 0 ? undefined : next, name);
  }
});

test("only an odd number of quarter turns swaps a page's width and height", () => {
  const cases = [
    [0, 90, true],
    [90, 180, true],
    [270, 0, true],
    [0, 180, false],
    [90, 270, false],
    [180, 180, false],
  ];
  for (const [previous, next, swaps] of cases) assert.equal(swapsSides(previous, next), swaps, `${previous}→${next}`);
});

test("a blank page gets the number after every page in use or handed out before", () => {
  const cases = [
    { name: "after the loaded pages", known: { loadedPageCount: 3, shownPages: [1, 2, 3], highestIssued: 0 }, n: 4 },
    { name: "loaded page deleted", known: { loadedPageCount: 3, shownPages: [1, 3], highestIssued: 0 }, n: 4 },
    { name: "after an earlier blank", known: { loadedPageCount: 3, shownPages: [1, 2, 3, 4], highestIssued: 4 }, n: 5 },
    { name: "earlier blank deleted", known: { loadedPageCount: 3, shownPages: [1, 2, 3], highestIssued: 4 }, n: 5 },
    { name: "no pages at all", known: { loadedPageCount: 0, shownPages: [], highestIssued: 0 }, n: 1 },
  ];
  for (const { name, known, n } of cases) assert.equal(nextBlankPageNumber(known), n, name);
});

test("a blank page takes the first page's size, A4 without one", () => {
  assert.deepEqual(blankPageSize({ width: 612, height: 792 }), { width: 612, height: 792 });
  assert.deepEqual(blankPageSize(null), { width: A4_PAGE_SIZE.width, height: A4_PAGE_SIZE.height });
  assert.deepEqual(blankPageSize({ width: 0, height: 792 }), { ...A4_PAGE_SIZE });
});

test("dragging a handle moves its margin inwards by the pointer movement over the zoom", () => {
  const page = { width: 800, height: 1000 };
  const cases = [
    { side: "top", start: 0, moved: { dx: 5, dy: 60 }, zoom: 2, margin: 30 },
    { side: "bottom", start: 40, moved: { dx: 0, dy: -30 }, zoom: 1, margin: 70 },
    { side: "left", start: 10, moved: { dx: 15, dy: 99 }, zoom: 1.5, margin: 20 },
    { side: "right", start: 10, moved: { dx: -20, dy: 0 }, zoom: 1, margin: 30 },
    { side: "top", start: 20, moved: { dx: 0, dy: -100 }, zoom: 1, margin: 0 },
    { side: "top", start: 400, moved: { dx: 0, dy: 300 }, zoom: 1, margin: 500 },
    { side: "left", start: 390, moved: { dx: 100, dy: 0 }, zoom: 1, margin: 400 },
  ];
  for (const { side, start, moved, zoom, margin } of cases) {
    assert.equal(draggedMargin(side, start, moved, zoom, page), margin, `${side} from ${start}`);
  }
  assert.equal(maxMargin("bottom", page), 500);
  assert.equal(maxMargin("right", page), 400);
});

test("the bands cover exactly the cut margins and the handles sit on the margin lines", () => {
  const page = { width: 600, height: 800 };
  const margins = { top: 50, right: 20, bottom: 100, left: 40 };
  assert.deepEqual(cropBands(margins, page), {
    top: { x: 0, y: 0, width: 600, height: 50 },
    bottom: { x: 0, y: 700, width: 600, height: 100 },
    left: { x: 0, y: 50, width: 40, height: 650 },
    right: { x: 580, y: 50, width: 20, height: 650 },
  });
  assert.deepEqual(handleCentres(margins, page), {
    top: { x: 310, y: 50 },
    bottom: { x: 310, y: 700 },
    left: { x: 40, y: 375 },
    right: { x: 580, y: 375 },
  });
});
