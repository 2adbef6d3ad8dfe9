import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  anchorOnPage,
  pageIndexAt,
  scrollToKeepAnchor,
  wheelZoomSteps,
  zoomLevelAfterSteps,
} from "../../editor/model/zoom.js";
import {
  destinationOffset,
  destinationPoint,
  externalLinkAddress,
  pageForNamedAction,
  parsePageNumber,
} from "../../editor/ui/navigation/destinations.js";

// A column of pages laid out as the editor lays them out: 20 px around, 16 px between, each page
// centred in a container at least as wide as the view. Sizes are at zoom 1 (pixels).
const PAGE_SIZES = [
  { width: 816, height: 1056 },
  { width: 1056, height: 816 },
  { width: 595, height: 842 },
  { width: 816, height: 1056 },
];
const VIEW = { left: 30, top: 60, width: 900, height: 700 };

function layout(zoom) {
  const widest = Math.max(...PAGE_SIZES.map((size) => size.width * zoom));
  const contentWidth = Math.max(VIEW.width, widest + 40);
  let top = 20;
  const boxes = PAGE_SIZES.map((size) => {
    const box = {
      left: (contentWidth - size.width * zoom) / 2,
      top,
      width: size.width * zoom,
      height: size.height * zoom,
    };
    top += box.height + 16;
    return box;
  });
  return { boxes, contentWidth, contentHeight: top + 4 };
}

/** Boxes as the view shows them (client coordinates) at a scroll position. */
function onScreen(boxes, scroll) {
  return boxes.map((box) => ({
    ...box,
    left: box.left - scroll.left + VIEW.left,
    top: box.top - scroll.top + VIEW.top,
  }));
}

function pageUnder(boxes, point) {
  const extentOf = (index) => ({ top: boxes[index].top, bottom: boxes[index].top + boxes[index].height });
  const index = pageIndexAt(point.y, boxes.length, extentOf);
  return { index, fraction: anchorOnPage(boxes[index], point) };
}

describe("zoom about an anchor", () => {
  const cases = [
    {
      name: "zoom in at a pointer on the second page",
      from: 1,
      to: 1.1,
      scroll: { left: 0, top: 1100 },
      point: { x: 500, y: 400 },
    },
    {
      name: "zoom out at a pointer near a page's right edge",
      from: 2,
      to: 1.2,
      scroll: { left: 700, top: 4000 },
      point: { x: 880, y: 700 },
    },
    { name: "several steps in at once", from: 0.5, to: 3, scroll: { left: 0, top: 900 }, point: { x: 300, y: 500 } },
    {
      name: "zoom out far from a page deep in the column",
      from: 1.5,
      to: 0.3,
      scroll: { left: 300, top: 5200 },
      point: { x: 480, y: 410 },
    },
  ];
  for (const { name, from, to, scroll, point } of cases) {
    it(`keeps the document point under the anchor: ${name}`, () => {
      const before = pageUnder(onScreen(layout(from).boxes, scroll), point);
      const anchorBox = onScreen(layout(from).boxes, scroll)[before.index];
      assert.ok(before.fraction.y >= 0 && before.fraction.y <= 1, "the case's point lies on a page");
      assert.deepEqual(anchorOnPage(anchorBox, point), before.fraction);

      const after = layout(to);
      const moved = onScreen(after.boxes, scroll)[before.index];
      const { dx, dy } = scrollToKeepAnchor(moved, before.fraction, point);
      const nextScroll = { left: scroll.left + dx, top: scroll.top + dy };

      const found = pageUnder(onScreen(after.boxes, nextScroll), point);
      assert.equal(found.index, before.index);
      assert.ok(Math.abs(found.fraction.x - before.fraction.x) < 1e-9);
      assert.ok(Math.abs(found.fraction.y - before.fraction.y) < 1e-9);
      assert.notEqual(to, from);
    });
  }
});

describe("the page under a point", () => {
  const extents = [
    { top: 20, bottom: 1076 },
    { top: 1092, bottom: 1908 },
    { top: 1924, bottom: 2766 },
  ];
  const extentOf = (index) => extents[index];
  const cases = [
    { name: "inside the first page", y: 500, page: 0 },
    { name: "inside the last page", y: 2700, page: 2 },
    { name: "on a page's last pixel row", y: 1908, page: 1 },
    { name: "in a gap, nearer the page above", y: 1080, page: 0 },
    { name: "in a gap, nearer the page below", y: 1090, page: 1 },
    { name: "above every page", y: -300, page: 0 },
    { name: "below every page", y: 9000, page: 2 },
  ];
  for (const { name, y, page } of cases) {
    it(name, () => assert.equal(pageIndexAt(y, extents.length, extentOf), page));
  }
  it("no pages: none", () => assert.equal(pageIndexAt(10, 0, extentOf), -1));
});

describe("Ctrl+wheel steps", () => {
  /** Feeds events in order; returns the steps of each. */
  function feed(events) {
    let carried = 0;
    return events.map((event) => {
      const result = wheelZoomSteps(carried, { deltaMode: 0, ...event });
      carried = result.carried;
      return result.steps;
    });
  }
  const cases = [
    { name: "a mouse notch of 100 px zooms in one step", events: [{ deltaY: -100 }], steps: [1] },
    {
      name: "a notch of 120 px is one step, however many come",
      events: Array(5).fill({ deltaY: 120 }),
      steps: [-1, -1, -1, -1, -1],
    },
    {
      name: "a line-mode notch is one step",
      events: [
        { deltaY: 3, deltaMode: 1 },
        { deltaY: -1, deltaMode: 1 },
      ],
      steps: [-1, 1],
    },
    { name: "two notches coalesced into one event are two steps", events: [{ deltaY: -240 }], steps: [2] },
    {
      name: "trackpad deltas add up to one step",
      events: Array(10).fill({ deltaY: -10 }),
      steps: [0, 0, 0, 0, 0, 0, 0, 0, 0, 1],
    },
    {
      name: "turning back drops what was carried",
      events: [{ deltaY: -60 }, { deltaY: 30 }, { deltaY: -60 }, { deltaY: -50 }],
      steps: [0, 0, 0, 1],
    },
    { name: "no travel, no step", events: [{ deltaY: 0 }], steps: [0] },
  ];
  for (const { name, events, steps } of cases) {
    it(name, () => assert.deepEqual(feed(events), steps));
  }

  it("steps go through the zoom levels and stop at the limits", () => {
    assert.equal(zoomLevelAfterSteps(1, 3), 1.3);
    assert.equal(zoomLevelAfterSteps(1.57, -1), 1.5);
    assert.equal(zoomLevelAfterSteps(0.3, -5), 0.1);
    assert.equal(zoomLevelAfterSteps(1.2, 0), 1.2);
  });
});

describe("destinations", () => {
  const cases = [
    {
      name: "XYZ names left and top",
      dest: [{ num: 5, gen: 0 }, { name: "XYZ" }, 72, 700, 0],
      point: { left: 72, top: 700 },
    },
    {
      name: "XYZ with null coordinates keeps them",
      dest: [0, { name: "XYZ" }, null, 500, null],
      point: { left: null, top: 500 },
    },
    { name: "FitH names the top", dest: [0, { name: "FitH" }, 650], point: { left: null, top: 650 } },
    { name: "FitBH names the top", dest: [0, { name: "FitBH" }, 640], point: { left: null, top: 640 } },
    { name: "FitV names the left", dest: [0, { name: "FitV" }, 30], point: { left: 30, top: null } },
    {
      name: "FitR names its top-left corner",
      dest: [0, { name: "FitR" }, 10, 20, 300, 400],
      point: { left: 10, top: 400 },
    },
    { name: "Fit names the whole page", dest: [0, { name: "Fit" }], point: { left: null, top: null } },
    { name: "an unknown kind names nothing", dest: [0, { name: "Odd" }, 1, 2], point: { left: null, top: null } },
  ];
  for (const { name, dest, point } of cases) {
    it(name, () => assert.deepEqual(destinationPoint(dest), point));
  }

  // Viewport transforms of a 612 × 792 point page at 4/3 pixels per point, as PDF.js builds them.
  const scale = 4 / 3;
  const upright = [scale, 0, 0, -scale, 0, 792 * scale];
  const quarterTurn = [0, scale, scale, 0, 0, 0];
  /** Equal up to rounding; null stays null. */
  function assertOffset(actual, expected) {
    for (const axis of ["x", "y"]) {
      if (expected[axis] === null) assert.equal(actual[axis], null, axis);
      else assert.ok(Math.abs(actual[axis] - expected[axis]) < 1e-9, `${axis}: ${actual[axis]} ≠ ${expected[axis]}`);
    }
  }

  it("an upright page: the top becomes pixels from the page's top, scaled by the zoom", () => {
    assertOffset(destinationOffset({ left: null, top: 792 }, upright, 1), { x: null, y: 0 });
    assertOffset(destinationOffset({ left: null, top: 492 }, upright, 2), { x: null, y: 800 });
    assertOffset(destinationOffset({ left: 72, top: 692 }, upright, 1.5), { x: 144, y: 200 });
  });

  it("a page turned a quarter: the left edge gives the vertical place, the top the horizontal one", () => {
    assertOffset(destinationOffset({ left: null, top: 300 }, quarterTurn, 1), { x: 400, y: null });
    assertOffset(destinationOffset({ left: 150, top: null }, quarterTurn, 1), { x: null, y: 200 });
  });

  it("a destination without a point leaves both offsets open", () => {
    assertOffset(destinationOffset({ left: null, top: null }, upright, 1), { x: null, y: null });
  });
});

describe("the page field", () => {
  const cases = [
    { text: "250", count: 500, page: 250 },
    { text: " 7 ", count: 10, page: 7 },
    { text: "1", count: 1, page: 1 },
    { text: "0", count: 10, page: null },
    { text: "11", count: 10, page: null },
    { text: "3.5", count: 10, page: null },
    { text: "-2", count: 10, page: null },
    { text: "two", count: 10, page: null },
    { text: "", count: 10, page: null },
    { text: "1e2", count: 500, page: null },
  ];
  for (const { text, count, page } of cases) {
    it(`"${text}" of ${count} pages → ${page}`, () => assert.equal(parsePageNumber(text, count), page));
  }
});

describe("named page actions", () => {
  const cases = [
    { action: "NextPage", current: 4, count: 10, page: 5 },
    { action: "NextPage", current: 10, count: 10, page: 10 },
    { action: "PrevPage", current: 4, count: 10, page: 3 },
    { action: "PrevPage", current: 1, count: 10, page: 1 },
    { action: "FirstPage", current: 4, count: 10, page: 1 },
    { action: "LastPage", current: 4, count: 10, page: 10 },
    { action: "Print", current: 4, count: 10, page: null },
    { action: "NextPage", current: 1, count: 0, page: null },
  ];
  for (const { action, current, count, page } of cases) {
    it(`${action} from ${current} of ${count}`, () => assert.equal(pageForNamedAction(action, current, count), page));
  }
});

describe("addresses a link may open", () => {
  const cases = [
    { url: "https://example.com/guide?x=1", address: "https://example.com/guide?x=1" },
    { url: "http://example.org", address: "http://example.org/" },
    { url: "mailto:someone@example.com", address: "mailto:someone@example.com" },
    { url: "javascript:alert(1)", address: null },
    { url: "JavaScript:alert(1)", address: null },
    { url: "file:///etc/passwd", address: null },
    { url: "tel:+123", address: null },
    { url: "data:text/html,hi", address: null },
    { url: "docs/readme.html", address: null },
    { url: "", address: null },
  ];
  for (const { url, address } of cases) {
    it(`${url || "(empty)"}`, () => assert.equal(externalLinkAddress(url), address));
  }
});
