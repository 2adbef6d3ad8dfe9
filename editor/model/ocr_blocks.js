/**
 * Recognised text in the document state: the per-page lists of recognised lines, the listing the
 * inspection view shows, and the geometry of one line of the on-screen layer. No DOM here.
 */
import { session } from "./session.js";

/**
 * One recognised line as the recogniser answers it.
 * @typedef {object} OcrTextBlock
 * @property {string} text
 * @property {number} confidence
 * @property {[number, number, number, number]} bounds x, y, width, height as fractions of the
 *   page image, origin top left
 * @property {number} [engine_confidence]
 * @property {{text: string, bounds: number[], engine_confidence?: number}[]} [words]
 */

/** The engine the listing names: recognition runs in our own process, never in a browser service. */
export const OCR_LISTING_ENGINE = "native desktop OCR";

/** Line height to font size of a layer line: the font's ascent and descent fill most of the box. */
const FONT_SIZE_PER_LINE_HEIGHT = 0.88;

/**
 * Every page's recognised lines, in the order the pages were first recognised.
 * @param {Record<string, OcrTextBlock[]>} [map] the ocrTextBlocks map (the open document's by default)
 * @returns {{engine: string, pageCount: number, blockCount: number, pages: {page: string, blocks: OcrTextBlock[]}[]}}
 */
export function collectOcrBlocks(map = session.maps.ocrTextBlocks) {
  const pages = Object.entries(map).map(([page, blocks]) => ({ page, blocks }));
  const blockCount = pages.reduce((sum, { blocks }) => sum + (Array.isArray(blocks) ? blocks.length : 0), 0);
  return { engine: OCR_LISTING_ENGINE, pageCount: pages.length, blockCount, pages };
}

/**
 * Replaces a page's recognised lines. A recognition that found nothing leaves what the page had.
 * @param {Record<string, OcrTextBlock[]>} map
 * @param {number} originalPage
 * @param {OcrTextBlock[] | null | undefined} blocks
 * @returns {boolean} whether the map changed
 */
export function storeOcrBlocks(map, originalPage, blocks) {
  if (!Array.isArray(blocks) || blocks.length === 0) return false;
  map[originalPage] = blocks;
  return true;
}

/**
 * Where one line of the on-screen layer goes over a raster shown at width × height pixels.
 * @param {ArrayLike<number | null>} bounds fractions [x, y, w, h]; a missing number counts as 0
 * @param {number} width
 * @param {number} height
 * @returns {{left: number, top: number, lineHeight: number, fontSize: number, targetWidth: number}}
 */
export function ocrLineGeometry(bounds, width, height) {
  const part = (index) => (Number.isFinite(bounds?.[index]) ? Number(bounds[index]) : 0);
  const lineHeight = part(3) * height;
  return {
    left: part(0) * width,
    top: part(1) * height,
    lineHeight,
    fontSize: FONT_SIZE_PER_LINE_HEIGHT * lineHeight,
    targetWidth: part(2) * width,
  };
}

/**
 * The horizontal stretch that makes a line's natural width fill its box; 1 when either is unknown.
 * @param {number} targetWidth
 * @param {number} naturalWidth
 * @returns {number}
 */
export function ocrLineStretch(targetWidth, naturalWidth) {
  return targetWidth > 0 && naturalWidth > 0 ? targetWidth / naturalWidth : 1;
}
