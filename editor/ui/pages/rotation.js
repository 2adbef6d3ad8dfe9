/**
 * Page rotation: "Rotate" turns the current page and "Rotate All" every page a quarter turn
 * clockwise. Rotations run one at a time on a serial queue that undo and redo wait for; element
 * records stay where they are in the display frame while the page turns underneath them.
 */
import { CSS_UNITS, totalRotation } from "../../model/page_geometry.js";
import { nextQuarterTurn, storeRotation, swapsSides } from "../../model/page_rotation.js";
import { session } from "../../model/session.js";
import { hideBusyOverlay, showBusyOverlay } from "../busy_overlay.js";
import { getPageViews } from "../dom.js";
import { layoutAllViews } from "../elements/element_views.js";
import { saveUndoState, setHistoryHooks } from "../history.js";
import { applyZoomToPageView, pageParts, renderPageRaster } from "../page_view.js";
import { updateScaleFactors } from "../viewport.js";

/** The end of the rotation queue: settles when every queued rotation has finished. */
let queueTail = Promise.resolve();

/**
 * Runs a rotation command after the ones before it; a failure is logged and the queue goes on.
 * @param {() => Promise<void>} command
 * @returns {Promise<void>}
 */
function enqueue(command) {
  const run = queueTail.then(command).catch((error) => console.error("Error rotating page:", error));
  queueTail = run;
  return run;
}

/** @returns {Promise<void>} settles once the queued rotations are done */
export function rotationsSettled() {
  return queueTail;
}

/** @param {number} originalPage @returns {HTMLElement | undefined} */
function viewOfPage(originalPage) {
  return getPageViews().find((view) => Number(view.dataset.originalPage) === originalPage);
}

/**
 * Fills a blank page's raster with white at its current backing size.
 * @param {HTMLCanvasElement} raster
 */
export function paintWhite(raster) {
  const context = raster.getContext("2d");
  if (!context) return;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, raster.width, raster.height);
}

/**
 * Turns a blank page: a quarter turn swaps its width and height; the layers record the rotation the
 * export reads back to find the page's unrotated size.
 * @param {HTMLElement} view
 * @param {number} previous
 * @param {number} next
 */
function turnBlankPage(view, previous, next) {
  const { raster, textLayer, formLayer } = pageParts(view);
  if (swapsSides(previous, next)) {
    const { baseWidth, baseHeight } = raster.dataset;
    raster.dataset.baseWidth = String(baseHeight);
    raster.dataset.baseHeight = String(baseWidth);
    [raster.width, raster.height] = [raster.height, raster.width];
    paintWhite(raster);
  }
  textLayer.dataset.mainRotation = String(next);
  formLayer.dataset.mainRotation = String(next);
}

/**
 * Re-renders a page of the source document at a new total rotation; a raster that was never
 * rendered (lazy rendering) only takes the new size and is drawn at that rotation when it comes
 * into view.
 * @param {HTMLElement} view
 * @param {number} originalPage
 * @param {number} extra the page's new extra rotation
 */
async function turnDocumentPage(view, originalPage, extra) {
  const page = await /** @type {any} */ (session.currentPdf).getPage(originalPage);
  const rotation = totalRotation(page.rotate, extra);
  const { raster, textLayer, formLayer } = pageParts(view);
  if (view.dataset.canvasRenderState === "pending") {
    const display = page.getViewport({ scale: CSS_UNITS, rotation });
    raster.dataset.baseWidth = String(display.width);
    raster.dataset.baseHeight = String(display.height);
  } else {
    view.dataset.canvasRenderState = "rendering";
    const completed = await renderPageRaster(page, view, session.currentZoom, rotation);
    view.dataset.canvasRenderState = completed ? "rendered" : "pending";
  }
  // Both layers are built unrotated; their transform turns them over the raster.
  textLayer.dataset.mainRotation = String(rotation);
  formLayer.dataset.mainRotation = String(rotation);
}

/**
 * Sets one page's extra rotation and shows the page at it. Used by the rotate commands and by undo
 * and redo.
 * @param {number} originalPage
 * @param {number} degrees any multiple of 90
 * @returns {Promise<void>}
 */
export async function setPageRotation(originalPage, degrees) {
  const rotations = session.maps.pageRotations;
  const { previous, next } = storeRotation(rotations, originalPage, degrees);
  const view = viewOfPage(originalPage);
  if (!view) return;
  try {
    if (view.dataset.isBlank === "true") turnBlankPage(view, previous, next);
    else await turnDocumentPage(view, originalPage, next);
  } catch (error) {
    console.error("Error rotating page:", error);
    storeRotation(rotations, originalPage, previous);
    return;
  }
  applyZoomToPageView(view, session.currentZoom);
  updateScaleFactors();
  layoutAllViews();
  session.hasUnsavedChanges = true;
  document.dispatchEvent(new CustomEvent("corvexpdf-page-rotated", { detail: { originalPage, rotation: next } }));
}

/** Turns the current page a quarter turn clockwise. @returns {Promise<void>} */
export function rotateCurrentPage() {
  return enqueue(async () => {
    const view = getPageViews()[session.currentPageNum - 1];
    if (!view) return;
    const originalPage = Number(view.dataset.originalPage);
    saveUndoState();
    await setPageRotation(originalPage, nextQuarterTurn(session.maps.pageRotations[originalPage]));
  });
}

/** Turns every page a quarter turn clockwise, in display order, as one undo step. @returns {Promise<void>} */
export function rotateAllPages() {
  return enqueue(async () => {
    const pages = getPageViews().map((view) => Number(view.dataset.originalPage));
    if (pages.length === 0) return;
    saveUndoState();
    showBusyOverlay("Rotating Pages", "Rotating all pages...");
    try {
      for (const page of pages) await setPageRotation(page, nextQuarterTurn(session.maps.pageRotations[page]));
    } finally {
      hideBusyOverlay();
    }
  });
}

/**
 * A page-command button for the toolbar, enabled once a document is open.
 * @param {string} id @param {string} label @param {string} title tooltip and accessible name
 * @returns {HTMLButtonElement}
 */
export function toolbarButton(id, label, title) {
  const button = document.createElement("button");
  button.id = id;
  button.type = "button";
  button.className = "needs-document";
  button.title = title;
  button.setAttribute("aria-label", title);
  button.textContent = label;
  button.disabled = !session.currentPdf;
  return button;
}

/**
 * The toolbar group of the page commands (rotation here; crop adds its button to it).
 * @returns {HTMLElement}
 */
export function pageToolbarGroup() {
  const existing = document.getElementById("page-tools");
  if (existing) return existing;
  const group = document.createElement("div");
  group.id = "page-tools";
  group.className = "toolbar-group";
  group.setAttribute("role", "group");
  group.setAttribute("aria-label", "Pages");
  const tools = document.querySelector('#toolbar > .toolbar-group[aria-label="Tools"]');
  if (tools) tools.after(group);
  else document.getElementById("toolbar")?.append(group);
  return group;
}

/** Creates the two rotate buttons and lets undo and redo wait for and re-apply rotations. */
export function initPageRotation() {
  const rotatePage = toolbarButton("rotate-page-btn", "Rotate", "Rotate Page 90°");
  const rotateAll = toolbarButton("rotate-all-btn", "Rotate All", "Rotate All Pages 90°");
  rotatePage.addEventListener("click", () => void rotateCurrentPage());
  rotateAll.addEventListener("click", () => void rotateAllPages());
  pageToolbarGroup().append(rotatePage, rotateAll);
  setHistoryHooks({ settled: rotationsSettled, setPageRotation });
}
