/**
 * generatePDF: gathers the document state into an export request and lets the core compose the
 * output (op `export`). The input bytes are PDF.js's save of the working document, which writes
 * the values typed into the document's own form fields.
 */
import { CSS_UNITS } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { callCore } from "../platform/core_client.js";
import { getPageViews } from "../ui/dom.js";

/**
 * @typedef {object} PageViewRecord what the export reads from one page view
 * @property {number} originalPage
 * @property {boolean} isBlank a page added during the session, not part of the rendered document
 * @property {number} baseWidth displayed width at zoom 1, in base units (after rotation)
 * @property {number} baseHeight
 * @property {number} rotation total rotation the view is displayed at
 */

/** @returns {PageViewRecord[]} the page views of this page, in display order */
export function readPageViews() {
  return getPageViews().map((view) => {
    const raster = /** @type {HTMLElement | null} */ (view.querySelector(":scope > .page-raster"));
    const textLayer = /** @type {HTMLElement | null} */ (view.querySelector(":scope > .textLayer"));
    return {
      originalPage: Number(view.dataset.originalPage),
      isBlank: view.dataset.isBlank === "true",
      baseWidth: Number(raster?.dataset.baseWidth ?? 0),
      baseHeight: Number(raster?.dataset.baseHeight ?? 0),
      rotation: Number(textLayer?.dataset.mainRotation ?? 0),
    };
  });
}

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
 * The export request for the state and its page views (bytes not included).
 * @param {{maps: Record<string, Record<number, any>>, storedMetadata: object | null}} state
 * @param {PageViewRecord[]} pages in display order
 * @returns {{pageOrder: number[], pageRotations: Record<string, number>,
 *   blankPageSizes: Record<string, {width: number, height: number}>, storedMetadata: object | null}}
 */
export function buildExportRequest(state, pages) {
  const pageRotations = {};
  for (const [page, degrees] of Object.entries(state.maps.pageRotations ?? {})) {
    if (Number.isInteger(degrees) && degrees !== 0) pageRotations[page] = degrees;
  }
  const blankPageSizes = {};
  for (const page of pages) {
    if (page.isBlank && page.baseWidth > 0 && page.baseHeight > 0)
      blankPageSizes[page.originalPage] = blankPageSize(page);
  }
  return {
    pageOrder: pages.map((page) => page.originalPage),
    pageRotations,
    blankPageSizes,
    storedMetadata: state.storedMetadata ?? null,
  };
}

/**
 * @typedef {object} ExportContext where generatePDF reads from and who composes
 * @property {{currentPdf: any, maps: Record<string, Record<number, any>>, storedMetadata: object | null}} state
 * @property {() => PageViewRecord[]} pageViews
 * @property {(op: string, args: object) => Promise<Record<string, any>>} callCore
 */

/** @returns {ExportContext} this page's */
function pageContext() {
  return { state: session, pageViews: readPageViews, callCore };
}

/**
 * @param {{flatten?: boolean, skipPassword?: boolean}} [_options] read once the core flattens and encrypts
 * @param {ExportContext} [context] the page's own unless given
 * @returns {Promise<{pdfBlob: Blob | null, flattenNeedsExternalFallback: false}>}
 */
export async function generatePDF(_options = {}, context = pageContext()) {
  const { state } = context;
  if (!state.currentPdf) return { pdfBlob: null, flattenNeedsExternalFallback: false };
  const pdf = await state.currentPdf.saveDocument();
  const reply = await context.callCore("export", { pdf, ...buildExportRequest(state, context.pageViews()) });
  return { pdfBlob: new Blob([reply.pdf], { type: "application/pdf" }), flattenNeedsExternalFallback: false };
}
