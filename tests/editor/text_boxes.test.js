import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { splitLinesByCharacterTops } from "../../editor/ui/text_display/text_lines.js";
import {
  acceptedFontSize,
  attachLiveView,
  autoSizedBox,
  autoSizedWidth,
  clampIntoPage,
  cornerScaleFactor,
  createTextBoxRecord,
  defaultTextStyle,
  resizeTextBox,
  rotatedAngle,
  shownFontSize,
  textBoxPlacement,
  textRotationOrigin,
  textBoxPlacementAt,
  textControlsPlacement,
} from "../../editor/model/text_boxes.js";

/** Character tops for a text laid out as the given lines (line feeds have no box). */
function topsOf(lines, lineHeight = 20) {
  const tops = [];
  lines.forEach((line, index) => {
    for (const character of line) tops.push(character === "\n" ? null : index * lineHeight);
  });
  return tops;
}

describe("visual lines from character boxes", () => {
  it("breaks where the tops move, trims trailing blanks and measures the first wrap", () => {
    const text = "Hello wide world";
    const result = splitLinesByCharacterTops(text, topsOf(["Hello ", "wide ", "world"], 25.6));
    assert.deepEqual(result, { lines: ["Hello", "wide", "world"], lineHeight: 25.6 });
  });

  it("keeps explicit line breaks, empty lines included; a jump over them does not count as a line height", () => {
    const text = "one\n\nthree";
    const tops = [0, 0, 0, null, null, 40, 40, 40, 40, 40];
    assert.deepEqual(splitLinesByCharacterTops(text, tops), { lines: ["one", "", "three"], lineHeight: 0 });
    const wrapped = "a\nbb cc";
    // "bb " on the second line, "cc" wrapped onto the third.
    assert.deepEqual(splitLinesByCharacterTops(wrapped, [0, null, 20, 20, 20, 40, 40]), {
      lines: ["a", "bb", "cc"],
      lineHeight: 20,
    });
  });

  it("ignores moves within 2 pixels (mixed glyph heights) and characters without a box", () => {
    assert.deepEqual(splitLinesByCharacterTops("Ab c", [0, 1.5, null, 0.5]), { lines: ["Ab c"], lineHeight: 0 });
  });

  it("gives no lines for empty or blank text", () => {
    for (const text of ["", "   ", "\n\t "]) {
      assert.deepEqual(splitLinesByCharacterTops(text, []), { lines: [], lineHeight: 0 });
    }
  });
});

describe("text box records", () => {
  it("start with the default text and size; the live view is never part of the value", () => {
    const record = createTextBoxRecord({ id: "element_3", x: 1, y: 2, ...defaultTextStyle(1280) });
    assert.equal(record.text, "Your text here");
    assert.equal(record.width, 200);
    assert.equal(record.height, 24);
    assert.equal(record.manuallyResized, false);
    assert.equal(defaultTextStyle(768).fontSize, 24, "narrow windows start at 24 points");
    const view = { value: "Your text here" };
    attachLiveView(record, view);
    assert.equal(record.textarea, view);
    assert.equal(JSON.parse(JSON.stringify(record)).textarea, undefined);
    assert.equal(structuredClone(record).textarea, undefined);
  });

  it("is placed centred 50 units below the visible top, the same in base units at any zoom", () => {
    const atOne = textBoxPlacement({ left: 0, top: 300, width: 816 }, 1);
    assert.deepEqual(atOne, { x: 308, y: 350 });
    // The same part of the page seen at zoom 2 is twice as far from the page's corner.
    assert.deepEqual(textBoxPlacement({ left: 0, top: 600, width: 1632 }, 2), atOne);
  });

  it("is placed by a double click with its top-left at the pointer, kept on the page", () => {
    const page = { width: 816, height: 1056 };
    const cases = [
      ["anywhere in the middle", { x: 100, y: 200 }, page, 1, { x: 100, y: 200, width: 200 }],
      ["the same spot at zoom 2", { x: 200, y: 400 }, { width: 1632, height: 2112 }, 2, { x: 100, y: 200, width: 200 }],
      ["near the right edge: narrower, up to the edge", { x: 700, y: 10 }, page, 1, { x: 700, y: 10, width: 116 }],
      ["at the right edge: the narrowest box fits", { x: 810, y: 10 }, page, 1, { x: 766, y: 10, width: 50 }],
      ["at the bottom: its first line fits", { x: 10, y: 1050 }, page, 1, { x: 10, y: 1038, width: 200 }],
    ];
    for (const [what, point, size, zoom, expected] of cases) {
      assert.deepEqual(textBoxPlacementAt(point, size, 12, zoom), expected, what);
    }
  });

  it("accepts sizes from 8 to 72 points only", () => {
    const cases = [
      ["8", 8],
      [72, 72],
      ["12.5", 12.5],
      ["7.9", null],
      [73, null],
      ["", null],
      ["abc", null],
    ];
    for (const [value, expected] of cases) assert.equal(acceptedFontSize(value), expected, String(value));
  });

  it("shows and stores a size with two decimals at most", () => {
    const cases = [
      [16, 16],
      [17.6049, 17.6],
      [17.605001, 17.61],
      [23.999, 24],
    ];
    for (const [size, shown] of cases) assert.equal(shownFontSize(size), shown, String(size));
  });

  it("lays a self-sizing box out at its widest line, at least 50 units, and never past the page's right edge", () => {
    const cases = [
      ["a short line: the minimum", 40, 700, 2, 100],
      ["a line that fits", 180, 700, 1, 180],
      ["a line past the edge: the room left", 900, 508, 1, 508],
      ["too close to the edge for the minimum: the minimum", 300, 20, 1, 50],
    ];
    for (const [what, measured, room, zoom, width] of cases) {
      assert.equal(autoSizedWidth(measured, room, zoom), width, what);
    }
  });

  it("takes the laid-out width and the content height until resized by hand, then keeps at least 1.5 × the font", () => {
    const sizes = { widthPx: 300, contentHeightPx: 30, zoom: 2 };
    assert.deepEqual(autoSizedBox({ manuallyResized: false, fontSize: 16 }, sizes), { width: 300, height: 30 });
    assert.deepEqual(autoSizedBox({ manuallyResized: true, fontSize: 16 }, sizes), { width: 300, height: 48 });
    assert.deepEqual(autoSizedBox({ manuallyResized: true, fontSize: 16 }, { ...sizes, contentHeightPx: 90 }), {
      width: 300,
      height: 90,
    });
  });
});

describe("text controls placement", () => {
  const panel = { width: 300, height: 36 };
  const page = { width: 816, height: 1056 };
  const spacing = { gap: 6, overhang: 12 };

  it("goes above the box's outline when it fits there, else below, inside the page horizontally", () => {
    const cases = [
      ["room above", { left: 100, top: 400, right: 300, bottom: 450 }, { left: 100, top: 358 }],
      ["reaching into the overhang", { left: 100, top: 30, right: 300, bottom: 80 }, { left: 100, top: -12 }],
      ["no room above: below", { left: 100, top: 29, right: 300, bottom: 80 }, { left: 100, top: 86 }],
      ["near the right edge: moved left", { left: 700, top: 400, right: 800, bottom: 450 }, { left: 516, top: 358 }],
      ["outline left of the page", { left: -40, top: 400, right: 60, bottom: 450 }, { left: 0, top: 358 }],
    ];
    for (const [what, outline, expected] of cases) {
      assert.deepEqual(textControlsPlacement(outline, panel, page, spacing), expected, what);
    }
  });

  it("never overlaps the outline of a turned box, wherever on the page it is", () => {
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    for (let top = -10; top < 1000; top += 37) {
      for (let left = -50; left < 800; left += 61) {
        // A 200 × 40 box turned by 45° has a square outline about 170 pixels wide.
        const outline = { left, top, right: left + 170, bottom: top + 170 };
        const at = textControlsPlacement(outline, panel, page, spacing);
        const placed = { ...at, right: at.left + panel.width, bottom: at.top + panel.height };
        assert.ok(!overlaps(placed, outline), `${JSON.stringify(outline)} → ${JSON.stringify(at)}`);
        assert.ok(at.left >= 0 && placed.right <= page.width, "inside the page horizontally");
      }
    }
  });
});

describe("text box resizing", () => {
  const start = { left: 100, top: 100, width: 300, height: 400 }; // diagonal 500

  it("grows away from the fixed corner and shrinks towards it", () => {
    const cases = [
      ["se", 30, 40, 1.1],
      ["se", -30, -40, 0.9],
      ["nw", -30, -40, 1.1],
      ["ne", 30, -40, 1.1],
      ["sw", -30, 40, 1.1],
      ["ne", -30, 40, 0.9],
    ];
    for (const [handle, dx, dy, factor] of cases) {
      assert.ok(Math.abs(cornerScaleFactor(handle, dx, dy, 500) - factor) < 1e-9, `${handle} ${dx} ${dy}`);
    }
  });

  it("scales box and font by a corner with the opposite corner fixed", () => {
    const { box, fontPx } = resizeTextBox(start, 20, "nw", -30, -40, 1);
    assert.deepEqual(
      [box.left + box.width, box.top + box.height].map(Math.round),
      [400, 500],
      "bottom-right stays put",
    );
    assert.ok(Math.abs(box.width - 330) < 1e-9 && Math.abs(box.height - 440) < 1e-9);
    assert.ok(Math.abs(fontPx - 22) < 1e-9);
    const grown = resizeTextBox(start, 190, "se", 3000, 4000, 1);
    assert.equal(grown.fontPx, 200, "the font stops at 200 × zoom");
  });

  it("changes only the width by a side, never below 50 pixels, the left side keeping the right edge", () => {
    const left = resizeTextBox(start, 20, "w", 100, 999, 1);
    assert.deepEqual(left, { box: { left: 200, top: 100, width: 200, height: 400 }, fontPx: 20 });
    const narrow = resizeTextBox(start, 20, "e", -1000, 0, 1);
    assert.equal(narrow.box.width, 50);
    assert.equal(narrow.box.left, 100);
  });

  it("keeps a dragged box inside its page", () => {
    const box = { width: 100, height: 50 };
    const page = { width: 816, height: 1056 };
    assert.deepEqual(clampIntoPage(-20, 10, box, page), { left: 0, top: 10 });
    assert.deepEqual(clampIntoPage(900, 2000, box, page), { left: 716, top: 1006 });
  });
});

describe("text box rotation", () => {
  it("adds the pointer's turn around the centre to the angle at the press, within [0, 360)", () => {
    const centre = { x: 100, y: 100 };
    const right = { x: 200, y: 100 };
    const below = { x: 100, y: 200 };
    const above = { x: 100, y: 0 };
    const cases = [
      [0, right, below, 90],
      [0, right, above, 270],
      [350, right, { x: 100 + 100 * Math.cos(Math.PI / 9), y: 100 + 100 * Math.sin(Math.PI / 9) }, 10],
      [45, below, below, 45],
    ];
    for (const [start, press, pointer, expected] of cases) {
      const angle = rotatedAngle(start, centre, press, pointer);
      assert.ok(Math.abs(angle - expected) < 1e-9, `${start} → ${angle}, expected ${expected}`);
    }
  });
});

describe("the point a turned box turns about", () => {
  it("is the middle of its text block inside the border, not the middle of a wider box", () => {
    const cases = [
      [
        { widestLinePx: 100, lineCount: 1, lineHeightPx: 20, halfLeadingPx: 0.5 },
        { x: 51, y: 11.5 },
      ],
      [
        { widestLinePx: 40, lineCount: 3, lineHeightPx: 24, halfLeadingPx: 0 },
        { x: 21, y: 37 },
      ],
      [
        { widestLinePx: 0, lineCount: 0, lineHeightPx: 24, halfLeadingPx: 0 },
        { x: 1, y: 13 },
      ],
    ];
    for (const [text, expected] of cases) assert.deepEqual(textRotationOrigin(text), expected);
  });
});
