/**
 * QR codes and barcodes. The core draws them (op `codes-make`: a QR code 512 pixels wide with a
 * margin of 2 modules at error correction "M", or a CODE128 barcode with 2-pixel bars, 96 pixels
 * high, its value printed under it) and decodes them from the page rasters on screen (op
 * `codes-scan`, at most 16 codes per page). A new code is placed as a picture at (36, 36) of the
 * current page.
 */
import { bytesToBase64 } from "../platform/base64.js";
import { callCore } from "../platform/core_client.js";
import { editorViewport, getPageViews } from "../ui/dom.js";

export const SCAN_ENGINE = "ZXing + rendered PDF canvas";
export const NO_PAGES_TO_SCAN = "Load a PDF before scanning codes.";
export const NO_PAGE_FOR_CODE = "Load a PDF before inserting a code.";
export const CANVAS_UNREADABLE = "Canvas pixels are unavailable for code scanning.";
export const CANVAS_MISSING = "page_canvas_missing";
export const MAX_CODES_PER_PAGE = 16;
/** Where a new code lands on its page, in the elements' base units. */
export const CODE_POSITION = Object.freeze({ x: 36, y: 36 });

/**
 * @typedef {object} FoundCode
 * @property {number} [page] the page view's number
 * @property {string} text
 * @property {string} format e.g. "QR_CODE", "CODE_128"
 * @property {number[]} bounds [x, y, width, height] as fractions of the raster
 * @property {number[][]} points the decoder's result points as fractions of the raster
 */

/**
 * @typedef {object} ScanResult
 * @property {string} engine
 * @property {FoundCode[]} codes in page view order
 * @property {{page: number, reason: string}[]} warnings
 */

/** @param {Uint8Array} bytes @returns {string} */
function pngDataUrl(bytes) {
  return `data:image/png;base64,${bytesToBase64(bytes)}`;
}

/**
 * @param {"qr" | "code128"} kind
 * @param {unknown} value
 * @param {Record<string, unknown>} options drawing options the core reads
 * @returns {Promise<string>} a PNG data URL
 */
async function makeCode(kind, value, options) {
  const reply = await callCore("codes-make", { ...options, kind, value: value === undefined ? "" : String(value) });
  return pngDataUrl(reply.png);
}

/**
 * @param {string} value
 * @param {{width?: number, margin?: number, errorCorrectionLevel?: "L" | "M" | "Q" | "H"}} [options]
 * @returns {Promise<string>} the QR code as a PNG data URL; a blank value fails with "QR code value is required."
 */
export function generateQrCodeDataUrl(value, options = {}) {
  return makeCode("qr", value, options);
}

/**
 * @param {string} value
 * @param {{width?: number, height?: number, margin?: number, displayValue?: boolean}} [options] bar width,
 *   bar height and margin in pixels, and whether the value is printed under the bars
 * @returns {Promise<string>} the CODE128 barcode as a PNG data URL; a blank value fails with
 *   "Barcode value is required."
 */
export function generateBarcodeDataUrl(value, options = {}) {
  return makeCode("code128", value, options);
}

/**
 * Decodes the codes in RGBA pixels.
 * @param {{data: Uint8ClampedArray | Uint8Array, width: number, height: number}} image
 * @param {{maxCodes?: number}} [options]
 * @returns {Promise<FoundCode[]>}
 */
export async function scanImageDataForCodes(image, { maxCodes = MAX_CODES_PER_PAGE } = {}) {
  const pixels = new Uint8Array(image.data.buffer, image.data.byteOffset, image.data.byteLength);
  const reply = await callCore("codes-scan", { pixels, width: image.width, height: image.height, maxCodes });
  return Array.isArray(reply.codes) ? reply.codes : [];
}

/**
 * Decodes the codes a raster shows.
 * @param {HTMLCanvasElement} canvas
 * @param {{maxCodes?: number}} [options]
 * @returns {Promise<FoundCode[]>}
 */
export async function scanCanvasForCodes(canvas, options) {
  let image;
  try {
    image = canvas.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height);
  } catch {
    image = null;
  }
  if (!image) throw new Error(CANVAS_UNREADABLE);
  return scanImageDataForCodes(image, options);
}

/**
 * @param {HTMLElement} view
 * @returns {HTMLCanvasElement | null} the view's raster when it has been drawn
 */
function drawnRaster(view) {
  const raster = /** @type {HTMLCanvasElement | null} */ (view.querySelector(":scope > .page-raster"));
  if (!raster || raster.width === 0 || raster.height === 0) return null;
  const drawn = view.dataset.canvasRenderState === "rendered" || raster.dataset.renderedZoom !== undefined;
  return drawn ? raster : null;
}

/**
 * Finds and decodes the codes on every page raster on screen, in view order. A page whose raster
 * has not been drawn, and a page the decoder fails on, adds a warning instead.
 * @returns {Promise<ScanResult>}
 */
export async function scanCodes() {
  const views = getPageViews();
  if (views.length === 0) throw new Error(NO_PAGES_TO_SCAN);
  /** @type {ScanResult} */
  const result = { engine: SCAN_ENGINE, codes: [], warnings: [] };
  for (const view of views) {
    const page = Number(view.dataset.pageNum);
    const raster = drawnRaster(view);
    if (!raster) {
      result.warnings.push({ page, reason: CANVAS_MISSING });
      continue;
    }
    try {
      for (const code of await scanCanvasForCodes(raster)) result.codes.push({ page, ...code });
    } catch (error) {
      result.warnings.push({ page, reason: error instanceof Error ? error.message : String(error) });
    }
  }
  return result;
}

/**
 * @param {DOMRect} box
 * @param {{left: number, top: number, right: number, bottom: number}} frame
 * @returns {boolean} whether any of the box shows inside the frame
 */
function showsIn(box, frame) {
  return box.right > frame.left && box.left < frame.right && box.bottom > frame.top && box.top < frame.bottom;
}

/**
 * The page a new code goes on: the active thumbnail's, else the first page view visible in the
 * window, else the first page view.
 * @returns {HTMLElement | null}
 */
export function currentCodePage() {
  const views = getPageViews();
  const active = /** @type {HTMLElement | null} */ (document.querySelector(".page-thumbnail.active"));
  const thumbnailView = active && views.find((view) => view.dataset.originalPage === active.dataset.originalPage);
  if (thumbnailView) return thumbnailView;
  const viewport = editorViewport()?.getBoundingClientRect();
  const frame = {
    left: Math.max(viewport?.left ?? 0, 0),
    top: Math.max(viewport?.top ?? 0, 0),
    right: Math.min(viewport?.right ?? window.innerWidth, window.innerWidth),
    bottom: Math.min(viewport?.bottom ?? window.innerHeight, window.innerHeight),
  };
  return views.find((view) => showsIn(view.getBoundingClientRect(), frame)) ?? views[0] ?? null;
}

/**
 * @typedef {(data: string, pageView: HTMLElement, at: {x: number, y: number}) => Promise<unknown>} InsertImageAt
 */

/**
 * Draws a code and places it at (36, 36) of the current page, with undo.
 * @param {() => Promise<string>} draw makes the code's data URL
 * @param {InsertImageAt | undefined} insertImageAt the editor's picture insertion at a point
 * @returns {Promise<void>}
 */
export async function placeCode(draw, insertImageAt) {
  const pageView = currentCodePage();
  if (!pageView || typeof insertImageAt !== "function") throw new Error(NO_PAGE_FOR_CODE);
  const placed = await insertImageAt(await draw(), pageView, CODE_POSITION);
  if (!placed) throw new Error(NO_PAGE_FOR_CODE);
}
