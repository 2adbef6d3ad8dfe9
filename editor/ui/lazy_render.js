/**
 * Lazy rasters for long documents: pending pages are rendered one at a time when they come within
 * LAZY_PDF_CANVAS_ROOT_MARGIN of the viewport. A generation counter drops work for an older document.
 */
import { LAZY_PDF_CANVAS_ROOT_MARGIN, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { editorViewport } from "./dom.js";
import { applyZoomToPageView, renderPageRaster } from "./page_view.js";

let generation = 0;
/** @type {IntersectionObserver | null} */
let observer = null;
/** @type {HTMLElement[]} */
let queue = [];
/** @type {WeakSet<HTMLElement>} views queued in this generation */
let queued = new WeakSet();
let working = false;
/** @type {(zoom: number) => void} */
let onZoomChangedWhileRendering = () => {};

/**
 * @param {(zoom: number) => void} callback asked for a sharp re-render when the zoom moved meanwhile
 */
export function setLazyRenderZoomListener(callback) {
  onZoomChangedWhileRendering = callback;
}

/** Forgets every pending render; renders still running for the old generation are dropped. */
export function resetLazyRendering() {
  generation += 1;
  observer?.disconnect();
  observer = null;
  queue = [];
  queued = new WeakSet();
}

/** @param {HTMLElement} view a page view whose raster is pending */
export function observeLazyPage(view) {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) if (entry.isIntersecting) queueLazyRender(/** @type {HTMLElement} */ (entry.target));
    },
    { root: editorViewport(), rootMargin: `${LAZY_PDF_CANVAS_ROOT_MARGIN}px 0px` },
  );
  observer.observe(view);
}

/** @param {HTMLElement} view */
export function queueLazyRender(view) {
  if (view.dataset.canvasRenderState !== "pending" || queued.has(view)) return;
  queued.add(view);
  queue.push(view);
  if (!working) void workQueue(generation);
}

/** @returns {Promise<void>} */
function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

/** @param {number} startedGeneration */
async function workQueue(startedGeneration) {
  working = true;
  try {
    while (queue.length > 0 && startedGeneration === generation) {
      const view = /** @type {HTMLElement} */ (queue.shift());
      observer?.unobserve(view);
      await renderLazyPage(view, startedGeneration);
      await nextFrame();
    }
  } finally {
    working = false;
    if (queue.length > 0) void workQueue(generation);
  }
}

/**
 * @param {HTMLElement} view
 * @param {number} startedGeneration
 */
async function renderLazyPage(view, startedGeneration) {
  const pdf = session.currentPdf;
  const originalPage = Number(view.dataset.originalPage);
  if (!pdf || !view.isConnected) return;
  view.dataset.canvasRenderState = "rendering";
  const zoom = session.currentZoom;
  try {
    const page = await pdf.getPage(originalPage);
    if (startedGeneration !== generation) return;
    const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
    const completed = await renderPageRaster(page, view, zoom, rotation);
    if (startedGeneration !== generation) return;
    view.dataset.canvasRenderState = completed ? "rendered" : "pending";
    if (!completed) queued.delete(view);
    applyZoomToPageView(view, session.currentZoom);
    if (session.currentZoom !== zoom) onZoomChangedWhileRendering(session.currentZoom);
  } catch (error) {
    if (startedGeneration !== generation) return;
    view.dataset.canvasRenderState = "error";
    console.error("[Render] lazy page", originalPage, error);
  }
}
