/**
 * Compression as the editor sees it: the download menu's levels, the sentence shown after a
 * compressed download, and the choice of baseline. The core compresses; the editor only decides
 * whether the untouched original's bytes may stand in for a re-saved copy (re-saving an unchanged
 * document through the object model often makes it larger) and tells the user the outcome.
 */
import { PAGE_MAP_NAMES } from "../model/document_state.js";
import { clonePdfByteArray, looksLikePdfData } from "../model/pdf_bytes.js";

/**
 * @typedef {"none" | "low" | "medium" | "high" | "max"} CompressionLevel
 * @typedef {{value: CompressionLevel, title: string, description: string, badge: string}} CompressionOption
 */

/** @type {readonly CompressionOption[]} the download menu's options, in menu order */
export const COMPRESSION_OPTIONS = Object.freeze([
  { value: "none", title: "Original Quality", description: "No compression • Largest file size", badge: "Original" },
  {
    value: "low",
    title: "Light",
    description: "Lossless clean-up • Never larger than the original",
    badge: "Recommended",
  },
  { value: "medium", title: "Medium", description: "Recompresses large images • Good quality", badge: "Balanced" },
  { value: "high", title: "High", description: "Smaller images • Best for sharing", badge: "Small" },
  {
    value: "max",
    title: "Maximum",
    description: "Lowest image quality • Same as High for text-only PDFs",
    badge: "Smallest",
  },
]);

/**
 * The level an export sends: nothing chosen is "none", an unknown value the strongest level.
 * @param {unknown} value
 * @returns {CompressionLevel}
 */
export function normalizeCompressionLevel(value) {
  if (value === undefined || value === null || value === "") return "none";
  return COMPRESSION_OPTIONS.find((option) => option.value === value)?.value ?? "max";
}

/**
 * @param {string} value a menu value
 * @returns {string} the Download button's caption once that option is picked
 */
export function downloadCaption(value) {
  const option = COMPRESSION_OPTIONS.find((candidate) => candidate.value === value);
  return option ? `Download (${option.title})` : "Download";
}

const KIB = 1024;
const MIB = 1024 * 1024;

/**
 * @param {number} bytes
 * @returns {string} "1.50 MB" from 1 MiB up, otherwise whole kilobytes, never under "1 KB"
 */
export function formatCompressionSize(bytes) {
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(2)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}

/**
 * @typedef {object} CompressionSummary the outcome of the last export's compression
 * @property {string} level
 * @property {number} beforeBytes the baseline's size
 * @property {number} afterBytes the kept document's size
 * @property {boolean} keptOriginal whether the baseline was kept
 */

/** A result that keeps at least this share of the baseline's size counts as no real saving. */
const WELL_OPTIMIZED_SHARE = 0.99;

/**
 * @param {CompressionSummary | null | undefined} summary
 * @returns {string | null} the sentence shown after the download, null without a summary
 */
export function describeLastCompression(summary) {
  if (!summary) return null;
  const { beforeBytes, afterBytes, keptOriginal } = summary;
  if (keptOriginal || afterBytes >= beforeBytes * WELL_OPTIMIZED_SHARE) {
    if (!keptOriginal && afterBytes < beforeBytes) {
      return `This PDF is already well optimized; compression saved under 1% (${formatCompressionSize(afterBytes)}).`;
    }
    return `This PDF is already well optimized, so it was kept at ${formatCompressionSize(beforeBytes)} instead of getting bigger.`;
  }
  const saved = Math.round((1 - afterBytes / beforeBytes) * 100);
  return `Compressed ${formatCompressionSize(beforeBytes)} to ${formatCompressionSize(afterBytes)} (${saved}% smaller).`;
}

/** Every per-page map but the user rotations (checked by angle): any entry changes the output. */
const EDITING_PAGE_MAPS = PAGE_MAP_NAMES.filter((name) => name !== "pageRotations");

/** @param {unknown} entry @returns {boolean} */
function entryHasContent(entry) {
  if (entry === null || entry === undefined) return false;
  if (Array.isArray(entry)) return entry.length > 0;
  if (typeof entry === "object") return Object.keys(entry).length > 0;
  return Boolean(entry);
}

/** @param {Record<number, unknown> | undefined} map @returns {boolean} */
function mapHasContent(map) {
  return Object.values(map ?? {}).some(entryHasContent);
}

/** @param {Record<number, number> | undefined} rotations @returns {boolean} */
function hasUserRotation(rotations) {
  return Object.values(rotations ?? {}).some((degrees) => Number(degrees) % 360 !== 0);
}

/**
 * @param {number[]} displayOrder original page numbers in display order
 * @param {number} pageCount
 * @returns {boolean} true for exactly 1, 2, ..., pageCount
 */
function isIdentityOrder(displayOrder, pageCount) {
  return displayOrder.length === pageCount && displayOrder.every((page, index) => page === index + 1);
}

/**
 * @typedef {object} UneditedSourceState what the check reads from the document state
 * @property {Uint8Array | null} decryptedPdfData
 * @property {{numPages: number, annotationStorage?: {size: number}, getData: () => Promise<Uint8Array>} | null} currentPdf
 * @property {boolean} hasUnsavedChanges
 * @property {Record<string, Record<number, unknown>>} maps
 * @property {{enabled?: boolean} | null} [watermarkSettings]
 * @property {{enabled?: boolean} | null} [pageNumberSettings]
 * @property {object | null} [storedMetadata]
 * @property {Record<string, unknown>} [formFields] values imported from a values file
 * @property {unknown[]} [pendingPiiRedactions]
 * @property {unknown[]} [pendingPiiAnnotationRedactions]
 */

/**
 * @param {UneditedSourceState} state
 * @param {number[]} displayOrder
 * @returns {boolean} whether nothing in the editor changes the document
 */
function isUnedited(state, displayOrder) {
  const pdf = state.currentPdf;
  return (
    pdf !== null &&
    !state.hasUnsavedChanges &&
    !EDITING_PAGE_MAPS.some((name) => mapHasContent(state.maps[name])) &&
    !hasUserRotation(state.maps.pageRotations) &&
    !(state.pendingPiiRedactions?.length > 0) &&
    !(state.pendingPiiAnnotationRedactions?.length > 0) &&
    !state.watermarkSettings?.enabled &&
    !state.pageNumberSettings?.enabled &&
    (state.storedMetadata ?? null) === null &&
    Object.keys(state.formFields ?? {}).length === 0 &&
    !((pdf.annotationStorage?.size ?? 0) > 0) &&
    isIdentityOrder(displayOrder, pdf.numPages)
  );
}

/**
 * A copy of the working document's bytes when they can serve as the compression baseline as they
 * are: nothing was changed in the editor (no unsaved changes, no element, crop, edited text or
 * recognised text on any page, no user rotation, no queued sensitive-data redaction, no watermark,
 * no page numbers, no edited document information, no typed or imported form value, pages in their
 * own order) and no flattening was asked for.
 * @param {UneditedSourceState} state
 * @param {{flatten?: boolean, displayOrder: number[]}} options displayOrder: the original page
 *   numbers of the page views, in display order
 * @returns {Promise<Uint8Array | null>} null when the document has to be generated
 */
export async function getUneditedSourcePdfBytes(state, { flatten = false, displayOrder }) {
  if (flatten || !isUnedited(state, displayOrder)) return null;
  const working = state.decryptedPdfData ?? (await state.currentPdf?.getData());
  const bytes = clonePdfByteArray(working);
  return looksLikePdfData(bytes) ? bytes : null;
}
