/**
 * Page rotation and inserted blank pages: the arithmetic behind the rotate commands and the number
 * and size a new blank page gets.
 */
import { normaliseRotation } from "./page_geometry.js";

/** The size in points of a blank page added to a document without pages (A4). */
export const A4_PAGE_SIZE = Object.freeze({ width: 595.276, height: 841.89 });

/**
 * @param {number | undefined} current the page's stored extra rotation (absent means 0)
 * @returns {0 | 90 | 180 | 270} the extra rotation after one more clockwise quarter turn
 */
export function nextQuarterTurn(current) {
  return normaliseRotation((current || 0) + 90);
}

/**
 * Stores a page's extra rotation; 0 is never stored.
 * @param {Record<number, number>} rotations the pageRotations map
 * @param {number} originalPage
 * @param {number} degrees any multiple of 90
 * @returns {{previous: 0 | 90 | 180 | 270, next: 0 | 90 | 180 | 270}}
 */
export function storeRotation(rotations, originalPage, degrees) {
  const previous = normaliseRotation(rotations[originalPage] || 0);
  const next = normaliseRotation(degrees);
  if (next === 0) delete rotations[originalPage];
  else rotations[originalPage] = next;
  return { previous, next };
}

/**
 * @param {number} previous rotation in degrees
 * @param {number} next rotation in degrees
 * @returns {boolean} whether the page's displayed width and height trade places
 */
export function swapsSides(previous, next) {
  return Math.abs(normaliseRotation(next) - normaliseRotation(previous)) % 180 === 90;
}

/**
 * The original page number of a newly inserted blank page: one past every number in use or used
 * before in this document, so that a new page never takes an old page's elements.
 * @param {{loadedPageCount: number, shownPages: number[], highestIssued: number}} known
 * @returns {number}
 */
export function nextBlankPageNumber({ loadedPageCount, shownPages, highestIssued }) {
  return Math.max(loadedPageCount, highestIssued, ...shownPages, 0) + 1;
}

/**
 * A blank page takes the unrotated size of the document's first page, or A4 without one.
 * @param {{width: number, height: number} | null} firstPage size in points, unrotated
 * @returns {{width: number, height: number}}
 */
export function blankPageSize(firstPage) {
  if (firstPage && firstPage.width > 0 && firstPage.height > 0) return { ...firstPage };
  return { ...A4_PAGE_SIZE };
}
