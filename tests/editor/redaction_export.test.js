import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";

import { buildExportRequest, checkRedactedPagesLoaded, generatePDF } from "../../editor/export/generate_pdf.js";
import { createDocumentState } from "../../editor/model/document_state.js";
import { callCore, decodeEnvelope, encodeEnvelope } from "../../editor/platform/core_client.js";
import { ENGINE_REPORTS_GLOBAL } from "../../editor/platform/engine_reports.js";

const box = { id: "blackBox-1", x: 10, y: 20, width: 200, height: 50, rotation: 0 };

/** @param {number} originalPage @param {boolean} [isBlank] */
function view(originalPage, isBlank = false) {
  return { originalPage, isBlank, baseWidth: 816, baseHeight: 1056, rotation: 0 };
}

/** A core that answers op `export` with `reply` and records the calls. */
function fakeCore(reply) {
  const calls = [];
  const fetch = async (url, init) => {
    calls.push({ op: url.slice(url.lastIndexOf("/") + 1), request: decodeEnvelope(init.body) });
    return new Response(encodeEnvelope(reply));
  };
  return { calls, callCore: (op, args) => callCore(op, args, { fetch }) };
}

function stateWithBoxes(boxes) {
  const state = createDocumentState();
  state.currentPdf = { saveDocument: async () => new Uint8Array([0x25, 0x50, 0x44, 0x46]) };
  Object.assign(state.maps.blackBoxes, boxes);
  return state;
}

afterEach(() => {
  delete globalThis[ENGINE_REPORTS_GLOBAL];
});

describe("redaction boxes at export", () => {
  const notLoaded = (page) => `Redaction failed: page ${page} is not loaded. Please try again.`;
  const cases = [
    { name: "a page found by its original number", boxes: { 3: [box] }, views: [view(3), view(1)], error: null },
    { name: "a page found by its display position", boxes: { 2: [box] }, views: [view(5), view(4)], error: null },
    { name: "a page with no view at all", boxes: { 3: [box] }, views: [view(1), view(2)], error: notLoaded(3) },
    { name: "no views in the document", boxes: { 1: [box] }, views: [], error: notLoaded(1) },
    {
      name: "the first unloaded page is named",
      boxes: { 1: [box], 4: [box], 6: [box] },
      views: [view(1)],
      error: notLoaded(4),
    },
    { name: "a page whose list is empty", boxes: { 7: [] }, views: [view(1)], error: null },
    { name: "a blank page has its view", boxes: { 2: [box] }, views: [view(1), view(2, true)], error: null },
  ];
  for (const { name, boxes, views, error } of cases) {
    it(name, () => {
      const state = stateWithBoxes(boxes);
      if (error) {
        assert.throws(() => checkRedactedPagesLoaded(state.maps.blackBoxes, views), { message: error });
        assert.throws(() => buildExportRequest(state, views), { message: error });
      } else {
        assert.doesNotThrow(() => checkRedactedPagesLoaded(state.maps.blackBoxes, views));
        const request = buildExportRequest(state, views);
        for (const [page, list] of Object.entries(boxes)) assert.deepEqual(request.elements.blackBoxes[page], list);
      }
    });
  }

  it("generatePDF refuses an unloaded page before the core is asked", async () => {
    const core = fakeCore({ ok: true, pdf: new Uint8Array([1]), warnings: [], reports: [] });
    const state = stateWithBoxes({ 2: [box] });
    await assert.rejects(generatePDF({}, { state, pageViews: () => [view(1)], callCore: core.callCore }), {
      message: notLoaded(2),
    });
    assert.equal(core.calls.length, 0);
  });

  it("generatePDF keeps the engine reports of the export's reply", async () => {
    const report = { source: "redaction-worker", operation: "rectRedact", status: "ok", rectangleCount: 1 };
    const core = fakeCore({ ok: true, pdf: new Uint8Array([0x25]), warnings: [], reports: [report] });
    const state = stateWithBoxes({ 1: [box] });
    const { pdfBlob } = await generatePDF({}, { state, pageViews: () => [view(1)], callCore: core.callCore });
    assert.equal(pdfBlob.type, "application/pdf");
    assert.deepEqual(core.calls[0].request.elements.blackBoxes[1], [box]);
    const stored = globalThis[ENGINE_REPORTS_GLOBAL];
    assert.equal(stored.length, 1);
    assert.deepEqual({ ...stored[0], recordedAt: undefined }, { ...report, recordedAt: undefined });
  });

  it("generatePDF keeps the report of a refused redaction and fails with the core's sentence", async () => {
    const sentence = "Redaction Worker Error: XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.";
    const report = { operation: "rectRedact", status: "error", error: sentence.slice(24), outputBytes: 0 };
    const core = fakeCore({ ok: false, error: sentence, reports: [report] });
    const state = stateWithBoxes({ 1: [box] });
    await assert.rejects(generatePDF({}, { state, pageViews: () => [view(1)], callCore: core.callCore }), (error) => {
      assert.equal(error.message, sentence);
      assert.deepEqual(error.details, { reports: [report] });
      return true;
    });
    assert.equal(globalThis[ENGINE_REPORTS_GLOBAL][0].status, "error");
  });
});
