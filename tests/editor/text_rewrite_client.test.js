import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { requestTextRewrite } from "../../editor/engine/text_rewrite_client.js";
import { callCore } from "../../editor/platform/core_client.js";
import {
  ENGINE_REPORTS_GLOBAL,
  ENGINE_REPORT_LOG_TAG,
  MAX_ENGINE_REPORTS,
  storeEngineReport,
} from "../../editor/platform/engine_reports.js";
import { startCorvexServe } from "../fixtures/corvex_serve.mjs";
import { inspectPdf, textPdf } from "../fixtures/make_pdf.mjs";

const CORVEX = process.env.CORVEX_BINARY;

/** A place for reports and log lines instead of the page's. */
function reportSink() {
  const target = {};
  const logged = [];
  return {
    target,
    logged,
    store: (report) => storeEngineReport(report, { target, log: (...line) => logged.push(line) }),
  };
}

describe("storeEngineReport", () => {
  it("keeps the last 100 reports, each with the time it was recorded, and logs each with its tag", () => {
    const { target, logged } = reportSink();
    const now = () => new Date("2026-12-14T08:00:00.000Z");
    for (let index = 1; index <= MAX_ENGINE_REPORTS + 5; index += 1) {
      storeEngineReport({ operation: "textRewrite", index }, { target, log: (...line) => logged.push(line), now });
    }
    const kept = target[ENGINE_REPORTS_GLOBAL];
    assert.equal(kept.length, MAX_ENGINE_REPORTS);
    assert.deepEqual([kept[0].index, kept.at(-1).index], [6, MAX_ENGINE_REPORTS + 5], "the oldest go first");
    assert.equal(kept[0].recordedAt, "2026-12-14T08:00:00.000Z");
    assert.equal(logged.length, MAX_ENGINE_REPORTS + 5);
    assert.equal(logged[0][0], ENGINE_REPORT_LOG_TAG);
    assert.equal(logged[0][0], "[PDF-ENGINE-REPORT]");
    assert.equal(logged.at(-1)[1], kept.at(-1));
  });

  it("stores a copy and ignores what is not a record", () => {
    const { target, logged, store } = reportSink();
    const report = { operation: "compress", status: "ok" };
    const stored = store(report);
    assert.equal(report.recordedAt, undefined, "the caller's record is left as it was");
    assert.equal(stored.operation, "compress");
    for (const value of [null, undefined, "text", 42, [report]]) assert.equal(store(value), null);
    assert.equal(target[ENGINE_REPORTS_GLOBAL].length, 1);
    assert.equal(logged.length, 1);
  });
});

describe(
  "requestTextRewrite against the core service",
  { skip: !CORVEX && "CORVEX_BINARY names no corvex program" },
  () => {
    let server;
    let folder;

    before(async () => {
      server = await startCorvexServe(CORVEX);
      folder = await mkdtemp(path.join(tmpdir(), "corvex-text-rewrite-client-"));
    });

    after(async () => {
      server?.child.kill("SIGTERM");
      if (folder) await rm(folder, { recursive: true, force: true });
    });

    const core = (op, args) => callCore(op, args, { base: server.base });

    /** What other readers see in the bytes: qpdf's check and pdftotext per page. */
    async function inspect(bytes) {
      const file = path.join(folder, `out-${Math.random().toString(36).slice(2)}.pdf`);
      await writeFile(file, bytes);
      return inspectPdf(file);
    }

    it("changes the named occurrence, returns the result record and stores an ok report", async () => {
      const pdf = new Uint8Array(textPdf(["Total due", "Total paid"]));
      const original = pdf.slice();
      const sink = reportSink();
      const result = await requestTextRewrite(
        {
          pdfData: pdf,
          textsToRedact: ["total", 7],
          replacementTexts: ["Sum", "x"],
          nthOccurrences: ["2", ""],
          engineMode: "legacy",
        },
        { callCore: core, storeReport: sink.store },
      );

      assert.equal(result.requestedMode, "next");
      assert.equal(result.engineUsed, "zid-oroz-text-rewrite");
      assert.deepEqual(result.warnings, []);
      const written = await inspect(result.bytes);
      assert.ok(written.checked, written.checkOutput);
      assert.deepEqual(written.texts, ["Total due", "Sum paid"]);
      assert.deepEqual(pdf, original, "the caller's bytes are not handed over");

      const [report] = sink.target[ENGINE_REPORTS_GLOBAL];
      assert.equal(report.status, "ok");
      assert.equal(report.source, "staging-pdf-worker");
      assert.equal(report.operation, "textRewrite");
      assert.equal(report.engineUsed, "zid-oroz-text-rewrite");
      assert.deepEqual([report.textCount, report.replacementCount], [2, 2]);
      assert.deepEqual([report.inputBytes, report.outputBytes], [pdf.length, result.bytes.length]);
      assert.match(report.recordedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    });

    it("a precise target changes the copy the editor's item drew", async () => {
      const pdf = textPdf(["Total", "Total"]);
      // The editor's text content of each page: one item where Helvetica 28 draws "Total".
      const page = {
        items: [
          {
            str: "Total",
            transform: [28, 0, 0, 28, 72, 672],
            width: 62.2,
            height: 28,
            fontName: "g_d0_f1",
            dir: "ltr",
          },
        ],
        styles: { g_d0_f1: { fontFamily: "sans-serif", ascent: 0.7 } },
      };
      const result = await requestTextRewrite(
        {
          pdfData: pdf.buffer.slice(pdf.byteOffset, pdf.byteOffset + pdf.byteLength),
          textsToRedact: ["Total"],
          replacementTexts: [""],
          nthOccurrences: ["1"],
          targets: [{ page: 2, itemIndex: 0 }],
          textItems: [page, page],
        },
        { callCore: core, storeReport: reportSink().store },
      );
      assert.deepEqual((await inspect(result.bytes)).texts, ["Total", ""]);
    });

    const refusals = [
      {
        name: "the engine's",
        request: { textsToRedact: ["total"], replacementTexts: [""], nthOccurrences: ["5"] },
        sentence: 'Match "total" occurrence 5 could not be located in text zid-oroz can rewrite; nothing was changed.',
      },
      {
        name: "a bad field's",
        request: { textsToRedact: ["total", "due"], replacementTexts: [""] },
        sentence: "Invalid rewrite request: textsToRedact and replacementTexts must have the same length.",
      },
    ];
    for (const { name, request, sentence } of refusals) {
      it(`${name} refusal rejects with its sentence and stores the core's error report`, async () => {
        const pdf = textPdf(["Total due"]);
        const sink = reportSink();
        await assert.rejects(
          requestTextRewrite({ pdfData: pdf, ...request }, { callCore: core, storeReport: sink.store }),
          { message: sentence },
        );
        const [report] = sink.target[ENGINE_REPORTS_GLOBAL];
        assert.equal(report.status, "error");
        assert.equal(report.error, sentence);
        assert.equal(report.outputBytes, 0);
        assert.equal(report.inputBytes, pdf.length);
        assert.equal(report.textCount, request.textsToRedact.length);
        assert.equal(report.operation, "textRewrite");
        assert.equal(typeof report.durationMs, "number");
      });
    }
  },
);
