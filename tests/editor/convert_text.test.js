import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  codesFoundStatus,
  docxFileName,
  extractedImagesMessage,
  noImagesMessage,
  ocrBlocksStatus,
  pageCountNote,
  savedJpgMessage,
  tablesFoundLine,
} from "../../editor/convert/conversion_text.js";

describe("output file names", () => {
  it("names the Word file after the first name that is set", () => {
    const cases = [
      [["Report.pdf"], "Report.docx"],
      [["SCAN.PDF"], "SCAN.docx"],
      [["notes.pdf.pdf"], "notes.pdf.docx"],
      [["archive.tar"], "archive.tar.docx"],
      [[null], "document.docx"],
      [[""], "document.docx"],
      [["saved.pdf", "opened.pdf"], "saved.docx"],
      [[undefined, "opened.pdf"], "opened.docx"],
    ];
    for (const [names, expected] of cases) assert.equal(docxFileName(...names), expected, String(names));
  });
});

describe("count lines", () => {
  it("uses the singular for exactly one", () => {
    const cases = [
      [tablesFoundLine, 0, "0 tables found"],
      [tablesFoundLine, 1, "1 table found"],
      [tablesFoundLine, 2, "2 tables found"],
      [pageCountNote, 1, "This document has 1 page."],
      [pageCountNote, 12, "This document has 12 pages."],
      [savedJpgMessage, 1, "Saved 1 JPG image."],
      [savedJpgMessage, 3, "Saved 3 JPG images (ZIP)."],
      [codesFoundStatus, 0, "Found 0 codes."],
      [codesFoundStatus, 1, "Found 1 code."],
      [ocrBlocksStatus, 1, "Collected 1 OCR block."],
      [ocrBlocksStatus, 4, "Collected 4 OCR blocks."],
    ];
    for (const [line, count, expected] of cases) assert.equal(line(count), expected);
  });
});

describe("the image extraction's messages", () => {
  const result = (counts) => ({ found: 0, kept: 0, skipped: 0, duplicates: 0, warnings: [], ...counts });

  it("says why nothing was saved", () => {
    assert.equal(noImagesMessage(result({})), "No images found in the selected pages.");
    const warnings = [
      "Skipped image 1 on page 2: PDF.js returned no usable image data.",
      "Skipped an image on page 3: it could not be encoded as PNG.",
    ];
    assert.equal(
      noImagesMessage(result({ found: 2, skipped: 2, warnings })),
      ["Found 2 image(s), but none could be exported.", ...warnings].join("\n"),
    );
  });

  it("reports what was exported, omitted and skipped, then the warnings", () => {
    const cases = [
      { counts: { found: 3, kept: 3 }, lines: ["Exported 3 of 3 image occurrence(s)."] },
      {
        counts: { found: 4, kept: 1, duplicates: 3 },
        lines: ["Exported 1 of 4 image occurrence(s).", "3 duplicate(s) omitted."],
      },
      {
        counts: { found: 5, kept: 2, duplicates: 2, skipped: 1, warnings: ["Skipped image 2 on page 1: broken."] },
        lines: [
          "Exported 2 of 5 image occurrence(s).",
          "2 duplicate(s) omitted.",
          "1 image(s) skipped.",
          "Skipped image 2 on page 1: broken.",
        ],
      },
    ];
    for (const { counts, lines } of cases) assert.equal(extractedImagesMessage(result(counts)), lines.join("\n"));
  });
});
