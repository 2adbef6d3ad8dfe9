import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DOWNLOAD_FAILED_MESSAGE,
  DOWNLOADED_MS,
  ERROR_MS,
  proposedPdfFileName,
  runDownload,
} from "../../editor/export/download.js";
import {
  EXPORTED_ELEMENT_MAPS,
  buildExportRequest,
  generatePDF,
  refreshTableCellSizes,
} from "../../editor/export/generate_pdf.js";
import { createDocumentState } from "../../editor/model/document_state.js";
import { attachLiveView, createTextBoxRecord, defaultTextStyle } from "../../editor/model/text_boxes.js";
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
  it("takes the display order, the user rotations, blank page sizes, view sizes and the settings", () => {
    const state = createDocumentState();
    state.maps.pageRotations[3] = 90;
    state.maps.pageRotations[1] = 0;
    state.maps.cropSettings[1] = { top: 10, right: 0, bottom: 0, left: 5 };
    state.storedMetadata = { title: "T", author: "", subject: "", keywords: [] };
    state.watermarkSettings.enabled = true;
    state.watermarkSettings.text = "DRAFT";
    const pages = [
      { originalPage: 3, isBlank: false, baseWidth: 1056, baseHeight: 816, rotation: 90 },
      { originalPage: 1, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 0 },
      { originalPage: 4, isBlank: true, baseWidth: 1056, baseHeight: 816, rotation: 90 },
    ];
    const request = buildExportRequest(state, pages, { zoom: 1.5 });
    assert.deepEqual(request.pageOrder, [3, 1, 4]);
    assert.deepEqual(request.pageRotations, { 3: 90 });
    assert.deepEqual(request.blankPageSizes, { 4: { width: 612, height: 792 } });
    assert.deepEqual(request.pageViews, {
      3: { baseWidth: 1056, baseHeight: 816 },
      1: { baseWidth: 816, baseHeight: 1056 },
      4: { baseWidth: 1056, baseHeight: 816 },
    });
    assert.equal(request.currentZoom, 1.5);
    assert.equal(request.storedMetadata, state.storedMetadata);
    assert.deepEqual(request.cropSettings, { 1: { top: 10, right: 0, bottom: 0, left: 5 } });
    assert.equal(request.watermarkSettings.text, "DRAFT");
    assert.deepEqual(request.pageNumberSettings, state.pageNumberSettings);
    assert.deepEqual(Object.keys(request.elements), EXPORTED_ELEMENT_MAPS);
    // The request is a copy: later edits of the state do not reach it.
    state.maps.cropSettings[1].top = 99;
    assert.equal(request.cropSettings[1].top, 10);
  });

  /** A text box record as the Text tool makes it, with its live view attached. */
  function textBox(fields) {
    const record = createTextBoxRecord({ id: "element_7", x: 10, y: 20, ...defaultTextStyle(1280), ...fields });
    attachLiveView(record, { value: record.text });
    return record;
  }

  it("text boxes carry every field and the view's visual lines in base units, never the view", () => {
    const state = createDocumentState();
    const record = textBox({ fontFamily: "georgia", fontWeight: "bold", color: "#cc0000" });
    record.text = "Hello wide\nworld";
    state.maps.annotations[2] = [record];
    const measure = {
      textBox: (box) => (box === record ? { text: box.text, lines: ["Hello", "wide", "world"], lineHeight: 48 } : null),
      tableCells: () => null,
    };
    const pages = [{ originalPage: 2, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 0 }];
    const [sent] = buildExportRequest(state, pages, { zoom: 2, measure }).elements.annotations[2];
    assert.deepEqual(sent, {
      id: "element_7",
      x: 10,
      y: 20,
      width: 200,
      height: 24,
      text: "Hello wide\nworld",
      fontSize: 16,
      color: "#cc0000",
      fontFamily: "georgia",
      fontWeight: "bold",
      fontStyle: "normal",
      textDecoration: "none",
      rotation: 0,
      manuallyResized: false,
      visualLines: { lines: ["Hello", "wide", "world"], lineHeight: 24 },
    });
    assert.equal(JSON.stringify(sent).includes("textarea"), false);
  });

  it("text boxes whose view shows another text, or no lines, are sent without visual lines", () => {
    const cases = [
      [{ text: "older text", lines: ["older text"], lineHeight: 0 }, "a view behind its record"],
      [{ text: "Your text here", lines: [], lineHeight: 0 }, "no lines measured"],
      [null, "no view"],
    ];
    for (const [view, why] of cases) {
      const state = createDocumentState();
      state.maps.annotations[1] = [textBox({})];
      const measure = { textBox: () => view, tableCells: () => null };
      const [sent] = buildExportRequest(state, [], { measure }).elements.annotations[1];
      assert.equal("visualLines" in sent, false, why);
    }
  });

  it("pictures and signatures travel as bytes with their format; other data is left as it is", () => {
    const state = createDocumentState();
    const jpeg = "data:image/jpeg;base64,/9j/4AAQ";
    const png = "data:image/png;base64,iVBORw0K";
    state.maps.images[1] = [
      { id: "a", x: 0, y: 0, width: 10, height: 10, data: jpeg },
      { id: "b", x: 0, y: 0, width: 10, height: 10, data: png, format: "png" },
      { id: "c", x: 0, y: 0, width: 10, height: 10, data: "data:image/svg+xml,%3Csvg%3E" },
    ];
    state.maps.signatures[1] = [{ id: "s", x: 0, y: 0, width: 10, height: 10, data: png }];
    const { images, signatures } = buildExportRequest(state, []).elements;
    assert.deepEqual([...images[1][0].data], [0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10]);
    assert.equal(images[1][0].format, "jpeg");
    assert.deepEqual([...images[1][1].data.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    assert.equal(images[1][1].format, "png");
    assert.equal(images[1][2].data, "data:image/svg+xml,%3Csvg%3E");
    assert.ok(signatures[1][0].data instanceof Uint8Array);
    assert.equal("format" in signatures[1][0], false);
    assert.equal(state.maps.images[1][0].data, jpeg, "the state keeps its data URL");
  });

  it("tables take the displayed cell sizes into their records and the cells' visual lines", () => {
    const state = createDocumentState();
    const table = {
      id: "t",
      x: 0,
      y: 0,
      rows: 1,
      cols: 2,
      cells: [
        [
          { text: "a long cell", width: 80, height: 28 },
          { text: "", width: 80, height: 28 },
        ],
      ],
    };
    state.maps.tables[1] = [table];
    const measure = {
      textBox: () => null,
      tableCells: (record) =>
        record === table
          ? [
              [
                { width: 160, height: 112, text: "a long cell", lines: ["a long", "cell"], lineHeight: 40 },
                { width: 160, height: 112, text: "", lines: [], lineHeight: 0 },
              ],
            ]
          : null,
    };
    refreshTableCellSizes(state.maps.tables, measure, 2);
    assert.deepEqual(
      table.cells[0].map((cell) => [cell.width, cell.height]),
      [
        [80, 56],
        [80, 56],
      ],
    );
    const [sent] = buildExportRequest(state, [], { zoom: 2, measure }).elements.tables[1];
    assert.deepEqual(sent.cells[0][0].visualLines, { lines: ["a long", "cell"], lineHeight: 20 });
    assert.equal("visualLines" in sent.cells[0][1], false);
    assert.equal("visualLines" in table.cells[0][0], false, "lines are not stored in the record");
  });

  it("generatePDF sends PDF.js's save with the request and returns the core's bytes as a PDF blob", async () => {
    const state = createDocumentState();
    const saved = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31]);
    state.currentPdf = { saveDocument: async () => saved };
    state.maps.pageRotations[2] = 270;
    state.maps.images[2] = [{ id: "p", x: 1, y: 2, width: 3, height: 4, data: "data:image/png;base64,iVBORw0K" }];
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
    const [picture] = server.calls[0].request.elements.images[2];
    assert.ok(picture.data instanceof Uint8Array, "picture bytes travel as an envelope blob");
    assert.deepEqual([...picture.data.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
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
