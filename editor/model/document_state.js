/**
 * The state of the one open document: working bytes, library handles, per-page element maps and the
 * document-wide settings. Pages are keyed by their original page number everywhere.
 */
import { clonePdfByteArray, looksLikePdfData } from "./pdf_bytes.js";

/** Below this size a new Word-export snapshot may not replace a real one (a truncated save). */
export const MIN_DOCX_SNAPSHOT_BYTES = 1000;

/** Element kinds that every loaded or inserted page gets an empty list for. */
export const ALWAYS_LISTED_KINDS = ["annotations", "inputBoxes", "signatures", "images", "blackBoxes"];

/** Every per-page map, in the order a deleted page is cleaned from them. */
export const PAGE_MAP_NAMES = [
  ...ALWAYS_LISTED_KINDS,
  "whitedOutSpans",
  "highlights",
  "tables",
  "drawings",
  "shapes",
  "comments",
  "linkAnnotations",
  "ocrTextBlocks",
  "cropSettings",
  "pageRotations",
];

/** @returns {{enabled: boolean, text: string, fontSize: number, color: string, opacity: number, rotation: number}} */
export function defaultWatermarkSettings() {
  return { enabled: false, text: "", fontSize: 48, color: "#888888", opacity: 0.3, rotation: -45 };
}

/** @returns {{enabled: boolean, format: string, position: string, fontSize: number, startNumber: number}} */
export function defaultPageNumberSettings() {
  return { enabled: false, format: "{n}", position: "bottom-center", fontSize: 12, startNumber: 1 };
}

/**
 * @typedef {object} DocumentState
 * @property {Uint8Array | null} decryptedPdfData
 * @property {object | null} currentPdf the PDF.js document
 * @property {object | null} pdfDoc the object-model handle (kept by the core; null in the editor)
 * @property {Uint8Array | null} docxExportSourcePdfData
 * @property {Uint8Array | null} originalDocxExportSourcePdfData
 * @property {string | null} originalPDFFilename
 * @property {boolean} hasUnsavedChanges
 * @property {number} currentPageNum
 * @property {number} currentZoom
 * @property {boolean} pagesLoading true while loadPdf is still adding pages
 * @property {Record<string, Record<number, any>>} maps per-page maps by name
 * @property {ReturnType<typeof defaultWatermarkSettings>} watermarkSettings
 * @property {ReturnType<typeof defaultPageNumberSettings>} pageNumberSettings
 * @property {object | null} storedMetadata
 * @property {Record<string, unknown>} formFields
 * @property {boolean} isPasswordProtected exports are encrypted with `protectionPassword`
 * @property {string} protectionPassword the "Password Protection" dialog's password
 * @property {{level: string, beforeBytes: number, afterBytes: number, keptOriginal: boolean} | null}
 *   lastCompressionSummary the outcome of the last export's compression (null when it did not compress)
 */

/** @returns {DocumentState} the Empty state */
export function createDocumentState() {
  return {
    decryptedPdfData: null,
    currentPdf: null,
    pdfDoc: null,
    docxExportSourcePdfData: null,
    originalDocxExportSourcePdfData: null,
    originalPDFFilename: null,
    hasUnsavedChanges: false,
    currentPageNum: 1,
    currentZoom: 1,
    pagesLoading: false,
    maps: Object.fromEntries(PAGE_MAP_NAMES.map((name) => [name, {}])),
    watermarkSettings: defaultWatermarkSettings(),
    pageNumberSettings: defaultPageNumberSettings(),
    storedMetadata: null,
    formFields: {},
    isPasswordProtected: false,
    protectionPassword: "",
    lastCompressionSummary: null,
  };
}

/**
 * Offers bytes as the Word-export snapshot. Refuses non-PDF bytes and, unless forced, a short result
 * that would replace a real document.
 * @param {DocumentState} state
 * @param {Uint8Array} bytes
 * @param {{force?: boolean}} [options]
 * @returns {boolean} whether the snapshot was taken
 */
export function updateDocxExportSourcePdfData(state, bytes, { force = false } = {}) {
  if (!looksLikePdfData(bytes)) return false;
  const existing = state.docxExportSourcePdfData;
  const wouldShrinkToStub =
    bytes.length < MIN_DOCX_SNAPSHOT_BYTES && existing !== null && existing.length >= MIN_DOCX_SNAPSHOT_BYTES;
  if (!force && wouldShrinkToStub) return false;
  state.docxExportSourcePdfData = bytes.slice();
  return true;
}

/**
 * @param {DocumentState} state
 * @param {Uint8Array} bytes
 * @returns {boolean} whether the immutable snapshot was taken
 */
export function setOriginalDocxExportSourcePdfData(state, bytes) {
  if (!looksLikePdfData(bytes) || bytes.length < MIN_DOCX_SNAPSHOT_BYTES) return false;
  state.originalDocxExportSourcePdfData = bytes.slice();
  return true;
}

/**
 * Stores a copy of the bytes as the working document.
 * @param {DocumentState} state
 * @param {unknown} bytes
 * @param {{refreshDocxSource?: boolean, forceDocxSource?: boolean}} [options]
 * @returns {Uint8Array | null} the stored copy
 */
export function setDecryptedPdfDataValue(state, bytes, { refreshDocxSource = true, forceDocxSource = false } = {}) {
  const copy = clonePdfByteArray(bytes);
  state.decryptedPdfData = copy;
  if (refreshDocxSource && copy !== null && copy.length > 0) {
    updateDocxExportSourcePdfData(state, copy, { force: forceDocxSource });
  }
  return copy;
}

/**
 * Gives a page the empty lists every loaded page has.
 * @param {DocumentState} state
 * @param {number} originalPage
 */
export function ensurePageLists(state, originalPage) {
  for (const name of ALWAYS_LISTED_KINDS) state.maps[name][originalPage] ??= [];
}

/**
 * Returns the state to Empty. The id counter, page-number settings and stored metadata survive.
 * @param {DocumentState} state
 */
export function clearDocumentState(state) {
  state.currentPdf = null;
  state.pdfDoc = null;
  for (const name of PAGE_MAP_NAMES) {
    const map = state.maps[name];
    for (const key of Object.keys(map)) delete map[key];
  }
  state.decryptedPdfData = null;
  state.docxExportSourcePdfData = null;
  state.originalDocxExportSourcePdfData = null;
  state.currentPageNum = 1;
  state.watermarkSettings = defaultWatermarkSettings();
  state.hasUnsavedChanges = false;
  state.formFields = {};
  state.isPasswordProtected = false;
  state.protectionPassword = "";
}
