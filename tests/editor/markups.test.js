import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  coveredText,
  createMarkupRecord,
  markedStretch,
  markupBounds,
  markupMark,
  opaqueColor,
} from "../../editor/model/markups.js";

/**
 * Two lines of text, each made of spans whose characters are 10 units wide:
 * line 1 (y 100..120): "Hello " at 50, "world" at 110; line 2 (y 140..160): "second" at 50, "line" at 120.
 */
const SPANS = [
  { left: 50, top: 100, width: 60, height: 20, text: "Hello " },
  { left: 110, top: 100, width: 50, height: 20, text: "world" },
  { left: 50, top: 140, width: 60, height: 20, text: "second" },
  { left: 120, top: 140, width: 40, height: 20, text: "line" },
];

const rectsOf = (start, end, spans = SPANS) =>
  coveredText(spans, start, end).rects.map(({ x, y, width, height }) => [x, y, width, height]);

describe("a drag over text covers", () => {
  it("a drag that starts left of a line covers that line from its first character", () => {
    const covered = coveredText(SPANS, { x: 10, y: 110 }, { x: 135, y: 110 });
    assert.deepEqual(
      covered.rects.map(({ x, width }) => [x, width]),
      [
        [50, 60],
        [110, 30],
      ],
    );
    assert.equal(covered.text, "Hello world");
  });

  it("the characters under the pointer, clipped by the average character width", () => {
    const cases = [
      // name, start, end, expected rects [x, y, width, height]
      [
        "inside one span: from the character under the start to the one under the end, rounded out",
        [73, 105],
        [97, 115],
        [[70, 100, 30, 20]],
      ],
      [
        "across two spans of a line",
        [85, 110],
        [125, 110],
        [
          [80, 100, 30, 20],
          [110, 100, 20, 20],
        ],
      ],
      [
        "a drag ending right of its line goes to the line's last character",
        [60, 110],
        [300, 110],
        [
          [60, 100, 50, 20],
          [110, 100, 50, 20],
        ],
      ],
      [
        "every span between two lines",
        [125, 110],
        [65, 150],
        [
          [120, 100, 40, 20],
          [50, 140, 20, 20],
        ],
      ],
    ];
    for (const [name, [sx, sy], [ex, ey], expected] of cases) {
      assert.deepEqual(rectsOf({ x: sx, y: sy }, { x: ex, y: ey }), expected, name);
    }
  });

  it("the same spans when dragged backwards, each end at the character its point is in", () => {
    const forwards = coveredText(SPANS, { x: 85, y: 110 }, { x: 135, y: 150 });
    const backwards = coveredText(SPANS, { x: 135, y: 150 }, { x: 85, y: 110 });
    assert.equal(forwards.text, "Hello worldsecondline");
    assert.equal(backwards.text, forwards.text);
    // Forwards the start rounds down and the end up; turned round, the offsets travel with them.
    assert.deepEqual(
      backwards.rects.map(({ x, width }) => [x, width]),
      [
        [90, 20],
        [110, 50],
        [50, 60],
        [120, 10],
      ],
    );
    assert.deepEqual(rectsOf({ x: 97, y: 110 }, { x: 73, y: 110 }), [[80, 100, 10, 20]], "backwards inside one span");
  });

  it("the nearest line when a point is above or below every line", () => {
    const stretch = markedStretch(SPANS, { x: 55, y: 20 }, { x: 300, y: 400 });
    assert.deepEqual(stretch, { from: { index: 0, offset: 0 }, to: { index: 2, offset: 6 } });
    assert.equal(coveredText(SPANS, { x: 55, y: 20 }, { x: 300, y: 400 }).text, "Hello worldsecond");
  });

  it("nothing of spans left without width, and nothing on a page without text", () => {
    const spans = [
      { left: 50, top: 100, width: 0, height: 20, text: "" },
      { left: 50, top: 100, width: 40, height: 20, text: "word" },
    ];
    const covered = coveredText(spans, { x: 10, y: 110 }, { x: 95, y: 110 });
    assert.deepEqual(
      covered.rects.map(({ x, width }) => [x, width]),
      [[50, 40]],
    );
    assert.equal(covered.text, "word");
    assert.deepEqual(coveredText([], { x: 0, y: 0 }, { x: 10, y: 10 }), { rects: [], text: "" });
  });
});

describe("markup records and views", () => {
  it("keep their own copy of the rectangles and refuse unknown types", () => {
    const rects = [{ x: 1, y: 2, width: 3, height: 4 }];
    const record = createMarkupRecord({ id: "element_1", type: "underline", color: "#ff0000", rects, text: "a" });
    rects[0].x = 99;
    assert.deepEqual(record, {
      id: "element_1",
      type: "underline",
      color: "#ff0000",
      rects: [{ x: 1, y: 2, width: 3, height: 4 }],
      text: "a",
    });
    assert.throws(() => createMarkupRecord({ id: "x", type: "squiggle", color: "#000000", rects, text: "" }));
  });

  it("show a line through the middle or along the bottom, 2 units thick, where the export strokes it", () => {
    const rect = { x: 10, y: 100, width: 50, height: 20 };
    assert.deepEqual(markupMark("highlight", rect), rect);
    assert.deepEqual(markupMark("strikethrough", rect), { x: 10, y: 109, width: 50, height: 2 });
    assert.deepEqual(markupMark("underline", rect), { x: 10, y: 119, width: 50, height: 2 });
  });

  it("cover every rectangle and every line they draw", () => {
    const rects = [
      { x: 10, y: 100, width: 50, height: 20 },
      { x: 30, y: 140, width: 80, height: 20 },
    ];
    assert.deepEqual(markupBounds({ type: "underline", rects }), { x: 10, y: 100, width: 100, height: 61 });
    assert.deepEqual(markupBounds({ rects }), { x: 10, y: 100, width: 100, height: 60 }, "old records are highlights");
    assert.equal(markupBounds({ type: "highlight", rects: [] }), null);
  });

  it("draw lines in the markup colour without alpha", () => {
    assert.equal(opaqueColor("rgba(255, 182, 193, 0.4)"), "rgb(255, 182, 193)");
    assert.equal(opaqueColor("#0066cc"), "#0066cc");
  });
});
