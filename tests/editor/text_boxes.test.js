import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { splitLinesByCharacterTops } from "../../editor/export/text_lines.js";
import {
  acceptedFontSize,
  attachLiveView,
  autoSizedBox,
  clampIntoPage,
  cornerScaleFactor,
  createTextBoxRecord,
  defaultTextStyle,
  resizeTextBox,
  rotatedAngle,
  textBoxPlacement,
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

  it("auto-sizes to the text until resized by hand, then keeps the width", () => {
    const sizes = { widthPx: 300, measuredWidthPx: 40, contentHeightPx: 30, zoom: 2 };
    assert.deepEqual(autoSizedBox({ manuallyResized: false, fontSize: 16 }, sizes), { width: 100, height: 30 });
    assert.deepEqual(autoSizedBox({ manuallyResized: false, fontSize: 16 }, { ...sizes, measuredWidthPx: 180 }), {
      width: 180,
      height: 30,
    });
    assert.deepEqual(autoSizedBox({ manuallyResized: true, fontSize: 16 }, sizes), { width: 300, height: 48 });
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
