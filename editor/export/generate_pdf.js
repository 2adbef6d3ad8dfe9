/**
 * generatePDF: gathers the document state into an export request and lets the core compose the
 * output (op `export`, request format in core/export/README.md). The input bytes are PDF.js's save
 * of the working document, which writes the values typed into the document's own form fields.
 * Besides the records, the core needs what only the live page knows: the views' sizes, the zoom,
 * and where the displayed text boxes and table cells broke their lines. The caller hands in the
 * readers of the page (ExportContext), so this module gathers a request and never reads the page.
 */
import { CSS_UNITS } from "../model/page_geometry.js";
import { dataUrlToBytes } from "../platform/base64.js";
import { runCoreJob } from "../platform/core_jobs.js";
import { storeEngineReport } from "../platform/engine_reports.js";
import { getUneditedSourcePdfBytes, normalizeCompressionLevel } from "./compression.js";

/** The per-page element maps the export reads, by their state names. */
export const EXPORTED_ELEMENT_MAPS = [
  "annotations",
  "inputBoxes",
  "signatures",
  "images",
  "drawings",
  "highlights",
  "tables",
  "shapes",
  "comments",
  "linkAnnotations",
  "blackBoxes",
  "ocrTextBlocks",
  "whitedOutSpans",
];

/**
 * @typedef {object} PageViewRecord what the export reads from one page view
 * @property {number} originalPage
 * @property {boolean} isBlank a page added during the session, not part of the rendered document
 * @property {number} baseWidth displayed width at zoom 1, in base units (after rotation)
 * @property {number} baseHeight
 * @property {number} rotation total rotation the view is displayed at
 */

/**
 * @typedef {{lines: string[], lineHeight: number}} MeasuredLines visual lines; line height in screen pixels
 * @typedef {{width: number, height: number, text: string} & MeasuredLines} MeasuredCell a displayed
 *   table cell: its size in screen pixels and its lines
 * @typedef {object} ViewMeasurements what the live views report (null when a view is missing)
 * @property {(record: any) => (MeasuredLines & {text: string}) | null} textBox the text box's view:
 *   its current text and its visual lines
 * @property {(record: any) => (MeasuredCell | null)[][] | null} tableCells the table's displayed cells
 */

/** @type {ViewMeasurements} */
const NO_MEASUREMENTS = { textBox: () => null, tableCells: () => null };

/**
 * The unrotated size in points of a blank page's view.
 * @param {PageViewRecord} page
 * @returns {{width: number, height: number}}
 */
function blankPageSize(page) {
  const width = page.baseWidth / CSS_UNITS;
  const height = page.baseHeight / CSS_UNITS;
  return page.rotation % 180 === 0 ? { width, height } : { width: height, height: width };
}

/**
 * A JSON-ready copy of a record: live views, functions and undefined members are left out.
 * @param {unknown} value
 * @returns {unknown}
 */
function plainCopy(value) {
  if (Array.isArray(value)) return value.map(plainCopy);
  if (value === null || typeof value !== "object") return value;
  if (typeof Node !== "undefined" && value instanceof Node) return undefined;
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value;
  const copy = {};
  for (const [key, member] of Object.entries(value)) {
    if (typeof member === "function" || member === undefined) continue;
    const copied = plainCopy(member);
    if (copied !== undefined) copy[key] = copied;
  }
  return copy;
}

/**
 * Picture bytes travel raw as envelope blobs; the format is then stated, since the core can no
 * longer read it from the data URL.
 * @param {Record<string, any>} record a copy
 * @param {boolean} signature signatures are always PNG
 */
function pictureAsBlob(record, signature) {
  const decoded = dataUrlToBytes(record.data);
  if (!decoded) return record;
  if (!signature) record.format ??= decoded.mediaType === "image/jpeg" ? "jpeg" : "png";
  record.data = decoded.bytes;
  return record;
}

/**
 * @param {MeasuredLines | null | undefined} measured
 * @param {number} zoom
 * @returns {{lines: string[], lineHeight: number} | null} line height in base units
 */
function visualLines(measured, zoom) {
  if (!measured || measured.lines.length === 0) return null;
  return { lines: [...measured.lines], lineHeight: measured.lineHeight / zoom };
}

/**
 * @param {Record<string, any>} record a copy
 * @param {any} original the state's record, which knows its view
 * @param {ViewMeasurements} measure
 * @param {number} zoom
 */
function withTextBoxLines(record, original, measure, zoom) {
  const view = measure.textBox(original);
  // Lines of a view that shows another text (an edit not yet written back) would be wrong.
  const lines = view && view.text === record.text ? visualLines(view, zoom) : null;
  if (lines) record.visualLines = lines;
  return record;
}

/**
 * @param {Record<string, any>} record a copy
 * @param {any} original
 * @param {ViewMeasurements} measure
 * @param {number} zoom
 */
function withCellLines(record, original, measure, zoom) {
  const cells = measure.tableCells(original);
  if (!cells || !Array.isArray(record.cells)) return record;
  record.cells.forEach((row, rowIndex) => {
    if (!Array.isArray(row)) return;
    row.forEach((cell, colIndex) => {
      const lines = visualLines(cells[rowIndex]?.[colIndex], zoom);
      if (lines && cell && typeof cell === "object") cell.visualLines = lines;
    });
  });
  return record;
}

/**
 * Writes the displayed size of every table cell back into its record (display size ÷ zoom), so
 * cells that grew while typing are written at the size they are shown at.
 * @param {Record<number, any[]>} tables the `tables` map
 * @param {ViewMeasurements} measure
 * @param {number} zoom
 */
export function refreshTableCellSizes(tables, measure, zoom) {
  for (const list of Object.values(tables ?? {})) {
    for (const table of list ?? []) {
      const cells = measure.tableCells(table);
      if (!cells || !Array.isArray(table.cells)) continue;
      table.cells.forEach((row, rowIndex) =>
        row?.forEach((cell, colIndex) => {
          const shown = cells[rowIndex]?.[colIndex];
          if (!shown || !cell || !(shown.width > 0 && shown.height > 0)) return;
          cell.width = shown.width / zoom;
          cell.height = shown.height / zoom;
        }),
      );
    }
  }
}

/**
 * One element map as the request carries it.
 * @param {string} name
 * @param {Record<number, any[]>} map
 * @param {ViewMeasurements} measure
 * @param {number} zoom
 */
function exportedMap(name, map, measure, zoom) {
  const result = {};
  for (const [page, records] of Object.entries(map ?? {})) {
    if (!Array.isArray(records)) continue;
    result[page] = records.map((original) => {
      const record = /** @type {Record<string, any>} */ (plainCopy(original));
      if (name === "annotations") return withTextBoxLines(record, original, measure, zoom);
      if (name === "tables") return withCellLines(record, original, measure, zoom);
      if (name === "images" || name === "signatures") return pictureAsBlob(record, name === "signatures");
      return record;
    });
  }
  return result;
}

/**
 * Refuses an export that would write a page with redaction boxes the editor cannot place: every
 * such page needs its view (found by original number, else by display position), so that no
 * covered content is exported by accident. Boxes on blank pages have nothing under them.
 * @param {Record<number, any[]> | undefined} blackBoxes
 * @param {PageViewRecord[]} pages in display order
 */
export function checkRedactedPagesLoaded(blackBoxes, pages) {
  for (const [key, boxes] of Object.entries(blackBoxes ?? {})) {
    if (!Array.isArray(boxes) || boxes.length === 0) continue;
    const page = Number(key);
    const view = pages.find((candidate) => candidate.originalPage === page) ?? pages[page - 1];
    if (!view) throw new Error(`Redaction failed: page ${page} is not loaded. Please try again.`);
  }
}

/**
 * The export request for the state and its page views (the working bytes not included).
 * @param {{maps: Record<string, Record<number, any>>, storedMetadata: object | null,
 *   watermarkSettings?: object, pageNumberSettings?: object, formFields?: Record<string, object>}} state
 * @param {PageViewRecord[]} pages in display order
 * @param {{zoom?: number, measure?: ViewMeasurements}} [live] what the page shows now
 * @returns {Record<string, any>}
 * @throws {Error} "Redaction failed: page {page} is not loaded. Please try again."
 */
export function buildExportRequest(state, pages, { zoom = 1, measure = NO_MEASUREMENTS } = {}) {
  checkRedactedPagesLoaded(state.maps.blackBoxes, pages);
  const currentZoom = zoom > 0 ? zoom : 1;
  const pageRotations = {};
  for (const [page, degrees] of Object.entries(state.maps.pageRotations ?? {})) {
    if (Number.isInteger(degrees) && degrees !== 0) pageRotations[page] = degrees;
  }
  const blankPageSizes = {};
  const pageViews = {};
  for (const page of pages) {
    if (!(page.baseWidth > 0 && page.baseHeight > 0)) continue;
    pageViews[page.originalPage] = { baseWidth: page.baseWidth, baseHeight: page.baseHeight };
    if (page.isBlank) blankPageSizes[page.originalPage] = blankPageSize(page);
  }
  const elements = Object.fromEntries(
    EXPORTED_ELEMENT_MAPS.map((name) => [name, exportedMap(name, state.maps[name], measure, currentZoom)]),
  );
  return {
    pageOrder: pages.map((page) => page.originalPage),
    pageRotations,
    blankPageSizes,
    storedMetadata: state.storedMetadata ?? null,
    pageViews,
    currentZoom,
    elements,
    cropSettings: plainCopy(state.maps.cropSettings ?? {}),
    formFields: plainCopy(state.formFields ?? {}),
    ...(state.watermarkSettings ? { watermarkSettings: plainCopy(state.watermarkSettings) } : {}),
    ...(state.pageNumberSettings ? { pageNumberSettings: plainCopy(state.pageNumberSettings) } : {}),
  };
}

/**
 * @typedef {object} ExportContext where generatePDF reads from and who composes
 * @property {import("./compression.js").UneditedSourceState & {currentZoom?: number,
 *   storedMetadata: object | null, lastCompressionSummary?: import("./compression.js").CompressionSummary | null,
 *   isPasswordProtected?: boolean, protectionPassword?: string}} state
 * @property {() => PageViewRecord[]} pageViews
 * @property {(op: string, args: object) => Promise<Record<string, any>>} callCore
 * @property {ViewMeasurements} [measure] the live views; none unless given
 * @property {() => Promise<import("../text/edit_records.js").TextEdits>} [textEdits] the document's
 *   own text to change (edited spans, queued sensitive-data redactions) and the text boxes' cut
 *   texts; none unless given
 * @property {(message: string) => void} [alert] tells the user a compression failed; the
 *   window's alert unless given (the desktop shows it as a message box)
 * @property {(pdf: Uint8Array, how: {callCore: ExportContext["callCore"], compressionLevel: string}) =>
 *   Promise<Record<string, any>>} [flattenXfa] raster-flattens a saved XFA document (its pages drawn
 *   by PDF.js, assembled by the core); the page's own unless given
 */

export const COMPRESSION_FAILED_PREFIX = "Failed to compress PDF: ";

/**
 * Stores the engine reports a reply or a failure carries.
 * @param {Record<string, any> | undefined} carrier
 */
function storeReports(carrier) {
  for (const report of carrier?.reports ?? []) storeEngineReport(report);
}

/**
 * Calls op `export`, directly or, when it compresses, as a background job that reports progress
 * and can be cancelled. The engine reports of its reply (also of a refused run) are stored.
 * @param {ExportContext} context
 * @param {Record<string, any>} args
 * @param {{background: boolean, onProgress?: (progress: {fraction: number, text: string}) => void,
 *   signal?: AbortSignal}} how
 * @returns {Promise<Record<string, any>>}
 */
async function callExport(context, args, { background, onProgress, signal }) {
  let reply;
  try {
    reply = background
      ? await runCoreJob("export", args, { callCore: context.callCore, onProgress, signal })
      : await context.callCore("export", args);
  } catch (error) {
    storeReports(error?.details);
    throw error;
  }
  storeReports(reply);
  return reply;
}

/**
 * The compression outcome of a reply, as the state keeps it.
 * @param {Record<string, any>} compression the reply's `compression`
 * @param {string} level the level asked for
 * @returns {import("./compression.js").CompressionSummary}
 */
function compressionSummary(compression, level) {
  return {
    level: typeof compression.level === "string" ? compression.level : level,
    beforeBytes: Number(compression.beforeBytes),
    afterBytes: Number(compression.afterBytes),
    keptOriginal: Boolean(compression.keptOriginal),
  };
}

/**
 * An XFA document asked to be flattened comes back saved but not flattened: its pages are drawn in
 * the page and made into an image-only document, compressed at the level asked for.
 * @param {ExportContext} context
 * @param {Uint8Array} pdf
 * @param {string} level
 * @returns {Promise<Record<string, any>>} a reply shaped like the export's
 */
async function rasterFlatten(context, pdf, level) {
  const flattenXfa = context.flattenXfa ?? (await import("../forms/xfa_flatten.js")).flattenXfaPdfInBrowser;
  let reply;
  try {
    reply = await flattenXfa(pdf, { callCore: context.callCore, compressionLevel: level });
  } catch (error) {
    storeReports(error?.details);
    throw error;
  }
  storeReports(reply);
  return reply;
}

/**
 * @typedef {object} ExportOptions
 * @property {boolean} [flatten] flatten form fields
 * @property {boolean} [skipPassword] write a plain file even when password protection is on
 * @property {string} [compressionLevel] the download menu's level; "none" (no compression) unless given
 * @property {(progress: {fraction: number, text: string}) => void} [onProgress] progress of a compressing export
 * @property {AbortSignal} [signal] cancels a compressing export
 */

/**
 * @param {ExportOptions} options
 * @param {ExportContext} context the state, the live page's readers and the core (the interface
 *   builds it; this module never reads the page itself)
 * @returns {Promise<{pdfBlob: Blob | null, flattenNeedsExternalFallback: false}>}
 */
export async function generatePDF(options, context) {
  const { state } = context;
  state.lastCompressionSummary = null;
  if (!state.currentPdf) return { pdfBlob: null, flattenNeedsExternalFallback: false };
  const level = normalizeCompressionLevel(options?.compressionLevel);
  const zoom = state.currentZoom ?? 1;
  const measure = context.measure ?? NO_MEASUREMENTS;
  refreshTableCellSizes(state.maps.tables, measure, zoom);
  const request = buildExportRequest(state, context.pageViews(), { zoom, measure });
  const edits = context.textEdits ? await context.textEdits() : null;
  const changesText = Boolean(
    edits && (edits.editRecords.length > 0 || Object.keys(edits.annotationTextOverrides).length > 0),
  );
  if (edits && changesText) Object.assign(request, edits);
  const compressing = level !== "none";
  // Unedited, the original's bytes are the baseline: a re-saved copy is often larger.
  const unedited =
    compressing && !changesText
      ? await getUneditedSourcePdfBytes(state, { flatten: Boolean(options?.flatten), displayOrder: request.pageOrder })
      : null;
  const pdf = unedited ?? (await state.currentPdf.saveDocument());
  const flatten = Boolean(options?.flatten);
  // Encryption is the core's last step; the password never goes into the request log or reports.
  const password = state.isPasswordProtected && !options?.skipPassword ? (state.protectionPassword ?? "") : "";
  const protection = password ? { password } : {};
  const args = compressing
    ? { pdf, ...request, flatten, compressionLevel: level, uneditedSource: unedited !== null, ...protection }
    : { pdf, ...request, flatten, ...protection };
  let reply = await callExport(context, args, {
    background: compressing,
    onProgress: options?.onProgress,
    signal: options?.signal,
  });
  if (reply.xfaRasterFlatten === true) {
    reply = await rasterFlatten(context, reply.pdf, level);
    // The assembled pages are the output: protected last, as the export protects its own.
    if (password) reply = { ...reply, pdf: (await context.callCore("encrypt", { pdf: reply.pdf, password })).pdf };
  }
  for (const warning of reply.warnings ?? []) console.warn("[Export]", warning);
  if (reply.compression) state.lastCompressionSummary = compressionSummary(reply.compression, level);
  if (typeof reply.compressionError === "string") {
    const alert = context.alert ?? ((message) => globalThis.alert?.(message));
    alert(COMPRESSION_FAILED_PREFIX + reply.compressionError);
  }
  return { pdfBlob: new Blob([reply.pdf], { type: "application/pdf" }), flattenNeedsExternalFallback: false };
}
