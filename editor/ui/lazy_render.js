/**
 * Lazy page work for the pages near the view: rasters still pending are rendered, and text and
 * form layers not built yet are built, when their page comes within LAZY_PDF_CANVAS_ROOT_MARGIN of
 * the viewport. Each kind of work has one queue worked one page at a time; a generation counter
 * drops the work of an older document. ensurePageLayers builds one page's layers at once for code
 * that needs its spans now.
 */
import { LAZY_PDF_CANVAS_ROOT_MARGIN, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { editorViewport } from "./dom.js";
import { markEditedSpans } from "./modes.js";
import { applyZoomToPageView, buildFormLayer, buildTextLayer, pageParts, renderPageRaster } from "./page_view.js";
import { noteTextFonts } from "./session_fonts.js";

/** The longest a layer build waits for its page's raster before loading the fonts itself. */
const RASTER_WAIT_MS = 3000;

let generation = 0;
/** @type {IntersectionObserver | null} */
let observer = null;
/** @type {HTMLElement[]} */
let queue = [];
/** @type {WeakSet<HTMLElement>} views queued in this generation */
let queued = new WeakSet();
let working = false;
/** @type {HTMLElement[]} pages near the view whose layers are still to be built, in the order met */
let layerQueue = [];
let layerWorking = false;
/** @type {WeakMap<HTMLElement, Promise<void>>} layer builds started in this generation */
let layerBuilds = new WeakMap();
/** @type {(zoom: number) => void} */
let onZoomChangedWhileRendering = () => {};

/**
 * @param {(zoom: number) => void} callback asked for a sharp re-render when the zoom moved meanwhile
 */
export function setLazyRenderZoomListener(callback) {
  onZoomChangedWhileRendering = callback;
}

/** Forgets every pending render and layer build; work still running for the old generation is dropped. */
export function resetLazyRendering() {
  generation += 1;
  observer?.disconnect();
  observer = null;
  queue = [];
  queued = new WeakSet();
  layerQueue = [];
  layerBuilds = new WeakMap();
}

/** @param {HTMLElement} view @returns {boolean} whether the page's text and form layers exist */
export function pageLayersReady(view) {
  return pageParts(view).textLayer?.dataset.ready === "true";
}

/** @param {IntersectionObserverEntry[]} entries */
function onNearnessChanged(entries) {
  for (const entry of entries) {
    const view = /** @type {HTMLElement} */ (entry.target);
    if (!entry.isIntersecting) {
      // A page scrolled away before its turn waits until it comes near again.
      layerQueue = layerQueue.filter((queuedView) => queuedView !== view);
      continue;
    }
    queueLazyRender(view);
    queueLayers(view);
  }
}

/**
 * Watches a page view: its raster (when pending) and its layers (when not built) are made once it
 * comes near the view.
 * @param {HTMLElement} view
 */
export function observeLazyPage(view) {
  observer ??= new IntersectionObserver(onNearnessChanged, {
    root: editorViewport(),
    rootMargin: `${LAZY_PDF_CANVAS_ROOT_MARGIN}px 0px`,
  });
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
export function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

/** @param {number} startedGeneration */
async function workQueue(startedGeneration) {
  working = true;
  try {
    while (queue.length > 0 && startedGeneration === generation) {
      const view = /** @type {HTMLElement} */ (queue.shift());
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
  if (!pdf || !view.isConnected || view.dataset.canvasRenderState !== "pending") return;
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

/** @param {HTMLElement} view */
function queueLayers(view) {
  if (pageLayersReady(view) || layerBuilds.has(view) || layerQueue.includes(view)) return;
  layerQueue.push(view);
  if (!layerWorking) void workLayerQueue(generation);
}

/** @param {number} startedGeneration */
async function workLayerQueue(startedGeneration) {
  layerWorking = true;
  try {
    while (layerQueue.length > 0 && startedGeneration === generation) {
      const view = /** @type {HTMLElement} */ (layerQueue.shift());
      if (!view.isConnected) continue; // removed meanwhile (hidden again after a reload)
      await startLayerBuild(view, true);
      await nextFrame();
    }
  } finally {
    layerWorking = false;
    if (layerQueue.length > 0) void workLayerQueue(generation);
  }
}

/**
 * Builds the page's text layer (its fonts join the session font table) and its form layer, unless
 * they exist or are being built; resolves once they exist. For code that needs a page's spans now:
 * a markup drag or an edit on a page whose layers were not built yet.
 * @param {HTMLElement} view
 * @returns {Promise<void>} never rejects; a failed build is logged and leaves the layers empty
 */
export function ensurePageLayers(view) {
  return startLayerBuild(view, false);
}

/**
 * @param {HTMLElement} view
 * @param {boolean} afterPendingRaster whether a raster still to be drawn is waited for too
 * @returns {Promise<void>}
 */
function startLayerBuild(view, afterPendingRaster) {
  if (pageLayersReady(view)) return Promise.resolve();
  let build = layerBuilds.get(view);
  if (!build) {
    build = buildPageLayers(view, generation, afterPendingRaster);
    layerBuilds.set(view, build);
  }
  return build;
}

/**
 * Waits (at most RASTER_WAIT_MS) until the page's raster is no longer being drawn, or no longer
 * waiting to be drawn either: drawing loads the page's fonts, which the text then finds loaded
 * instead of reading the page's drawing operations a second time.
 * @param {HTMLElement} view
 * @param {boolean} afterPending
 * @returns {Promise<void>}
 */
function rasterDrawn(view, afterPending) {
  const busy = () => {
    const state = view.dataset.canvasRenderState;
    return state === "rendering" || (afterPending && state === "pending" && view.isConnected);
  };
  if (!busy()) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      watcher.disconnect();
      clearTimeout(timer);
      resolve();
    };
    const watcher = new MutationObserver(() => {
      if (!busy()) done();
    });
    watcher.observe(view, { attributes: true, attributeFilter: ["data-canvas-render-state"] });
    const timer = setTimeout(done, RASTER_WAIT_MS);
  });
}

/**
 * @param {HTMLElement} view
 * @param {number} startedGeneration
 * @param {boolean} afterPendingRaster
 */
async function buildPageLayers(view, startedGeneration, afterPendingRaster) {
  const pdf = session.currentPdf;
  const originalPage = Number(view.dataset.originalPage);
  if (!pdf || view.dataset.isBlank === "true" || !(originalPage >= 1 && originalPage <= pdf.numPages)) return;
  const rotationOf = (/** @type {any} */ page) => totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
  try {
    const page = await pdf.getPage(originalPage);
    if (startedGeneration !== generation) return;
    const rotation = rotationOf(page);
    // The page's text is asked for once its raster is drawn: asked together, they slow each other.
    await rasterDrawn(view, afterPendingRaster);
    if (startedGeneration !== generation) return;
    const textContent = await page.getTextContent();
    if (startedGeneration !== generation) return;
    const fontIdOf = await noteTextFonts(page, textContent);
    if (startedGeneration !== generation) return;
    await buildTextLayer(page, view, textContent, rotation, fontIdOf);
    markEditedSpans(view);
    await buildFormLayer(pdf, page, view, rotation);
    // The page was turned meanwhile: the layers are laid out unrotated and only take the new turn.
    const turned = rotationOf(page);
    if (turned !== rotation) {
      const { textLayer, formLayer } = pageParts(view);
      textLayer.dataset.mainRotation = String(turned);
      formLayer.dataset.mainRotation = String(turned);
      applyZoomToPageView(view, session.currentZoom);
    }
    // What PDF.js keeps for drawing the page is dropped when no raster is being drawn from it.
    if (view.dataset.canvasRenderState !== "rendering") page.cleanup();
  } catch (error) {
    if (startedGeneration !== generation) return;
    console.error("[Layers] page", originalPage, error);
  }
}
