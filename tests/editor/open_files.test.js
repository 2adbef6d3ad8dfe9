import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, it } from "node:test";

import {
  HANDOFF_MAX_AGE_MS,
  addingPagesMessage,
  blankPdfBytes,
  decodePendingDataUrl,
  importMediaType,
  isFreshHandoff,
  mergingMessage,
  normalizeMergeFileType,
  orderAfterAppend,
  processingMessage,
  readInterval,
  splitBaseName,
  splitPartName,
  splitParts,
} from "../../editor/model/open_files.js";

describe("file kinds when combining", () => {
  const cases = [
    ["PDF by media type", { name: "scan", type: "application/pdf" }, "pdf"],
    ["PDF by name in any case", { name: "REPORT.PdF", type: "" }, "pdf"],
    ["PNG by media type", { name: "x", type: "image/png" }, "image"],
    ["PNG by name", { name: "x.PNG", type: "" }, "image"],
    ["JPEG by either media type", { name: "x", type: "image/jpg" }, "image"],
    ["JPEG by .jpeg name", { name: "photo.jpeg", type: "application/octet-stream" }, "image"],
    ["GIF is skipped", { name: "anim.gif", type: "image/gif" }, "none"],
    ["text is skipped", { name: "notes.txt", type: "text/plain" }, "none"],
    ["no name, no type", {}, "none"],
  ];
  for (const [name, file, kind] of cases) it(name, () => assert.equal(normalizeMergeFileType(file), kind));

  it("sends images with the media type their name implies when the browser gave none", () => {
    assert.equal(importMediaType({ name: "a.png", type: "" }), "image/png");
    assert.equal(importMediaType({ name: "a.JPG", type: "" }), "image/jpeg");
    assert.equal(importMediaType({ name: "a", type: "image/jpg" }), "image/jpeg");
    assert.equal(importMediaType({ name: "a.pdf", type: "" }), "application/pdf");
    assert.equal(importMediaType({ name: "a.gif", type: "image/gif" }), "image/gif");
  });
});

describe("busy messages", () => {
  it("counts files and PDFs in the singular and the plural", () => {
    assert.equal(processingMessage(1), "Processing 1 file...");
    assert.equal(processingMessage(3), "Processing 3 files...");
    assert.equal(addingPagesMessage(1), "Merging 1 PDF and reloading the document...");
    assert.equal(addingPagesMessage(2), "Merging 2 PDFs and reloading the document...");
    assert.equal(mergingMessage(2), "Merging 2 PDFs...");
  });
});

describe("page order after appending", () => {
  it("keeps swapped and deleted pages and puts the new pages last", () => {
    // Five pages, page 3 deleted, 1 and 2 swapped; a two-page PDF appended as 6 and 7.
    assert.deepEqual(orderAfterAppend([2, 1, 4, 5], [6, 7]), [2, 1, 4, 5, 6, 7]);
  });

  it("numbers new pages after an inserted blank page", () => {
    assert.deepEqual(orderAfterAppend([1, 3, 2], [4, 4]), [1, 3, 2, 4]);
  });
});

describe("handoff", () => {
  const now = Date.parse("2026-01-01T12:00:00Z");
  const files = [{ name: "a.pdf", type: "application/pdf", data: new Uint8Array([1]) }];
  const cases = [
    ["a record of one minute ago is used", { files, at: now - 60_000 }, true],
    ["a record of exactly ten minutes is used", { files, at: now - HANDOFF_MAX_AGE_MS }, true],
    ["a record of eleven minutes is ignored", { files, at: now - 11 * 60_000 }, false],
    ["a record without time is ignored", { files }, false],
    ["a record without files is ignored", { files: [], at: now }, false],
    ["no record", undefined, false],
  ];
  for (const [name, record, fresh] of cases) it(name, () => assert.equal(isFreshHandoff(record, now), fresh));

  it("decodes base64 and percent-encoded data URLs and names the file", () => {
    const base64 = decodePendingDataUrl("data:application/pdf;base64,JVBERi0=", "  in.pdf ");
    assert.deepEqual(
      [base64.name, base64.type, new TextDecoder().decode(base64.bytes)],
      ["in.pdf", "application/pdf", "%PDF-"],
    );
    const plain = decodePendingDataUrl("data:,%25PDF-1.7%20x", null);
    assert.deepEqual(
      [plain.name, plain.type, new TextDecoder().decode(plain.bytes)],
      ["upload.pdf", "application/pdf", "%PDF-1.7 x"],
    );
    assert.equal(decodePendingDataUrl("data:image/jpeg;base64,AA==", "").name, "upload.jpeg");
  });

  it("refuses what is not a data URL", () => {
    assert.throws(() => decodePendingDataUrl("http://example.com/a.pdf", "a.pdf"));
    assert.throws(() => decodePendingDataUrl("data:application/pdf;base64", "a.pdf"));
  });
});

describe("split preview", () => {
  it("names parts after the first PDF", () => {
    assert.equal(splitPartName(splitBaseName("report.PDF"), [1, 2]), "report_p1-2.pdf");
    assert.equal(splitPartName(splitBaseName("report.pdf"), [3, 3]), "report_p3.pdf");
    assert.equal(splitBaseName(null), "document");
  });

  it("cuts runs of N pages with a shorter last run", () => {
    assert.deepEqual(splitParts("interval", { pageCount: 10, every: 4 }), [
      [1, 4],
      [5, 8],
      [9, 10],
    ]);
    assert.deepEqual(splitParts("single", { pageCount: 3 }), [
      [1, 1],
      [2, 2],
      [3, 3],
    ]);
    assert.deepEqual(
      splitParts("range", {
        pageCount: 6,
        ranges: [
          [1, 3],
          [5, 5],
        ],
      }),
      [
        [1, 3],
        [5, 5],
      ],
    );
  });

  it("reads the interval field, 2 when unreadable", () => {
    assert.deepEqual(["4", "", "x", "3.7"].map(readInterval), [4, 2, 2, 3]);
  });
});

describe("blank document", () => {
  it("is one A4 page that qpdf accepts", () => {
    const folder = mkdtempSync(path.join(tmpdir(), "corvex-blank-"));
    try {
      const file = path.join(folder, "blank.pdf");
      writeFileSync(file, blankPdfBytes());
      execFileSync("qpdf", ["--check", file]);
      const pages = JSON.parse(
        execFileSync("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", file], { encoding: "utf8" }),
      );
      assert.equal(pages.pages.length, 1);
      const box = pages.qpdf[1][`obj:${pages.pages[0].object}`].value["/MediaBox"];
      assert.deepEqual(box, [0, 0, 595.276, 841.89]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
