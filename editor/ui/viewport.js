/**
 * The viewport: zoom (buttons, keys, wheel, pinch), the sharp re-render after a zoom, the current
 * page, scrolling to a page and the page that fills most of the view.
 */
import { CSS_UNITS, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { clampZoom, pinchZoomLevel, zoomInLevel, zoomOutLevel } from "../model/zoom.js";
import { editorViewport, getPageViews, isTypingTarget, pageContainer } from "./dom.js";
import { queueLazyRender, setLazyRenderZoomListener } from "./lazy_render.js";
import { applyZoomToPageView, renderPageRaster } from "./page_view.js";

const RERENDER_DELAY_MS = 100;
const INDICATOR_VISIBLE_MS = 800;
const SCROLL_WATCH_PAUSE_MS = 100;

let rerenderTimer = 0;
let rerenderGeneration = 0;
let indicatorTimer = 0;
/** @type {IntersectionObserver | null} */
let pageWatcher = null;
let pageWatcherPausedUntil = 0;

/**
 * Applies currentZoom to every page at once by stretching rasters and transforming layers; a sharp
 * re-render follows once input pauses.
 * @param {boolean} [showIndicator]
 */
export function updateZoom(showIndicator = true) {
  const zoom = session.currentZoom;
  for (const view of getPageViews()) applyZoomToPageView(view, zoom);
  const viewport = editorViewport();
  viewport.classList.toggle("zoomed", zoom > 1 || viewport.scrollWidth > viewport.clientWidth);
  updateScaleFactors();
  scheduleRerenderPagesAtZoom(RERENDER_DELAY_MS);
  if (showIndicator) showZoomIndicator(zoom);
  document.dispatchEvent(new CustomEvent("corvexpdf-zoom-changed", { detail: { zoom } }));
}

/** @param {number} zoom */
function showZoomIndicator(zoom) {
  const indicator = document.getElementById("zoom-indicator");
  if (!indicator) return;
  indicator.textContent = `${Math.round(zoom * 100)}%`;
  indicator.classList.add("visible");
  clearTimeout(indicatorTimer);
  indicatorTimer = setTimeout(() => indicator.classList.remove("visible"), INDICATOR_VISIBLE_MS);
}

/**
 * @param {number} zoom
 * @param {{indicator?: boolean, keepSelection?: boolean}} [options]
 * @returns {boolean} whether the zoom changed
 */
export function setZoom(zoom, { indicator = true, keepSelection = true } = {}) {
  const next = clampZoom(zoom);
  if (next === session.currentZoom) return false;
  session.currentZoom = next;
  updateZoom(indicator);
  if (keepSelection) keepSelectionInView();
  return true;
}

export function zoomIn() {
  setZoom(zoomInLevel(session.currentZoom));
}

export function zoomOut() {
  setZoom(zoomOutLevel(session.currentZoom));
}

export function zoomReset() {
  session.currentZoom = 1;
  updateZoom();
  editorViewport().scrollLeft = 0;
}

/** Scrolls the selected element's centre to the viewport's centre. */
function keepSelectionInView() {
  const selected = pageContainer().querySelector(".overlay-element.selected");
  if (!selected) return;
  const viewport = editorViewport();
  const box = selected.getBoundingClientRect();
  const frame = viewport.getBoundingClientRect();
  viewport.scrollTop += box.top + box.height / 2 - (frame.top + frame.height / 2);
  if (viewport.scrollWidth > viewport.clientWidth) {
    viewport.scrollLeft += box.left + box.width / 2 - (frame.left + frame.width / 2);
  }
}

/** @param {number} [delay] */
export function scheduleRerenderPagesAtZoom(delay = RERENDER_DELAY_MS) {
  clearTimeout(rerenderTimer);
  rerenderGeneration += 1;
  const generation = rerenderGeneration;
  const zoom = session.currentZoom;
  rerenderTimer = setTimeout(() => void rerenderPagesAtZoom(zoom, generation), delay);
}

/** @param {HTMLElement} view @returns {boolean} */
function intersectsWindow(view) {
  const box = view.getBoundingClientRect();
  return box.bottom > 0 && box.top < window.innerHeight && box.right > 0 && box.left < window.innerWidth;
}

/**
 * Re-renders the visible rasters sharply at the zoom captured when scheduled.
 * @param {number} zoom
 * @param {number} generation
 */
export async function rerenderPagesAtZoom(zoom, generation = rerenderGeneration) {
  const pdf = session.currentPdf;
  if (!pdf) return;
  for (const view of getPageViews()) {
    if (generation !== rerenderGeneration) return;
    if (!intersectsWindow(view)) continue;
    const state = view.dataset.canvasRenderState;
    if (state === "pending") {
      queueLazyRender(view);
      continue;
    }
    const originalPage = Number(view.dataset.originalPage);
    if (state === "rendering" || view.dataset.isBlank === "true" || originalPage > pdf.numPages) continue;
    try {
      const page = await pdf.getPage(originalPage);
      if (generation !== rerenderGeneration || pdf !== session.currentPdf) return;
      const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
      await renderPageRaster(page, view, zoom, rotation);
    } catch (error) {
      console.error("[Render] page", originalPage, error);
    }
  }
}
setLazyRenderZoomListener(() => scheduleRerenderPagesAtZoom(0));

/**
 * Recomputes each page's displayed pixels per PDF point. Blank pages keep theirs.
 */
export function updateScaleFactors() {
  const pageCount = session.currentPdf?.numPages ?? 0;
  for (const view of getPageViews()) {
    if (Number(view.dataset.originalPage) > pageCount) continue;
    const raster = view.querySelector("canvas");
    const pointsWide = Number(raster?.dataset.baseWidth) / CSS_UNITS;
    // The displayed width is the one this module set; reading layout here would force a reflow per page.
    const shownWide = Number.parseFloat(raster?.style.width ?? "") || 0;
    if (pointsWide > 0 && shownWide > 0) view.style.setProperty("--total-scale-factor", String(shownWide / pointsWide));
  }
}

/**
 * @returns {{pageView: HTMLElement, visibleRect: {left: number, top: number, width: number, height: number}} | null}
 *   the page with the largest visible area (the earlier one on a tie)
 */
export function getMostVisibleEditorPage() {
  const frame = editorViewport().getBoundingClientRect();
  const left = Math.max(frame.left, 0);
  const top = Math.max(frame.top, 0);
  const right = Math.min(frame.right, window.innerWidth);
  const bottom = Math.min(frame.bottom, window.innerHeight);
  let best = null;
  let bestArea = 0;
  for (const view of getPageViews()) {
    const box = view.getBoundingClientRect();
    const width = Math.min(right, box.right) - Math.max(left, box.left);
    const height = Math.min(bottom, box.bottom) - Math.max(top, box.top);
    if (width <= 0 || height <= 0 || width * height <= bestArea) continue;
    bestArea = width * height;
    best = {
      pageView: view,
      visibleRect: { left: Math.max(left, box.left), top: Math.max(top, box.top), width, height },
    };
  }
  return best;
}

/** @param {number} pageNum display position */
function setCurrentPage(pageNum) {
  if (pageNum === session.currentPageNum) return;
  session.currentPageNum = pageNum;
  document.dispatchEvent(new CustomEvent("corvexpdf-current-page", { detail: { pageNum } }));
}

/**
 * Scrolls the page at a display position to the top of the viewport and makes it current.
 * @param {number} pageNum
 */
export function scrollToPage(pageNum) {
  const view = getPageViews()[pageNum - 1];
  if (!view) return;
  pageWatcherPausedUntil = performance.now() + SCROLL_WATCH_PAUSE_MS;
  const viewport = editorViewport();
  viewport.scrollTop =
    pageNum === 1 ? 0 : view.getBoundingClientRect().top - viewport.getBoundingClientRect().top + viewport.scrollTop;
  setCurrentPage(pageNum);
}

/** Rebuilds the watcher that keeps currentPageNum on the page filling most of the viewport. */
export function trackCurrentPage() {
  pageWatcher?.disconnect();
  pageWatcher = new IntersectionObserver(
    () => {
      if (performance.now() < pageWatcherPausedUntil) return;
      const visible = getMostVisibleEditorPage();
      if (visible) setCurrentPage(Number(visible.pageView.dataset.pageNum));
    },
    { root: editorViewport(), threshold: [0, 0.25, 0.5, 0.75, 1] },
  );
  for (const view of getPageViews()) pageWatcher.observe(view);
}

export function stopTrackingCurrentPage() {
  pageWatcher?.disconnect();
  pageWatcher = null;
}

/** Page modes in which a press on the page belongs to the tool (a markup drag starts on the text). */
const TOOL_PAGE_MODES = ["highlight-mode", "strikethrough-mode", "underline-mode"];

/**
 * @param {HTMLElement} target
 * @returns {boolean} whether a press there is on empty area: the background around the pages, or a
 *   page's own surface (not an element, a handle, the text layer or the form layer)
 */
function onBackground(target) {
  const viewport = editorViewport();
  if (target === viewport || target === pageContainer()) return true;
  if (document.body.classList.contains("placing")) return false;
  const page = target.closest?.(".page-view");
  if (!page || TOOL_PAGE_MODES.some((mode) => page.classList.contains(mode))) return false;
  return target === page || target.classList.contains("page-raster");
}

/** When the pages are larger than the view, dragging empty area pans it. */
function initDragToPan() {
  const viewport = editorViewport();
  let origin = null;
  viewport.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || !viewport.classList.contains("zoomed")) return;
    if (!onBackground(/** @type {HTMLElement} */ (event.target))) return;
    origin = { x: event.clientX, y: event.clientY, left: viewport.scrollLeft, top: viewport.scrollTop };
    viewport.setPointerCapture(event.pointerId);
    viewport.classList.add("panning");
  });
  viewport.addEventListener("pointermove", (event) => {
    if (!origin) return;
    viewport.scrollLeft = origin.left - (event.clientX - origin.x);
    viewport.scrollTop = origin.top - (event.clientY - origin.y);
  });
  const stop = () => {
    origin = null;
    viewport.classList.remove("panning");
  };
  viewport.addEventListener("pointerup", stop);
  viewport.addEventListener("pointercancel", stop);
}

/** Keys, Ctrl/Cmd + wheel, two-finger and trackpad pinch, drag-to-pan. */
export function initZoomInput() {
  initDragToPan();
  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === "=" || event.key === "+") zoomIn();
    else if (event.key === "-") zoomOut();
    else if (event.key === "0" && !isTypingTarget(event.target)) zoomReset();
    else return;
    event.preventDefault();
  });

  const viewport = editorViewport();
  viewport.addEventListener(
    "wheel",
    (event) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      if (event.deltaY < 0) zoomIn();
      else if (event.deltaY > 0) zoomOut();
    },
    { passive: false },
  );

  let pinch = null;
  const distance = (touches) =>
    Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
  const followPinch = (next) => {
    if (next !== null) setZoom(next, { indicator: false, keepSelection: false });
  };
  const endPinch = () => {
    if (!pinch) return;
    pinch = null;
    showZoomIndicator(session.currentZoom);
    keepSelectionInView();
  };
  viewport.addEventListener("touchstart", (event) => {
    if (event.touches.length === 2) pinch = { zoom: session.currentZoom, distance: distance(event.touches) };
  });
  viewport.addEventListener(
    "touchmove",
    (event) => {
      if (!pinch || event.touches.length !== 2) return;
      event.preventDefault();
      followPinch(pinchZoomLevel(pinch.zoom, pinch.distance, distance(event.touches), session.currentZoom));
    },
    { passive: false },
  );
  viewport.addEventListener("touchend", (event) => {
    if (event.touches.length < 2) endPinch();
  });
  // WebKit reports trackpad pinches as gesture events whose scale is relative to the start.
  viewport.addEventListener("gesturestart", (event) => {
    event.preventDefault();
    pinch = { zoom: session.currentZoom, distance: 1 };
  });
  viewport.addEventListener("gesturechange", (event) => {
    event.preventDefault();
    if (pinch) followPinch(pinchZoomLevel(pinch.zoom, 1, /** @type {any} */ (event).scale, session.currentZoom));
  });
  viewport.addEventListener("gestureend", endPinch);
}
