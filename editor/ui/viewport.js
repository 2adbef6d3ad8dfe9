/**
 * The viewport: zoom (buttons, keys, wheel, pinch), the sharp re-render after a zoom, the current
 * page, scrolling to a page and the page that fills most of the view.
 */
import { CSS_UNITS, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import {
  anchorOnPage,
  calculateZoomScale,
  clampZoom,
  pageIndexAt,
  pinchZoomLevel,
  scrollToKeepAnchor,
  wheelZoomSteps,
  zoomInLevel,
  zoomLevelAfterSteps,
  zoomOutLevel,
} from "../model/zoom.js";
import { editorViewport, getPageViews, isTypingTarget, pageContainer } from "./dom.js";
import { queueLazyRender, setLazyRenderZoomListener } from "./lazy_render.js";
import { applyZoomToPageView, pageParts, renderPageRaster } from "./page_view.js";

const RERENDER_DELAY_MS = 100;
const INDICATOR_VISIBLE_MS = 800;
const SCROLL_WATCH_PAUSE_MS = 100;
/** A pause in Ctrl+wheel input longer than this starts a new gesture (nothing carried over). */
const WHEEL_GESTURE_GAP_MS = 300;
/** Pages this close to the view are sharpened as they come in after a zoom. */
const SHARPEN_MARGIN = "300px 0px";
/** Space left above a page brought to the top by fit page, as around the first page. */
const PAGE_TOP_MARGIN = 20;

let rerenderTimer = 0;
let rerenderPending = false;
let rerenderGeneration = 0;
let indicatorTimer = 0;
/** @type {IntersectionObserver | null} */
let pageWatcher = null;
let pageWatcherPausedUntil = 0;
/** @type {IntersectionObserver | null} */
let sharpWatcher = null;
/** @type {Set<HTMLElement>} pages that came into view with a raster of another zoom */
const staleViews = new Set();
let sharpening = false;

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

/** @typedef {{x: number, y: number}} Point client coordinates */

/** @returns {Point} the centre of the pages' view */
function viewCentre() {
  const frame = editorViewport().getBoundingClientRect();
  return { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 };
}

/**
 * Notes which point of which page lies under a client point, so it can be put back under it after
 * the pages change size.
 * @param {Point} point
 * @returns {{restore: () => void} | null}
 */
function holdAnchor(point) {
  const views = getPageViews();
  const extentOf = (index) => views[index].getBoundingClientRect();
  const index = pageIndexAt(point.y, views.length, extentOf);
  if (index < 0) return null;
  const view = views[index];
  const anchor = anchorOnPage(view.getBoundingClientRect(), point);
  return {
    restore() {
      const viewport = editorViewport();
      const { dx, dy } = scrollToKeepAnchor(view.getBoundingClientRect(), anchor, point);
      viewport.scrollLeft += dx;
      viewport.scrollTop += dy;
    },
  };
}

/**
 * @param {number} zoom
 * @param {{indicator?: boolean, keepSelection?: boolean, anchor?: Point | null}} [options] anchor: the
 *   client point whose place in the document stays under it (default: the view's centre)
 * @returns {boolean} whether the zoom changed
 */
export function setZoom(zoom, { indicator = true, keepSelection = true, anchor = null } = {}) {
  const next = clampZoom(zoom);
  if (next === session.currentZoom) return false;
  const held = holdAnchor(anchor ?? viewCentre());
  session.currentZoom = next;
  updateZoom(indicator);
  held?.restore();
  if (keepSelection) keepSelectionInView();
  return true;
}

/** One step in, about the view's centre. */
export function zoomIn() {
  setZoom(zoomInLevel(session.currentZoom));
}

/** One step out, about the view's centre. */
export function zoomOut() {
  setZoom(zoomOutLevel(session.currentZoom));
}

export function zoomReset() {
  setZoom(1);
  editorViewport().scrollLeft = 0;
}

/** @returns {HTMLElement | undefined} the view of the current page */
function currentPageView() {
  const views = getPageViews();
  return views[session.currentPageNum - 1] ?? views[0];
}

/**
 * Fits the current page to the view: its width ("page-width") or the whole page ("page-fit"). The
 * view stays on that page.
 * @param {"page-width" | "page-fit"} mode
 */
export function fitZoom(mode) {
  const view = currentPageView();
  if (!view) return;
  const pageNum = Number(view.dataset.pageNum);
  const { raster } = pageParts(view);
  const viewport = editorViewport();
  const content = { width: Number(raster.dataset.baseWidth), height: Number(raster.dataset.baseHeight) };
  if (!(content.width > 0 && content.height > 0)) return;
  const container = { width: viewport.clientWidth, height: viewport.clientHeight };
  const zoom = clampZoom(calculateZoomScale(mode, container, content, false));
  const centre = viewCentre();
  const box = view.getBoundingClientRect();
  const centreOnPage = centre.y >= box.top && centre.y <= box.bottom;
  if (!setZoom(zoom, { keepSelection: false }) && centreOnPage && mode === "page-width") return;
  if (mode === "page-fit" || !centreOnPage) scrollToPage(pageNum, { offsetY: pageNum === 1 ? 0 : -PAGE_TOP_MARGIN });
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
  rerenderPending = true;
  rerenderTimer = setTimeout(async () => {
    try {
      await rerenderPagesAtZoom(zoom, generation);
    } finally {
      if (generation === rerenderGeneration) {
        rerenderPending = false;
        void sharpenStalePages();
      }
    }
  }, delay);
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
 * @param {{offsetY?: number | null, offsetX?: number | null}} [place] a point of the page (pixels from its
 *   top-left corner at the current zoom) to bring to the view's top (and left edge, when the pages
 *   are wider than the view)
 */
export function scrollToPage(pageNum, { offsetY = null, offsetX = null } = {}) {
  const view = getPageViews()[pageNum - 1];
  if (!view) return;
  pageWatcherPausedUntil = performance.now() + SCROLL_WATCH_PAUSE_MS;
  const viewport = editorViewport();
  const frame = viewport.getBoundingClientRect();
  const box = view.getBoundingClientRect();
  if (offsetY === null && pageNum === 1) viewport.scrollTop = 0;
  else viewport.scrollTop += box.top - frame.top + (offsetY ?? 0);
  if (offsetX !== null && viewport.scrollWidth > viewport.clientWidth) {
    viewport.scrollLeft += box.left - frame.left + offsetX;
  }
  setCurrentPage(pageNum);
}

/**
 * @param {HTMLElement} view
 * @param {DOMRect} frame
 * @returns {number} the view's visible area inside the frame
 */
function visibleArea(view, frame) {
  const box = view.getBoundingClientRect();
  const width = Math.min(frame.right, window.innerWidth, box.right) - Math.max(frame.left, 0, box.left);
  const height = Math.min(frame.bottom, window.innerHeight, box.bottom) - Math.max(frame.top, 0, box.top);
  return width > 0 && height > 0 ? width * height : 0;
}

/** Makes the page that fills most of the view current; the current page stays while it shows as much. */
function followMostVisiblePage() {
  const visible = getMostVisibleEditorPage();
  if (!visible) return;
  const current = getPageViews()[session.currentPageNum - 1];
  const best = visible.visibleRect.width * visible.visibleRect.height;
  if (current && visibleArea(current, editorViewport().getBoundingClientRect()) >= best - 1) return;
  setCurrentPage(Number(visible.pageView.dataset.pageNum));
}

/**
 * Rebuilds the watchers of the page list: the one that keeps currentPageNum on the page filling most
 * of the viewport, and the one that sharpens pages coming into view after a zoom.
 */
export function trackCurrentPage() {
  pageWatcher?.disconnect();
  pageWatcher = new IntersectionObserver(
    () => {
      if (performance.now() < pageWatcherPausedUntil) return;
      followMostVisiblePage();
    },
    { root: editorViewport(), threshold: [0, 0.25, 0.5, 0.75, 1] },
  );
  sharpWatcher?.disconnect();
  staleViews.clear();
  sharpWatcher = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const view = /** @type {HTMLElement} */ (entry.target);
        if (entry.isIntersecting) staleViews.add(view);
        else staleViews.delete(view);
      }
      void sharpenStalePages();
    },
    { root: editorViewport(), rootMargin: SHARPEN_MARGIN },
  );
  for (const view of getPageViews()) {
    pageWatcher.observe(view);
    sharpWatcher.observe(view);
  }
}

export function stopTrackingCurrentPage() {
  pageWatcher?.disconnect();
  pageWatcher = null;
  sharpWatcher?.disconnect();
  sharpWatcher = null;
  staleViews.clear();
}

/** @param {HTMLElement} view @returns {boolean} whether its raster was drawn for another zoom */
function hasStaleRaster(view) {
  if (view.dataset.canvasRenderState !== "rendered" || view.dataset.isBlank === "true") return false;
  return Number(pageParts(view).raster.dataset.renderedZoom) !== session.currentZoom;
}

/**
 * Re-renders, one at a time, the pages that came into view showing a raster of an older zoom
 * (stretched meanwhile). Pages in view when the zoom changed are left to the sharp re-render.
 */
async function sharpenStalePages() {
  // While a zoom is settling, the sharp re-render that follows it comes first.
  if (sharpening || rerenderPending) return;
  sharpening = true;
  try {
    for (const view of staleViews) {
      staleViews.delete(view);
      const pdf = session.currentPdf;
      const originalPage = Number(view.dataset.originalPage);
      if (!pdf || !view.isConnected || !hasStaleRaster(view) || originalPage > pdf.numPages) continue;
      const zoom = session.currentZoom;
      const page = await pdf.getPage(originalPage);
      if (pdf !== session.currentPdf || zoom !== session.currentZoom) continue;
      const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
      await renderPageRaster(page, view, zoom, rotation).catch((error) =>
        console.error("[Render] page", originalPage, error),
      );
    }
  } finally {
    sharpening = false;
  }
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

/** Ctrl/Cmd with =/+, -, 0 (actual size), 2 (fit width) and 3 (fit page). */
function initZoomKeys() {
  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === "=" || event.key === "+") zoomIn();
    else if (event.key === "-") zoomOut();
    else if (isTypingTarget(event.target) || !session.currentPdf) return;
    else if (event.key === "0") zoomReset();
    else if (event.key === "2") fitZoom("page-width");
    else if (event.key === "3") fitZoom("page-fit");
    else return;
    event.preventDefault();
  });
}

/** Ctrl/Cmd + wheel zooms about the pointer, one step per mouse-wheel notch. */
function initWheelZoom() {
  const viewport = editorViewport();
  let carried = 0;
  let lastWheel = -Infinity;
  viewport.addEventListener(
    "wheel",
    (event) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      if (event.timeStamp - lastWheel > WHEEL_GESTURE_GAP_MS) carried = 0;
      lastWheel = event.timeStamp;
      const wheel = wheelZoomSteps(carried, event);
      carried = wheel.carried;
      if (wheel.steps === 0) return;
      const anchor = { x: event.clientX, y: event.clientY };
      setZoom(zoomLevelAfterSteps(session.currentZoom, wheel.steps), { anchor });
    },
    { passive: false },
  );
}

/** Two-finger and trackpad pinch: zooms about the point between the fingers. */
function initPinchZoom() {
  const viewport = editorViewport();
  let pinch = null;
  const distance = (touches) =>
    Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
  const midpoint = (touches) => ({
    x: (touches[0].clientX + touches[1].clientX) / 2,
    y: (touches[0].clientY + touches[1].clientY) / 2,
  });
  const followPinch = (next, anchor) => {
    if (next !== null) setZoom(next, { indicator: false, keepSelection: false, anchor });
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
      const next = pinchZoomLevel(pinch.zoom, pinch.distance, distance(event.touches), session.currentZoom);
      followPinch(next, midpoint(event.touches));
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
    const gesture = /** @type {any} */ (event);
    const anchor = Number.isFinite(gesture.clientX) ? { x: gesture.clientX, y: gesture.clientY } : null;
    if (pinch) followPinch(pinchZoomLevel(pinch.zoom, 1, gesture.scale, session.currentZoom), anchor);
  });
  viewport.addEventListener("gestureend", endPinch);
}

/** Keys, Ctrl/Cmd + wheel, two-finger and trackpad pinch, drag-to-pan. */
export function initZoomInput() {
  initDragToPan();
  initZoomKeys();
  initWheelZoom();
  initPinchZoom();
}
