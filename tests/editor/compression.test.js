import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";

import {
  describeLastCompression,
  downloadCaption,
  formatCompressionSize,
  getUneditedSourcePdfBytes,
} from "../../editor/export/compression.js";
import { runDownload } from "../../editor/export/download.js";
import { generatePDF } from "../../editor/export/generate_pdf.js";
import { createDocumentState } from "../../editor/model/document_state.js";
import { callCore, decodeEnvelope, encodeEnvelope } from "../../editor/platform/core_client.js";
import { isCancellation, runCoreJob } from "../../editor/platform/core_jobs.js";
import { ENGINE_REPORTS_GLOBAL } from "../../editor/platform/engine_reports.js";

const MIB = 1024 * 1024;
const ORIGINAL = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x37, 0x0a, 0x6f]); // "%PDF-1.7\no"
const RESAVED = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x32]);
const COMPRESSED = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x33]);

afterEach(() => {
  delete globalThis[ENGINE_REPORTS_GLOBAL];
});

describe("formatCompressionSize", () => {
  const cases = [
    [0, "1 KB"],
    [1, "1 KB"],
    [1023, "1 KB"],
    [1536, "2 KB"],
    [500 * 1024, "500 KB"],
    [MIB - 1, "1024 KB"],
    [MIB, "1.00 MB"],
    [1.5 * MIB, "1.50 MB"],
    [5_000_000, "4.77 MB"],
  ];
  for (const [bytes, expected] of cases) {
    it(`${bytes} bytes read "${expected}"`, () => assert.equal(formatCompressionSize(bytes), expected));
  }
});

describe("describeLastCompression", () => {
  const summary = (beforeBytes, afterBytes, keptOriginal = false) => ({
    level: "high",
    beforeBytes,
    afterBytes,
    keptOriginal,
  });
  const cases = [
    ["no compression ran", null, null],
    ["a real saving names both sizes", summary(2 * MIB, 512 * 1024), "Compressed 2.00 MB to 512 KB (75% smaller)."],
    ["just over 1 % saved still counts", summary(100_000, 98_999), "Compressed 98 KB to 97 KB (1% smaller)."],
    [
      "exactly 99 % of the baseline is under 1 % saved, with the kept size",
      summary(100_000, 99_000),
      "This PDF is already well optimized; compression saved under 1% (97 KB).",
    ],
    [
      "the baseline kept because the result was larger",
      summary(3 * MIB, 3 * MIB, true),
      "This PDF is already well optimized, so it was kept at 3.00 MB instead of getting bigger.",
    ],
    [
      "a result as large as the baseline",
      summary(40_960, 40_960),
      "This PDF is already well optimized, so it was kept at 40 KB instead of getting bigger.",
    ],
  ];
  for (const [name, input, expected] of cases) {
    it(name, () => assert.equal(describeLastCompression(input), expected));
  }
});

describe("downloadCaption", () => {
  it("names the picked option's title, Original Quality included", () => {
    assert.equal(downloadCaption("high"), "Download (High)");
    assert.equal(downloadCaption("low"), "Download (Light)");
    assert.equal(downloadCaption("none"), "Download (Original Quality)");
    assert.equal(downloadCaption("other"), "Download");
  });
});

/**
 * A document opened and left alone: two pages in their own order, the working bytes, nothing typed.
 * @param {{working?: Uint8Array | null, fromLibrary?: Uint8Array}} [bytes]
 */
function uneditedState({ working = ORIGINAL, fromLibrary = ORIGINAL } = {}) {
  const state = createDocumentState();
  const saves = [];
  state.decryptedPdfData = working;
  state.currentPdf = {
    numPages: 2,
    annotationStorage: { size: 0 },
    getData: async () => fromLibrary.slice(),
    saveDocument: async () => {
      saves.push(RESAVED);
      return RESAVED.slice();
    },
  };
  return { state, saves };
}

describe("getUneditedSourcePdfBytes", () => {
  it("gives a copy of the working bytes of a document left alone", async () => {
    const { state } = uneditedState();
    const bytes = await getUneditedSourcePdfBytes(state, { displayOrder: [1, 2] });
    assert.deepEqual([...bytes], [...ORIGINAL]);
    bytes[0] = 0;
    assert.equal(state.decryptedPdfData[0], 0x25, "the working bytes are not shared");
  });

  it("reads the rendering document's bytes when there are no working bytes", async () => {
    const { state } = uneditedState({ working: null, fromLibrary: COMPRESSED });
    assert.deepEqual([...(await getUneditedSourcePdfBytes(state, { displayOrder: [1, 2] }))], [...COMPRESSED]);
  });

  it("ignores lists left empty and a rotation turned back to upright", async () => {
    const { state } = uneditedState();
    state.maps.annotations[1] = [];
    state.maps.blackBoxes[2] = [];
    state.maps.pageRotations[1] = 0;
    assert.ok(await getUneditedSourcePdfBytes(state, { displayOrder: [1, 2] }));
  });

  /** Each change must make the export generate the document instead. */
  const element = [{ id: "e1", x: 1, y: 2, width: 3, height: 4 }];
  const changes = [
    ["flattening asked for", () => {}, { flatten: true }],
    ["unsaved changes", (state) => (state.hasUnsavedChanges = true)],
    ["no document open", (state) => (state.currentPdf = null)],
    ["working bytes that are no PDF", (state) => (state.decryptedPdfData = new TextEncoder().encode("<html>"))],
    ...[
      "annotations",
      "inputBoxes",
      "signatures",
      "images",
      "blackBoxes",
      "highlights",
      "drawings",
      "tables",
      "shapes",
      "comments",
      "linkAnnotations",
      "whitedOutSpans",
      "ocrTextBlocks",
    ].map((name) => [`an entry in ${name}`, (state) => (state.maps[name][2] = element)]),
    ["a crop", (state) => (state.maps.cropSettings[1] = { top: 20, right: 0, bottom: 0, left: 0 })],
    ["a user rotation", (state) => (state.maps.pageRotations[2] = 90)],
    ["a queued sensitive-data redaction", (state) => (state.pendingPiiRedactions = [{ text: "4111", occurrence: 1 }])],
    [
      "a queued text-box redaction",
      (state) => (state.pendingPiiAnnotationRedactions = [{ annotationId: "a", startIndex: 0, length: 2 }]),
    ],
    ["a watermark", (state) => (state.watermarkSettings = { ...state.watermarkSettings, enabled: true, text: "X" })],
    ["page numbers", (state) => (state.pageNumberSettings = { ...state.pageNumberSettings, enabled: true })],
    ["edited document information", (state) => (state.storedMetadata = { title: "Report" })],
    ["a value typed into a form field", (state) => (state.currentPdf.annotationStorage = { size: 1 })],
    [
      "a value imported from a values file",
      (state) => (state.formFields = { name: { actualFieldName: "name", value: "Ada", type: "text" } }),
    ],
    ["pages reordered", () => {}, { displayOrder: [2, 1] }],
    ["a page deleted", () => {}, { displayOrder: [1] }],
    ["a blank page added", () => {}, { displayOrder: [1, 2, 3] }],
  ];
  for (const [name, change, options = {}] of changes) {
    it(`none with ${name}`, async () => {
      const { state } = uneditedState();
      change(state);
      assert.equal(await getUneditedSourcePdfBytes(state, { displayOrder: [1, 2], ...options }), null);
    });
  }
});

/**
 * A core that runs `export` as a background job: each `job-status` answers the next of `statuses`
 * (the last one repeats), `job-result` the reply (or the failure), `job-cancel` cancels. Requests
 * and replies go through the real envelope, so blobs inside the job's arguments are checked too.
 */
function jobCore({ statuses = [{ state: "done" }], reply = {}, failure = null, direct = null } = {}) {
  const calls = [];
  let polls = 0;
  let cancelled = false;
  const answer = (op, request) => {
    if (op === "job-start") return { ok: true, jobId: "job-7" };
    if (op === "job-status") {
      const status = cancelled ? { state: "cancelled" } : statuses[Math.min(polls++, statuses.length - 1)];
      return { ok: true, jobId: request.jobId, op: "export", progress: { fraction: 0, text: "" }, ...status };
    }
    if (op === "job-cancel") {
      cancelled = true;
      return { ok: true, jobId: request.jobId, cancelled: true };
    }
    if (op === "job-result") {
      if (cancelled) return { ok: false, error: "The operation was cancelled." };
      return failure ? { ok: false, ...failure } : { ok: true, ...reply };
    }
    if (op === "export" && direct) return { ok: true, ...direct };
    return { ok: false, error: `Unknown operation: ${op}.` };
  };
  const fetch = async (url, init) => {
    const op = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
    const request = decodeEnvelope(init.body);
    calls.push({ op, request });
    return new Response(encodeEnvelope(answer(op, request)));
  };
  return { calls, ops: () => calls.map((call) => call.op), callCore: (op, args) => callCore(op, args, { fetch }) };
}

describe("runCoreJob", () => {
  it("starts the job, polls until it is done with its progress, and answers the job's reply", async () => {
    const core = jobCore({
      statuses: [
        { state: "queued" },
        { state: "running", progress: { fraction: 0.25, text: "Compressing page 1 of 4..." } },
        { state: "running", progress: { fraction: 0.75, text: "Compressing page 3 of 4..." } },
        { state: "done", progress: { fraction: 1, text: "" } },
      ],
      reply: { pdf: COMPRESSED, warnings: ["w"] },
    });
    const progress = [];
    const reply = await runCoreJob(
      "export",
      { pdf: ORIGINAL, compressionLevel: "high" },
      { callCore: core.callCore, pollMs: 1, onProgress: (step) => progress.push(step.text) },
    );
    assert.deepEqual([...reply.pdf], [...COMPRESSED]);
    assert.deepEqual(reply.warnings, ["w"]);
    assert.deepEqual(core.ops(), ["job-start", ...Array(4).fill("job-status"), "job-result"]);
    const start = core.calls[0].request;
    assert.equal(start.op, "export");
    assert.equal(start.args.compressionLevel, "high");
    assert.deepEqual([...start.args.pdf], [...ORIGINAL], "the bytes travel as a blob of the start request");
    assert.ok(core.calls.slice(1).every((call) => call.request.jobId === "job-7"));
    assert.deepEqual(progress, ["", "Compressing page 1 of 4...", "Compressing page 3 of 4...", ""]);
  });

  it("fails with the operation's sentence and details when the job failed", async () => {
    const report = { source: "redaction-worker", operation: "rectRedact", status: "error" };
    const core = jobCore({
      statuses: [{ state: "running" }, { state: "failed" }],
      failure: { error: "Redaction Worker Error: page 2 cannot be redacted.", reports: [report] },
    });
    await assert.rejects(runCoreJob("export", {}, { callCore: core.callCore, pollMs: 1 }), (error) => {
      assert.equal(error.message, "Redaction Worker Error: page 2 cannot be redacted.");
      assert.deepEqual(error.details.reports, [report]);
      assert.equal(isCancellation(error), false);
      return true;
    });
  });

  it("cancels the running job when the signal aborts, and collects it", async () => {
    const core = jobCore({
      statuses: [{ state: "running", progress: { fraction: 0.1, text: "Compressing page 1 of 9..." } }],
    });
    const controller = new AbortController();
    const running = runCoreJob("export", {}, { callCore: core.callCore, pollMs: 60_000, signal: controller.signal });
    // The first pause is a minute long: only the abort ends it.
    setTimeout(() => controller.abort(), 20);
    await assert.rejects(running, (error) => {
      assert.equal(isCancellation(error), true);
      assert.equal(error.message, "The operation was cancelled.");
      return true;
    });
    assert.deepEqual(core.ops(), ["job-start", "job-status", "job-cancel", "job-result"]);
  });

  it("starts nothing when already cancelled, and treats a job cancelled elsewhere as cancelled", async () => {
    const idle = jobCore();
    const controller = new AbortController();
    controller.abort();
    await assert.rejects(runCoreJob("export", {}, { callCore: idle.callCore, signal: controller.signal }), {
      name: "AbortError",
    });
    assert.deepEqual(idle.ops(), []);

    const elsewhere = jobCore({
      statuses: [{ state: "cancelled" }],
      failure: { error: "The operation was cancelled." },
    });
    await assert.rejects(runCoreJob("export", {}, { callCore: elsewhere.callCore, pollMs: 1 }), { name: "AbortError" });
  });
});

describe("generatePDF with a compression level", () => {
  const views = (...pages) =>
    pages.map((originalPage) => ({ originalPage, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 0 }));
  const compressReport = {
    source: "background-worker",
    operation: "compress",
    status: "ok",
    inputBytes: 10,
    outputBytes: 6,
  };

  async function exportWith(state, options, core, pages = views(1, 2)) {
    const alerts = [];
    const result = await generatePDF(options, {
      state,
      pageViews: () => pages,
      callCore: core.callCore,
      alert: (message) => alerts.push(message),
    });
    return { result, alerts, bytes: [...new Uint8Array(await result.pdfBlob.arrayBuffer())] };
  }

  it("sends an unchanged document's own bytes as the baseline, keeps the outcome and the report", async () => {
    const { state, saves } = uneditedState();
    const core = jobCore({
      reply: {
        pdf: COMPRESSED,
        warnings: [],
        reports: [compressReport],
        compression: { level: "low", beforeBytes: 10, afterBytes: 6, keptOriginal: false },
      },
    });
    const { bytes, alerts } = await exportWith(state, { compressionLevel: "low" }, core);
    const { args } = core.calls[0].request;
    assert.equal(args.compressionLevel, "low");
    assert.equal(args.uneditedSource, true);
    assert.deepEqual([...args.pdf], [...ORIGINAL]);
    assert.deepEqual(saves, [], "the document is not re-saved");
    assert.deepEqual(bytes, [...COMPRESSED]);
    assert.deepEqual(state.lastCompressionSummary, {
      level: "low",
      beforeBytes: 10,
      afterBytes: 6,
      keptOriginal: false,
    });
    assert.deepEqual(
      globalThis[ENGINE_REPORTS_GLOBAL].map((report) => report.operation),
      ["compress"],
    );
    assert.deepEqual(alerts, []);
  });

  it("sends the re-saved document of an edited one, and an unknown level as the strongest", async () => {
    const { state, saves } = uneditedState();
    state.maps.pageRotations[1] = 90;
    const core = jobCore({
      reply: { pdf: COMPRESSED, compression: { level: "max", beforeBytes: 6, afterBytes: 6, keptOriginal: true } },
    });
    await exportWith(state, { compressionLevel: "ultra" }, core);
    const { args } = core.calls[0].request;
    assert.equal(args.compressionLevel, "max");
    assert.equal(args.uneditedSource, false);
    assert.deepEqual([...args.pdf], [...RESAVED]);
    assert.equal(saves.length, 1);
    assert.deepEqual(args.pageRotations, { 1: 90 });
  });

  it("at no level calls the export directly, without compression keys, and clears the last outcome", async () => {
    const { state } = uneditedState();
    state.lastCompressionSummary = { level: "high", beforeBytes: 9, afterBytes: 3, keptOriginal: false };
    const core = jobCore({ direct: { pdf: RESAVED, warnings: [] } });
    const { bytes } = await exportWith(state, { compressionLevel: "none" }, core);
    assert.deepEqual(core.ops(), ["export"]);
    const request = core.calls[0].request;
    assert.equal("compressionLevel" in request, false);
    assert.equal("uneditedSource" in request, false);
    assert.deepEqual([...request.pdf], [...RESAVED]);
    assert.deepEqual(bytes, [...RESAVED]);
    assert.equal(state.lastCompressionSummary, null);
    assert.equal(describeLastCompression(state.lastCompressionSummary), null, "no compression toast");
  });

  it("tells the user a failed compression and downloads the baseline the core kept", async () => {
    const { state } = uneditedState();
    const failed = {
      ...compressReport,
      status: "error",
      error: "zid-oroz structural optimizer does not support this PDF yet: x",
    };
    const core = jobCore({
      reply: {
        pdf: ORIGINAL,
        reports: [failed],
        compressionError: "zid-oroz structural optimizer does not support this PDF yet: x",
      },
    });
    const { bytes, alerts } = await exportWith(state, { compressionLevel: "medium" }, core);
    assert.deepEqual(alerts, [
      "Failed to compress PDF: zid-oroz structural optimizer does not support this PDF yet: x",
    ]);
    assert.deepEqual(bytes, [...ORIGINAL]);
    assert.equal(state.lastCompressionSummary, null);
    assert.equal(globalThis[ENGINE_REPORTS_GLOBAL][0].status, "error");
  });

  it("passes the job's progress on and stops when cancelled", async () => {
    const { state } = uneditedState();
    const core = jobCore({
      statuses: [{ state: "running", progress: { fraction: 0.5, text: "Compressing page 1 of 2..." } }],
    });
    const controller = new AbortController();
    const texts = [];
    const exporting = generatePDF(
      {
        compressionLevel: "high",
        signal: controller.signal,
        onProgress: ({ text }) => {
          texts.push(text);
          controller.abort();
        },
      },
      { state, pageViews: () => views(1, 2), callCore: core.callCore },
    );
    await assert.rejects(exporting, { name: "AbortError" });
    assert.deepEqual(texts, ["Compressing page 1 of 2..."]);
    assert.ok(core.ops().includes("job-cancel"));
  });
});

describe("Download with compression", () => {
  function button() {
    return { textContent: "Download (High)", disabled: false };
  }
  const pdfBlob = new Blob(["%PDF-"], { type: "application/pdf" });

  it("a cancelled export returns the button quietly, and nothing is saved or told", async () => {
    const control = button();
    const record = { failures: [], saves: 0, timers: 0, toasts: 0 };
    const outcome = await runDownload({
      button: control,
      generate: async () => {
        throw Object.assign(new Error("The operation was cancelled."), { name: "AbortError" });
      },
      save: async () => {
        record.saves += 1;
        return { saved: true };
      },
      fileName: () => "scan_high.pdf",
      reportFailure: (message) => record.failures.push(message),
      afterSave: () => (record.toasts += 1),
      later: () => (record.timers += 1),
    });
    assert.equal(outcome, "cancelled");
    assert.deepEqual(control, button());
    assert.deepEqual(record, { failures: [], saves: 0, timers: 0, toasts: 0 });
  });

  it("tells the outcome once the file is saved, and not when the save dialog is cancelled", async () => {
    for (const [saveResult, toasts] of [
      [{ saved: true }, 1],
      [{ saved: false, cancelled: true }, 0],
    ]) {
      let told = 0;
      await runDownload({
        button: button(),
        generate: async () => ({ pdfBlob }),
        save: async () => saveResult,
        fileName: () => "scan_high.pdf",
        reportFailure: () => assert.fail("no failure"),
        afterSave: () => (told += 1),
        later: () => {},
      });
      assert.equal(told, toasts);
    }
  });
});
