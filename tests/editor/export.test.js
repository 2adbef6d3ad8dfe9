import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DOWNLOAD_FAILED_MESSAGE,
  DOWNLOADED_MS,
  ERROR_MS,
  proposedPdfFileName,
  runDownload,
} from "../../editor/export/download.js";
import { buildExportRequest, generatePDF } from "../../editor/export/generate_pdf.js";
import { createDocumentState } from "../../editor/model/document_state.js";
import { callCore, decodeEnvelope, encodeEnvelope } from "../../editor/platform/core_client.js";

/** A fetch that answers every call with the envelope `reply(op, request)` returns. */
function envelopeFetch(reply) {
  const calls = [];
  return {
    calls,
    fetch: async (url, init) => {
      const op = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
      const request = decodeEnvelope(init.body);
      calls.push({ url, op, request, init });
      return new Response(encodeEnvelope(reply(op, request)));
    },
  };
}

describe("core client envelope", () => {
  it("round-trips a header with blobs anywhere in it, blobs as raw bytes", () => {
    const pdf = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0, 255]);
    const empty = new Uint8Array(0);
    const encoded = encodeEnvelope({ pdf, nested: { list: [1, pdf.buffer, empty] }, text: "Ünïcode" });

    assert.deepEqual([...encoded.subarray(0, 4)], [0x43, 0x56, 0x58, 0x31]);
    const view = new DataView(encoded.buffer);
    assert.equal(view.getUint32(8, true), 3, "three blobs");
    assert.equal(view.getBigUint64(12, true), 7n);
    const decoded = decodeEnvelope(encoded);
    assert.deepEqual([...decoded.pdf], [...pdf]);
    assert.deepEqual([...decoded.nested.list[1]], [...pdf]);
    assert.equal(decoded.nested.list[2].length, 0);
    assert.equal(decoded.nested.list[0], 1);
    assert.equal(decoded.text, "Ünïcode");
    assert.equal(decoded.pdf.buffer, encoded.buffer, "blobs are views of the reply, not copies");
  });

  it("refuses broken envelopes", () => {
    const good = encodeEnvelope({ data: new Uint8Array(10) });
    const cases = [
      [new Uint8Array([1, 2, 3]), "bad magic"],
      [good.subarray(0, good.length - 1), "truncated blob"],
      [new Uint8Array([...good, 0]), "bytes after the last blob"],
    ];
    for (const [bytes, reason] of cases) {
      assert.throws(() => decodeEnvelope(bytes), { message: `The reply is not a valid envelope: ${reason}.` });
    }
  });

  it("posts to /api/core/<op> and turns {ok:false} into an Error with the core's sentence", async () => {
    const server = envelopeFetch((op) =>
      op === "version" ? { ok: true, product: "CorvexPDF" } : { ok: false, error: "Unknown operation: nope." },
    );
    assert.deepEqual(await callCore("version", {}, { fetch: server.fetch }), { product: "CorvexPDF" });
    assert.equal(server.calls[0].url, "/api/core/version");
    assert.equal(server.calls[0].init.method, "POST");
    await assert.rejects(callCore("nope", {}, { fetch: server.fetch }), { message: "Unknown operation: nope." });
  });
});

describe("export request", () => {
  it("takes the display order, the user rotations, blank page sizes and the document information", () => {
    const state = createDocumentState();
    state.maps.pageRotations[3] = 90;
    state.maps.pageRotations[1] = 0;
    state.storedMetadata = { title: "T", author: "", subject: "", keywords: [] };
    const pages = [
      { originalPage: 3, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 90 },
      { originalPage: 1, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 0 },
      { originalPage: 4, isBlank: true, baseWidth: 1056, baseHeight: 816, rotation: 90 },
    ];
    assert.deepEqual(buildExportRequest(state, pages), {
      pageOrder: [3, 1, 4],
      pageRotations: { 3: 90 },
      blankPageSizes: { 4: { width: 612, height: 792 } },
      storedMetadata: state.storedMetadata,
    });
  });

  it("generatePDF sends PDF.js's save with the request and returns the core's bytes as a PDF blob", async () => {
    const state = createDocumentState();
    const saved = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31]);
    state.currentPdf = { saveDocument: async () => saved };
    state.maps.pageRotations[2] = 270;
    const written = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x37]);
    const server = envelopeFetch(() => ({ ok: true, pdf: written, warnings: [] }));
    const context = {
      state,
      pageViews: () => [{ originalPage: 2, isBlank: false, baseWidth: 1, baseHeight: 1, rotation: 0 }],
      callCore: (op, args) => callCore(op, args, { fetch: server.fetch }),
    };

    const result = await generatePDF({}, context);

    assert.equal(server.calls[0].op, "export");
    assert.deepEqual([...server.calls[0].request.pdf], [...saved]);
    assert.deepEqual(server.calls[0].request.pageOrder, [2]);
    assert.deepEqual(server.calls[0].request.pageRotations, { 2: 270 });
    assert.equal(result.flattenNeedsExternalFallback, false);
    assert.equal(result.pdfBlob.type, "application/pdf");
    assert.deepEqual([...new Uint8Array(await result.pdfBlob.arrayBuffer())], [...written]);

    state.currentPdf = null;
    assert.deepEqual(await generatePDF({}, context), { pdfBlob: null, flattenNeedsExternalFallback: false });
  });
});

describe("Download", () => {
  it("proposes the opened file's base name", () => {
    const cases = [
      ["report.pdf", "none", "report.pdf"],
      ["Report.PDF", undefined, "Report.pdf"],
      ["archive.pdf.pdf", "none", "archive.pdf.pdf"],
      ["notes", "none", "notes.pdf"],
      ["scan.pdf", "high", "scan_high.pdf"],
      [null, "none", "document.pdf"],
      ["", "none", "document.pdf"],
    ];
    for (const [name, level, expected] of cases) assert.equal(proposedPdfFileName(name, level), expected, String(name));
  });

  /** Runs the flow with scripted steps and records the button's texts and the pending timers. */
  async function download({ generate, save }) {
    const texts = [];
    const button = {
      disabled: false,
      get textContent() {
        return this.text;
      },
      set textContent(value) {
        this.text = value;
        texts.push(value);
      },
      text: "Download",
    };
    const timers = [];
    const failures = [];
    const saves = [];
    const outcome = await runDownload({
      button,
      generate,
      save: async (...args) => {
        saves.push(args);
        return save(...args);
      },
      fileName: () => "report.pdf",
      reportFailure: (message) => failures.push(message),
      later: (callback, ms) => timers.push({ callback, ms }),
    });
    return { outcome, button, texts, timers, failures, saves };
  }

  const pdfBlob = new Blob(["%PDF-"], { type: "application/pdf" });

  it("saves as PDF Files, shows Downloaded! for 1500 ms and then comes back", async () => {
    const run = await download({ generate: async () => ({ pdfBlob }), save: async () => ({ saved: true }) });
    assert.equal(run.outcome, "saved");
    assert.deepEqual(run.texts, ["Generating PDF...", "Downloading...", "Downloaded!"]);
    assert.deepEqual(run.saves, [[pdfBlob, "report.pdf", "PDF Files", ["pdf"]]]);
    assert.equal(run.button.disabled, true);
    assert.equal(run.timers.length, 1);
    assert.equal(run.timers[0].ms, DOWNLOADED_MS);
    run.timers[0].callback();
    assert.equal(run.button.textContent, "Download");
    assert.equal(run.button.disabled, false);
  });

  it("a cancelled save dialog restores the button at once", async () => {
    const run = await download({
      generate: async () => ({ pdfBlob }),
      save: async () => ({ saved: false, cancelled: true }),
    });
    assert.equal(run.outcome, "cancelled");
    assert.equal(run.button.textContent, "Download");
    assert.equal(run.button.disabled, false);
    assert.deepEqual(run.timers, []);
    assert.deepEqual(run.failures, []);
  });

  it("a failed export shows Error for 2000 ms and tells the user", async () => {
    for (const generate of [
      async () => {
        throw new Error("The document could not be read for export: broken.");
      },
      async () => ({ pdfBlob: null }),
    ]) {
      const run = await download({ generate, save: async () => ({ saved: true }) });
      assert.equal(run.outcome, "failed");
      assert.deepEqual(run.texts, ["Generating PDF...", "Error"]);
      assert.deepEqual(run.failures, [DOWNLOAD_FAILED_MESSAGE]);
      assert.deepEqual(run.saves, []);
      assert.equal(run.timers[0].ms, ERROR_MS);
      run.timers[0].callback();
      assert.equal(run.button.textContent, "Download");
    }
  });
});
