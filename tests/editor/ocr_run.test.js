import assert from "node:assert/strict";
import { test } from "node:test";

import {
  finishedStatus,
  pageSection,
  pagesToRecognise,
  progressBefore,
  recognitionScale,
} from "../../editor/model/ocr_run.js";

// Pages shown in the order 3, 1, 2 after a reorder: display positions 1..3.
const SHOWN = [
  { position: 1, originalPage: 3 },
  { position: 2, originalPage: 1 },
  { position: 3, originalPage: 2 },
];

test("the run takes the active thumbnail's page, else the first page, or every page in display order", () => {
  const cases = [
    ["current follows the active thumbnail after a reorder", "current", SHOWN, 1, [{ position: 2, originalPage: 1 }]],
    ["current without an active thumbnail is the first page shown", "current", SHOWN, null, [SHOWN[0]]],
    ["an active thumbnail of a page no longer shown falls back to the first", "current", SHOWN, 9, [SHOWN[0]]],
    ["all pages in display order", "all", SHOWN, 1, SHOWN],
    ["no pages, nothing to do", "current", [], null, []],
  ];
  for (const [name, choice, shown, active, want] of cases) {
    assert.deepEqual(pagesToRecognise(choice, shown, active), want, name);
  }
});

test("progress before each page names its display position and the share already done", () => {
  assert.deepEqual(
    [0, 1, 2].map((done) => progressBefore(done, 3, SHOWN[done].position)),
    [
      { percent: 0, text: "Processing page 1 of 3..." },
      { percent: 33, text: "Processing page 2 of 3..." },
      { percent: 67, text: "Processing page 3 of 3..." },
    ],
  );
});

test("each page's text is collected under its display position", () => {
  const collected = pageSection(2, "Hello world\nSecond line") + pageSection(5, "");
  assert.equal(collected, "--- Page 2 ---\nHello world\nSecond line\n\n--- Page 5 ---\n\n\n");
});

test("the finished run's status says what was done", () => {
  const cases = [
    [
      "copied text",
      { copyWanted: true, collectedText: "--- Page 1 ---\nHi", copied: true, layerWanted: true },
      { text: "Text extracted and copied to clipboard!", type: "success" },
    ],
    [
      "every way of copying failed",
      { copyWanted: true, collectedText: "--- Page 1 ---\nHi", copied: false, layerWanted: true },
      { text: "Text extracted! Press Cmd+C to copy or check console.", type: "warning" },
    ],
    [
      "copy wanted but no text: the layer message",
      { copyWanted: true, collectedText: "  ", copied: null, layerWanted: true },
      { text: "Searchable text layer added to pages!", type: "success" },
    ],
    [
      "layer only",
      { copyWanted: false, collectedText: "x", copied: null, layerWanted: true },
      { text: "Searchable text layer added to pages!", type: "success" },
    ],
    [
      "neither",
      { copyWanted: false, collectedText: "x", copied: null, layerWanted: false },
      { text: "OCR complete!", type: "success" },
    ],
  ];
  for (const [name, run, want] of cases) assert.deepEqual(finishedStatus(run), want, name);
});

test("pages are rendered at 300 dpi unless their long side would pass 10000 pixels", () => {
  const letter = recognitionScale(612, 792);
  assert.equal(Math.round(612 * letter), 2550);
  assert.equal(Math.round(792 * letter), 3300);
  const poster = recognitionScale(2000, 4000);
  assert.equal(Math.round(4000 * poster), 10000);
  assert.ok(poster < 300 / 72);
});
