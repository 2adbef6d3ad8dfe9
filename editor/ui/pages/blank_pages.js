/**
 * Inserted blank pages: a white page appended after the last one, with the size of the document's
 * first page. The export writes it from the view (data-is-blank) as an empty page of that size.
 */
import { ensurePageLists } from "../../model/document_state.js";
import { CSS_UNITS } from "../../model/page_geometry.js";
import { blankPageSize, nextBlankPageNumber } from "../../model/page_rotation.js";
import { session } from "../../model/session.js";
import { hideBusyOverlay, showBusyOverlay } from "../busy_overlay.js";
import { getPageViews, pageContainer } from "../dom.js";
import { renderPageElements } from "../elements/element_views.js";
import { setHistoryHooks } from "../history.js";
import { getActiveTool, modeClassOf } from "../modes.js";
import { applyZoomToPageView, createPageView, pageParts } from "../page_view.js";
import { scrollToPage, trackCurrentPage } from "../viewport.js";
import { paintWhite } from "./rotation.js";

/** The highest original page number handed out in this document (blank pages deleted since included). */
let highestIssued = 0;
/** The size in points of every blank page made in this document, by original page number. */
const blankSizes = new Map();

/** @returns {Promise<{width: number, height: number} | null>} the first loaded page's unrotated size in points */
async function firstPageSize() {
  const pdf = /** @type {any} */ (session.currentPdf);
  if (!pdf || pdf.numPages < 1) return null;
  const page = await pdf.getPage(1);
  const { width, height } = page.getViewport({ scale: 1, rotation: 0 });
  return { width, height };
}

/**
 * The view of a blank page: a white raster of the page's size, empty layers marked ready.
 * @param {number} originalPage
 * @param {{width: number, height: number}} size in points
 * @returns {HTMLElement}
 */
function createBlankPageView(originalPage, size) {
  const view = createPageView({
    pageNum: getPageViews().length + 1,
    originalPage,
    baseWidth: size.width * CSS_UNITS,
    baseHeight: size.height * CSS_UNITS,
    rotation: 0,
    modeClass: modeClassOf(getActiveTool()),
  });
  view.dataset.isBlank = "true";
  view.dataset.blankWidth = String(size.width);
  view.dataset.blankHeight = String(size.height);
  view.dataset.canvasRenderState = "rendered";
  const { raster, textLayer, formLayer } = pageParts(view);
  const outputScale = window.devicePixelRatio || 1;
  raster.width = Math.max(1, Math.ceil(size.width * CSS_UNITS * outputScale));
  raster.height = Math.max(1, Math.ceil(size.height * CSS_UNITS * outputScale));
  paintWhite(raster);
  for (const layer of [textLayer, formLayer]) {
    layer.style.width = `${size.width * CSS_UNITS}px`;
    layer.style.height = `${size.height * CSS_UNITS}px`;
  }
  textLayer.dataset.ready = "true";
  return view;
}

/** Carries the other pages' displayed pixels per point over to a new page. @param {HTMLElement} view */
function copyScaleFactor(view) {
  const factor = getPageViews()
    .find((other) => other !== view)
    ?.style.getPropertyValue("--total-scale-factor");
  if (factor) view.style.setProperty("--total-scale-factor", factor);
}

/**
 * Appends a blank page after the last page. Not an undoable change.
 * @returns {Promise<number | undefined>} its original page number; nothing without a document or on failure
 */
export async function addBlankPage() {
  const pdf = /** @type {any} */ (session.currentPdf);
  if (!pdf) return undefined;
  showBusyOverlay("Adding Page", "Creating new blank page...");
  try {
    const size = blankPageSize(await firstPageSize());
    const originalPage = nextBlankPageNumber({
      loadedPageCount: pdf.numPages,
      shownPages: getPageViews().map((view) => Number(view.dataset.originalPage)),
      highestIssued,
    });
    highestIssued = originalPage;
    blankSizes.set(originalPage, size);
    const view = createBlankPageView(originalPage, size);
    pageContainer().append(view);
    applyZoomToPageView(view, session.currentZoom);
    copyScaleFactor(view);
    ensurePageLists(session, originalPage);
    renderPageElements(view);
    scrollToPage(getPageViews().length);
    session.hasUnsavedChanges = true;
    trackCurrentPage();
    document.dispatchEvent(new CustomEvent("corvexpdf-pages-changed", { detail: { added: [originalPage] } }));
    return originalPage;
  } catch (error) {
    console.error("Error adding blank page:", error);
    window.alert(`Error adding blank page: ${error instanceof Error ? error.message : String(error)}`);
    return undefined;
  } finally {
    hideBusyOverlay();
  }
}

/**
 * The blank pages the working document does not hold yet, as pages to write before anything is
 * appended after it: every number handed out after its last page, in order (blank pages deleted
 * since included, so that each page keeps its number and its elements).
 * @returns {Promise<{originalPage: number, size: {width: number, height: number}}[]>}
 */
export async function blankPagesToWrite() {
  const pdf = /** @type {any} */ (session.currentPdf);
  if (!pdf) return [];
  const shown = new Map(
    getPageViews()
      .filter((view) => view.dataset.isBlank === "true")
      .map((view) => [
        Number(view.dataset.originalPage),
        { width: Number(view.dataset.blankWidth), height: Number(view.dataset.blankHeight) },
      ]),
  );
  const last = Math.max(highestIssued, ...shown.keys(), pdf.numPages);
  if (last <= pdf.numPages) return [];
  const fallback = blankPageSize(await firstPageSize());
  const pages = [];
  for (let originalPage = pdf.numPages + 1; originalPage <= last; originalPage += 1) {
    const size = shown.get(originalPage);
    pages.push({ originalPage, size: size && size.width > 0 && size.height > 0 ? size : fallback });
  }
  return pages;
}

/** Page numbers handed out start again with every document. */
export function initBlankPages() {
  const forget = () => {
    highestIssued = 0;
    blankSizes.clear();
  };
  document.addEventListener("corvexpdf-document-loaded", forget);
  document.addEventListener("corvexpdf-document-closed", forget);
  setHistoryHooks({ restoreBlankPages });
}

/**
 * Undo of a deletion: blank pages come back at their place in the order, white and at their size.
 * @param {number[]} pages original page numbers
 * @param {number[]} order original page numbers in the wanted display order
 */
function restoreBlankPages(pages, order) {
  for (const originalPage of pages) {
    const size = blankSizes.get(originalPage);
    if (!size) continue;
    const view = createBlankPageView(originalPage, size);
    const place = order.indexOf(originalPage);
    const next = getPageViews().find((shown) => order.indexOf(Number(shown.dataset.originalPage)) > place);
    pageContainer().insertBefore(view, next ?? null);
    applyZoomToPageView(view, session.currentZoom);
    copyScaleFactor(view);
    ensurePageLists(session, originalPage);
  }
  trackCurrentPage();
  document.dispatchEvent(new CustomEvent("corvexpdf-pages-changed", { detail: { added: pages } }));
}
