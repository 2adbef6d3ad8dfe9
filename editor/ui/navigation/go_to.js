/**
 * Going somewhere in the document: a display position, a destination of the document (named or
 * explicit, as links and outline entries give them), or a named page action.
 */
import { CSS_UNITS, totalRotation } from "../../model/page_geometry.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";
import { scrollToPage } from "../viewport.js";
import { destinationOffset, destinationPoint, pageForNamedAction } from "./destinations.js";

/** @returns {number} how many pages are shown */
export function shownPageCount() {
  return getPageViews().length;
}

/**
 * Brings a page to the top of the view and makes it current.
 * @param {number} pageNum display position
 */
export function goToPage(pageNum) {
  if (pageNum >= 1 && pageNum <= shownPageCount()) scrollToPage(pageNum);
}

/**
 * @param {any} pdf PDF.js document
 * @param {unknown} reference a page reference or a 0-based page index
 * @returns {Promise<number | null>} the original page number
 */
async function originalPageOf(pdf, reference) {
  if (Number.isInteger(reference)) {
    const index = /** @type {number} */ (reference);
    return index >= 0 && index < pdf.numPages ? index + 1 : null;
  }
  if (!reference || typeof reference !== "object") return null;
  try {
    return (await pdf.getPageIndex(reference)) + 1;
  } catch {
    return null;
  }
}

/**
 * Shows a destination of the document: its page, wherever that page now is, with the destination's
 * point at the top of the view when it names one. A destination on a deleted page does nothing.
 * @param {string | any[]} destination a name or an explicit destination
 */
export async function goToDestination(destination) {
  const pdf = session.currentPdf;
  if (!pdf) return;
  const explicit =
    typeof destination === "string" ? await pdf.getDestination(destination).catch(() => null) : destination;
  if (!Array.isArray(explicit) || pdf !== session.currentPdf) return;
  const originalPage = await originalPageOf(pdf, explicit[0]);
  if (originalPage === null || pdf !== session.currentPdf) return;
  const page = await pdf.getPage(originalPage);
  const index = getPageViews().findIndex((view) => Number(view.dataset.originalPage) === originalPage);
  if (index < 0 || pdf !== session.currentPdf) return;
  const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
  const { transform } = page.getViewport({ scale: CSS_UNITS, rotation });
  const { x, y } = destinationOffset(destinationPoint(explicit), transform, session.currentZoom);
  scrollToPage(index + 1, { offsetY: y, offsetX: x });
}

/** @param {string} action NextPage, PrevPage, FirstPage, LastPage; others are ignored */
export function executeNamedAction(action) {
  const pageNum = pageForNamedAction(action, session.currentPageNum, shownPageCount());
  if (pageNum !== null) goToPage(pageNum);
}

/**
 * Opens a web or mail address outside the editor: a new tab in the browser; in the desktop program
 * the new-window request goes to the system's handler.
 * @param {string} address already checked by externalLinkAddress
 */
export function openExternalAddress(address) {
  window.open(address, "_blank", "noopener,noreferrer");
}
