import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  clearDocumentState,
  createDocumentState,
  ensurePageLists,
  setDecryptedPdfDataValue,
  setOriginalDocxExportSourcePdfData,
  updateDocxExportSourcePdfData,
} from "../../editor/model/document_state.js";
import { generateId } from "../../editor/model/ids.js";
import { clonePdfByteArray, looksLikePdfData } from "../../editor/model/pdf_bytes.js";

/** @param {number} size @returns {Uint8Array} "%PDF-" followed by filler up to size */
function pdfBytes(size) {
  const bytes = new Uint8Array(size).fill(0x20);
  bytes.set([0x25, 0x50, 0x44, 0x46, 0x2d]);
  return bytes;
}

describe("PDF bytes", () => {
  it("recognises exactly the %PDF- signature", () => {
    assert.equal(looksLikePdfData(new TextEncoder().encode("%PDF-1.7\n")), true);
    assert.equal(looksLikePdfData(new TextEncoder().encode("%PDF-")), true);
    for (const text of ["%PDF", "%pdf-1.7", " %PDF-1.7", "%PDF1.7", ""]) {
      assert.equal(looksLikePdfData(new TextEncoder().encode(text)), false, JSON.stringify(text));
    }
    assert.equal(looksLikePdfData(null), false);
  });

  it("clones every kind of byte source into a new array and refuses anything else", () => {
    const buffer = new Uint8Array([9, 1, 2, 3, 9]).buffer;
    const sources = [new Uint8Array(buffer, 1, 3), new DataView(buffer, 1, 3), new Uint8Array([1, 2, 3])];
    for (const source of sources) {
      const copy = clonePdfByteArray(source);
      assert.deepEqual([...copy], [1, 2, 3]);
      assert.notEqual(copy.buffer, buffer);
    }
    assert.deepEqual([...clonePdfByteArray(buffer)], [9, 1, 2, 3, 9]);
    assert.equal(clonePdfByteArray([1, 2, 3]), null);
    assert.equal(clonePdfByteArray("%PDF-"), null);
  });
});

describe("Word-export snapshots", () => {
  it("refuses non-PDF bytes", () => {
    const state = createDocumentState();
    assert.equal(updateDocxExportSourcePdfData(state, new Uint8Array(2000)), false);
    assert.equal(setOriginalDocxExportSourcePdfData(state, new Uint8Array(2000)), false);
    assert.equal(state.docxExportSourcePdfData, null);
  });

  it("keeps a real snapshot against a short result unless forced", () => {
    const state = createDocumentState();
    assert.equal(updateDocxExportSourcePdfData(state, pdfBytes(999)), true, "nothing to protect yet");
    assert.equal(updateDocxExportSourcePdfData(state, pdfBytes(1000)), true);
    assert.equal(updateDocxExportSourcePdfData(state, pdfBytes(999)), false);
    assert.equal(state.docxExportSourcePdfData.length, 1000);
    assert.equal(updateDocxExportSourcePdfData(state, pdfBytes(999), { force: true }), true);
    assert.equal(state.docxExportSourcePdfData.length, 999);
  });

  it("takes the original snapshot only of PDFs of at least 1000 bytes", () => {
    const state = createDocumentState();
    assert.equal(setOriginalDocxExportSourcePdfData(state, pdfBytes(999)), false);
    assert.equal(setOriginalDocxExportSourcePdfData(state, pdfBytes(1000)), true);
    assert.equal(state.originalDocxExportSourcePdfData.length, 1000);
  });

  it("stores a private copy of the working bytes and offers it to the snapshot", () => {
    const state = createDocumentState();
    const incoming = pdfBytes(1500);
    setDecryptedPdfDataValue(state, incoming);
    incoming[0] = 0;
    assert.equal(state.decryptedPdfData[0], 0x25);
    assert.notEqual(state.docxExportSourcePdfData, state.decryptedPdfData);
    assert.equal(state.docxExportSourcePdfData.length, 1500);

    setDecryptedPdfDataValue(state, pdfBytes(10));
    assert.equal(state.docxExportSourcePdfData.length, 1500, "short bytes do not replace the snapshot");
    setDecryptedPdfDataValue(state, pdfBytes(10), { forceDocxSource: true });
    assert.equal(state.docxExportSourcePdfData.length, 10);
    setDecryptedPdfDataValue(state, pdfBytes(2000), { refreshDocxSource: false });
    assert.equal(state.docxExportSourcePdfData.length, 10);
    assert.equal(state.decryptedPdfData.length, 2000);
  });
});

describe("document state", () => {
  it("empties every map in place on reset, keeping page-number settings", () => {
    const state = createDocumentState();
    const annotations = state.maps.annotations;
    ensurePageLists(state, 3);
    state.maps.pageRotations[3] = 90;
    state.maps.ocrTextBlocks[3] = [{}];
    state.pageNumberSettings.enabled = true;
    state.watermarkSettings.text = "DRAFT";
    state.hasUnsavedChanges = true;
    state.currentPageNum = 3;
    clearDocumentState(state);
    assert.equal(state.maps.annotations, annotations);
    for (const map of Object.values(state.maps)) assert.deepEqual(map, {});
    assert.equal(state.pageNumberSettings.enabled, true);
    assert.equal(state.watermarkSettings.text, "");
    assert.equal(state.hasUnsavedChanges, false);
    assert.equal(state.currentPageNum, 1);
  });

  it("numbers ids with one session counter", () => {
    const first = Number(generateId().slice("element_".length));
    assert.equal(generateId(), `element_${first + 1}`);
  });
});
