import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createDocumentState } from "../../editor/model/document_state.js";
import {
  autoScrollStep,
  currentPageAfterDeletion,
  deletionSequence,
  insertionIndex,
  orderAfterDrop,
  removePageEntries,
  selectionAfterClick,
  selectionWithout,
  thumbnailRendersEagerly,
} from "../../editor/model/pages.js";

const ORDER = [1, 2, 3, 4, 5];
const none = { selected: [], anchor: null };

describe("rail selection", () => {
  const cases = [
    {
      name: "a plain click selects only the clicked page and anchors there",
      state: { selected: [1, 2], anchor: 1 },
      clicked: 4,
      modifiers: {},
      expected: { selected: [4], anchor: 4 },
    },
    {
      name: "Ctrl adds a page and makes it the anchor",
      state: { selected: [1], anchor: 1 },
      clicked: 3,
      modifiers: { toggle: true },
      expected: { selected: [1, 3], anchor: 3 },
    },
    {
      name: "Ctrl on the anchor removes it; the earliest added page left becomes the anchor",
      state: { selected: [4, 2, 5], anchor: 5 },
      clicked: 5,
      modifiers: { toggle: true },
      expected: { selected: [4, 2], anchor: 4 },
    },
    {
      name: "Ctrl on the only selected page leaves no anchor",
      state: { selected: [2], anchor: 2 },
      clicked: 2,
      modifiers: { toggle: true },
      expected: { selected: [], anchor: null },
    },
    {
      name: "Ctrl on another selected page keeps the anchor",
      state: { selected: [2, 3], anchor: 3 },
      clicked: 2,
      modifiers: { toggle: true },
      expected: { selected: [3], anchor: 3 },
    },
    {
      name: "Shift selects the range from the anchor in display order and keeps the anchor",
      state: { selected: [4], anchor: 4 },
      clicked: 2,
      modifiers: { range: true },
      expected: { selected: [2, 3, 4], anchor: 4 },
    },
    {
      name: "Shift without an anchor selects the clicked page and anchors there",
      state: none,
      clicked: 3,
      modifiers: { range: true },
      expected: { selected: [3], anchor: 3 },
    },
    {
      name: "Shift with Ctrl adds the range to the selection",
      state: { selected: [5, 1], anchor: 1 },
      clicked: 3,
      modifiers: { range: true, toggle: true },
      expected: { selected: [5, 1, 2, 3], anchor: 1 },
    },
    {
      name: "Shift after the anchor page was deleted acts as a plain click",
      state: { selected: [2], anchor: 9 },
      clicked: 4,
      modifiers: { range: true },
      expected: { selected: [4], anchor: 4 },
    },
  ];
  for (const { name, state, clicked, modifiers, expected } of cases) {
    it(name, () => assert.deepEqual(selectionAfterClick(state, clicked, modifiers, ORDER), expected));
  }

  it("a range follows the display order, not the page numbers", () => {
    const reordered = [3, 1, 4, 2];
    assert.deepEqual(selectionAfterClick({ selected: [3], anchor: 3 }, 4, { range: true }, reordered), {
      selected: [3, 1, 4],
      anchor: 3,
    });
  });

  it("a page leaving the rail leaves the selection and stops being the anchor", () => {
    assert.deepEqual(selectionWithout({ selected: [1, 3], anchor: 3 }, 3), { selected: [1], anchor: null });
    assert.deepEqual(selectionWithout({ selected: [1, 3], anchor: 1 }, 3), { selected: [1], anchor: 1 });
  });
});

describe("dropping a dragged thumbnail", () => {
  // Three other thumbnails of 100 pixels with 10-pixel gaps.
  const others = [
    { top: 0, bottom: 100 },
    { top: 110, bottom: 210 },
    { top: 220, bottom: 320 },
  ];
  const cases = [
    ["above the first thumbnail goes first", -30, 0],
    ["in the top half of a thumbnail goes before it", 130, 1],
    ["in the bottom half of a thumbnail goes after it", 190, 2],
    ["in a gap goes to the nearer edge", 104, 1],
    ["a tie between two edges takes the earlier place", 105, 1],
    ["below the last thumbnail goes to the end", 500, 3],
  ];
  for (const [name, pointerY, expected] of cases) {
    it(name, () => assert.equal(insertionIndex(others, pointerY), expected));
  }

  it("with no other thumbnail the place is the end", () => assert.equal(insertionIndex([], 40), 0));

  const orders = [
    ["the first page moved to the end", [1, 2, 3, 4], 1, 3, [2, 3, 4, 1]],
    ["the last page moved to the front", [1, 2, 3, 4], 4, 0, [4, 1, 2, 3]],
    ["a page moved between two others", [1, 2, 3, 4], 1, 2, [2, 3, 1, 4]],
    ["a page dropped where it was", [1, 2, 3, 4], 3, 2, [1, 2, 3, 4]],
    ["a page that is not in the rail changes nothing", [1, 2], 7, 0, [1, 2]],
  ];
  for (const [name, order, dragged, index, expected] of orders) {
    it(name, () => assert.deepEqual(orderAfterDrop(order, dragged, index), expected));
  }
});

describe("auto-scroll while dragging", () => {
  const rail = { top: 100, bottom: 700 };
  const cases = [
    ["outside the zones the rail stays", 400, 0],
    ["at the inner edge of the top zone it scrolls up slowly", 199.999, -5],
    ["at the rail's top edge it scrolls up at full speed", 100, -20],
    ["above the rail it does not go faster", 20, -20],
    ["half way into the bottom zone", 650, 12.5],
    ["at the bottom edge at full speed", 700, 20],
  ];
  for (const [name, pointerY, expected] of cases) {
    it(name, () => assert.ok(Math.abs(autoScrollStep(pointerY, rail) - expected) < 0.001));
  }
});

describe("deleting pages", () => {
  it("deletes the highest position first, each once", () => {
    assert.deepEqual(deletionSequence([2, 4, 2, 1]), [4, 2, 1]);
  });

  const currents = [
    ["the page now at the deleted position", 2, 3, 2],
    ["the last page when the deleted one was last", 5, 4, 4],
    ["the first page when none is left", 1, 0, 1],
  ];
  for (const [name, position, remaining, expected] of currents) {
    it(`becomes current: ${name}`, () => assert.equal(currentPageAfterDeletion(position, remaining), expected));
  }

  it("removes the page from every map except the recognised text and leaves other pages alone", () => {
    const state = createDocumentState();
    for (const name of Object.keys(state.maps)) {
      state.maps[name][2] = [`${name} on 2`];
      state.maps[name][3] = [`${name} on 3`];
    }
    removePageEntries(state.maps, 2);
    for (const [name, map] of Object.entries(state.maps)) {
      assert.deepEqual(map[3], [`${name} on 3`], `${name} keeps page 3`);
      if (name === "ocrTextBlocks") assert.deepEqual(map[2], ["ocrTextBlocks on 2"]);
      else assert.equal(2 in map, false, `${name} loses page 2`);
    }
  });
});

describe("thumbnail rendering budget", () => {
  it("renders every thumbnail of a short document up front", () => {
    assert.equal(thumbnailRendersEagerly(80, 80), true);
  });
  it("renders only the first twelve of a long document up front", () => {
    assert.deepEqual(
      [12, 13].map((position) => thumbnailRendersEagerly(500, position)),
      [true, false],
    );
  });
});
