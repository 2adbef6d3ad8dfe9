import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { applyOcrToPdfDoc } from "../../editor/ocr/apply_ocr.js";
import { callCore } from "../../editor/platform/core_client.js";
import { startCorvexServe } from "../fixtures/corvex_serve.mjs";
import { inspectPdf } from "../fixtures/make_pdf.mjs";
import { writeScannedPdf } from "../fixtures/scanned_pdf.mjs";

const CORVEX = process.env.CORVEX_BINARY;

/** A log that keeps its lines. */
function logSink() {
  const lines = [];
  const keep =
    (level) =>
    (...parts) =>
      lines.push([level, parts.map(String).join(" ")]);
  return { lines, log: { log: keep("log"), warn: keep("warn"), error: keep("error") } };
}

describe(
  "applyOcrToPdfDoc against the core service",
  { skip: !CORVEX && "CORVEX_BINARY names no corvex program" },
  () => {
    let server;
    let folder;
    let scanned;

    before(async () => {
      server = await startCorvexServe(CORVEX);
      folder = await mkdtemp(path.join(tmpdir(), "corvex-ocr-apply-"));
      scanned = new Uint8Array(await readFile(await writeScannedPdf(folder, ["Seven quick zebras", "Blank"])));
    });

    after(async () => {
      server?.child.kill("SIGTERM");
      if (folder) await rm(folder, { recursive: true, force: true });
    });

    const core = (op, args) => callCore(op, args, { base: server.base });

    it("adds the recognised text to the chosen pages only and logs each page", async () => {
      const { lines, log } = logSink();
      const output = await applyOcrToPdfDoc(scanned, { pages: "1" }, { callCore: core, log });
      const file = path.join(folder, "recognised.pdf");
      await writeFile(file, output);
      const written = await inspectPdf(file);
      assert.ok(written.checked, written.checkOutput);
      assert.equal(written.pages, 2);
      assert.match(written.texts[0], /Seven\s+quick\s+zebras/);
      assert.equal(written.texts[1], "", "a page left out of the range gets no text");
      assert.equal(lines[0][1], "[OCR Automation] Processing 1 pages");
      assert.match(lines[1][1], /^\[OCR Automation\] Added [1-9]\d* text blocks to page 1$/);
    });

    it("returns the document unchanged when the whole step fails", async () => {
      const { lines, log } = logSink();
      const output = await applyOcrToPdfDoc(
        scanned,
        { pages: "1", language: "xx-not-installed" },
        { callCore: core, log },
      );
      assert.equal(output, scanned);
      assert.equal(lines.at(-1)[0], "error");
      assert.match(lines.at(-1)[1], /^\[OCR Automation\] /);
    });
  },
);
