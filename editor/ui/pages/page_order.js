/**
 * Deleting and reordering pages. Deleting takes an undo snapshot first and removes the page's view
 * and its entries from the per-page maps; reordering only moves page views into the thumbnail order
 * (maps are keyed by original page number, so nothing else changes) and is not undoable.
 */
import { currentPageAfterDeletion, deletionSequence, removePageEntries } from "../../model/pages.js";
import { session } from "../../model/session.js";
import { getPageViews, isTypingTarget, pageContainer } from "../dom.js";
import { resetEditor } from "../editor_session.js";
import { forgetView } from "../elements/selection.js";
import { saveUndoState } from "../history.js";
import { scrollToPage, trackCurrentPage, updateScaleFactors } from "../viewport.js";
import {
  clearRailSelection,
  forgetRailPage,
  getRailState,
  renumberThumbnails,
  selectRailPage,
  setRailActions,
  setRailFocusArea,
  setRailPinned,
  thumbnailEntries,
  thumbnailOrder,
} from "./thumbnails.js";

function pagesChanged() {
  document.dispatchEvent(new CustomEvent("corvexpdf-pages-changed"));
}

/** Display positions 1..n on the page views, in view order. */
function renumberPageViews() {
  getPageViews().forEach((view, index) => (view.dataset.pageNum = String(index + 1)));
}

/** @param {number} position @returns {number | undefined} original page shown at a display position */
function originalPageAt(position) {
  const view = getPageViews()[position - 1];
  return view ? Number(view.dataset.originalPage) : undefined;
}

/**
 * Deletes the page at a display position.
 * @param {number} position 1-based display position
 * @param {{keepPreviewFocus?: boolean, suppressSelection?: boolean}} [options] keepPreviewFocus: the
 *   rail keeps the keys (the rail's own delete button and keys); suppressSelection: no page is selected
 *   afterwards (the caller selects once it has deleted several)
 */
export function deletePageDirectly(position, { keepPreviewFocus = false, suppressSelection = false } = {}) {
  if (!session.currentPdf) return;
  const view = getPageViews()[position - 1];
  if (!view) return;
  saveUndoState();
  const originalPage = Number(view.dataset.originalPage);
  for (const element of view.querySelectorAll(".overlay-element")) forgetView(/** @type {HTMLElement} */ (element));
  view.remove();
  forgetRailPage(originalPage);
  removePageEntries(session.maps, originalPage);
  if (keepPreviewFocus) setRailFocusArea("preview");
  else {
    clearRailSelection();
    setRailPinned(false);
  }

  const remaining = getPageViews().length;
  if (remaining === 0) {
    resetEditor();
    return;
  }
  renumberPageViews();
  renumberThumbnails();
  const current = currentPageAfterDeletion(position, remaining);
  session.currentPageNum = current;
  if (!suppressSelection) {
    const page = originalPageAt(current);
    if (page !== undefined) selectRailPage(page, { previewFocus: keepPreviewFocus });
  }
  session.hasUnsavedChanges = true;
  updateScaleFactors();
  trackCurrentPage();
  pagesChanged();
}

/** Deletes the selected thumbnails' pages (or the last clicked one), then selects the page in their place. */
export function deleteSelectedPreviewPages() {
  const { selected, lastClicked } = getRailState();
  const pages = selected.length > 0 ? selected : lastClicked !== null ? [lastClicked] : [];
  const positions = thumbnailEntries()
    .filter((entry) => pages.includes(Number(entry.dataset.originalPage)))
    .map((entry) => Number(entry.dataset.pageNum));
  if (positions.length === 0) return;
  const sequence = deletionSequence(positions);
  for (const position of sequence) {
    deletePageDirectly(position, { keepPreviewFocus: true, suppressSelection: true });
    if (!session.currentPdf) return;
  }
  const remaining = getPageViews().length;
  if (remaining === 0) return;
  const current = currentPageAfterDeletion(Math.min(...sequence), remaining);
  session.currentPageNum = current;
  const page = originalPageAt(current);
  if (page !== undefined) selectRailPage(page, { previewFocus: true });
}

/**
 * Makes the page views follow an order (by default the thumbnails' order) and renumbers them. Pages
 * without a view are skipped. Not undoable.
 * @param {number[]} [order] original page numbers in the wanted display order
 */
export function reorderPages(order = thumbnailOrder()) {
  if (!session.currentPdf) return;
  const container = pageContainer();
  const views = new Map(getPageViews().map((view) => [Number(view.dataset.originalPage), view]));
  const ordered = order.map((page) => views.get(page)).filter((view) => view !== undefined);
  const rest = getPageViews().filter((view) => !ordered.includes(view));
  // Appending an attached node moves it; the views keep their rasters and element views.
  for (const view of [...ordered, ...rest]) container.append(view);
  renumberPageViews();
  updateScaleFactors();
  pagesChanged();
  renumberThumbnails();
  scrollToPage(session.currentPageNum);
  trackCurrentPage();
  session.hasUnsavedChanges = true;
}

/** @param {KeyboardEvent} event */
function onKeyDown(event) {
  if (event.key !== "Delete" && event.key !== "Backspace") return;
  if (event.ctrlKey || event.metaKey || event.altKey || isTypingTarget(event.target) || !session.currentPdf) return;
  const { focusArea, selected, lastClicked } = getRailState();
  if (focusArea !== "preview" || (selected.length === 0 && lastClicked === null)) return;
  event.preventDefault();
  setRailPinned(true);
  deleteSelectedPreviewPages();
}

/** Hands the rail its delete and reorder operations and wires Delete and Backspace for pages. */
export function initPageOrder() {
  setRailActions({ deletePage: deletePageDirectly, reorder: () => reorderPages() });
  document.addEventListener("keydown", onKeyDown);
}
