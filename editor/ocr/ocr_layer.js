/**
 * The on-screen layer of recognised text: one invisible, selectable line per recognised block over
 * the page's raster, stretched to the width the line takes in the image. Layers follow the raster:
 * they are laid out again when the zoom changes, when a page is drawn again or turned, and when
 * pages come back (undo, reorder); they go with the document.
 */
import { ocrLineGeometry, ocrLineStretch } from "../model/ocr_blocks.js";
import { normaliseRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { getPageViews, pageContainer } from "../ui/dom.js";
import { pageParts } from "../ui/page_view.js";

const LAYER_CLASS = "ocr-text-layer";

/**
 * @param {HTMLElement} raster
 * @returns {{width: number, height: number}} the raster's size on screen
 */
function displayedSize(raster) {
  const width = Number.parseFloat(raster.style.width);
  const height = Number.parseFloat(raster.style.height);
  if (width > 0 && height > 0) return { width, height };
  return { width: raster.offsetWidth, height: raster.offsetHeight };
}

/**
 * @param {import("../model/ocr_blocks.js").OcrTextBlock} block
 * @param {{width: number, height: number}} size
 * @returns {HTMLSpanElement}
 */
function lineElement(block, size) {
  const { left, top, lineHeight, fontSize, targetWidth } = ocrLineGeometry(block.bounds, size.width, size.height);
  const line = document.createElement("span");
  line.className = "ocr-text-line";
  line.textContent = block.text ?? "";
  line.dataset.targetWidth = String(targetWidth);
  Object.assign(line.style, {
    left: `${left}px`,
    top: `${top}px`,
    height: `${lineHeight}px`,
    lineHeight: `${lineHeight}px`,
    fontSize: `${fontSize}px`,
  });
  return line;
}

/**
 * A press on recognised text selects it; the page must not start a drag, a pan or a deselection.
 * @param {Event} event
 */
function keepPressOnText(event) {
  event.stopPropagation();
}

/**
 * Draws the recognised lines of a page over its raster, replacing the page's earlier layer.
 * @param {HTMLElement} pageView
 * @param {import("../model/ocr_blocks.js").OcrTextBlock[]} blocks
 * @param {number} pixelWidth the raster's width in pixels when the blocks were made
 * @param {number} pixelHeight
 * @returns {HTMLElement | null} the layer, or null without a raster
 */
export function addOcrTextLayer(pageView, blocks, pixelWidth, pixelHeight) {
  removeOcrTextLayer(pageView);
  const { raster } = pageParts(pageView);
  if (!raster) return null;
  const shown = displayedSize(raster);
  // The blocks are fractions of the page before the user's turn: the layer is laid out in that
  // frame and turned with the page about the raster's centre.
  const turn = normaliseRotation(session.maps.pageRotations[Number(pageView.dataset.originalPage)] ?? 0);
  const size = turn % 180 === 0 ? shown : { width: shown.height, height: shown.width };
  const layer = document.createElement("div");
  layer.className = LAYER_CLASS;
  layer.dataset.pixelWidth = String(pixelWidth);
  layer.dataset.pixelHeight = String(pixelHeight);
  layer.style.width = `${size.width}px`;
  layer.style.height = `${size.height}px`;
  if (turn !== 0) {
    layer.style.left = `${(shown.width - size.width) / 2}px`;
    layer.style.top = `${(shown.height - size.height) / 2}px`;
    layer.style.transform = `rotate(${turn}deg)`;
  }
  const lines = (blocks ?? []).map((block) => lineElement(block, size));
  layer.append(...lines);
  layer.addEventListener("pointerdown", keepPressOnText);
  layer.addEventListener("mousedown", keepPressOnText);
  pageView.append(layer);
  // Natural widths exist only once the lines are in the page.
  for (const line of lines) {
    const stretch = ocrLineStretch(Number(line.dataset.targetWidth), line.offsetWidth);
    if (stretch !== 1) line.style.transform = `scaleX(${stretch})`;
  }
  return layer;
}

/** @param {HTMLElement} pageView */
export function removeOcrTextLayer(pageView) {
  for (const layer of pageView.querySelectorAll(`:scope > .${LAYER_CLASS}`)) layer.remove();
}

/**
 * Lays a page's layer out again from its stored lines, or removes it when the page has none.
 * @param {HTMLElement} pageView
 */
export function refreshOcrTextLayer(pageView) {
  const blocks = session.maps.ocrTextBlocks[Number(pageView.dataset.originalPage)];
  const { raster } = pageParts(pageView);
  const drawn = raster && pageView.dataset.canvasRenderState === "rendered";
  if (!Array.isArray(blocks) || blocks.length === 0 || !drawn) {
    removeOcrTextLayer(pageView);
    return;
  }
  addOcrTextLayer(pageView, blocks, raster.width, raster.height);
}

function refreshAllOcrTextLayers() {
  for (const view of getPageViews()) refreshOcrTextLayer(view);
}

/** @param {MutationRecord[]} records */
function onPagesMutated(records) {
  const touched = new Set();
  for (const record of records) {
    const target = /** @type {HTMLElement} */ (record.target);
    if (record.type === "attributes" && target.classList.contains("page-view")) touched.add(target);
    for (const node of record.addedNodes) {
      if (node instanceof HTMLElement && node.classList.contains("page-view")) touched.add(node);
    }
  }
  for (const view of touched) if (view.isConnected) refreshOcrTextLayer(view);
}

/** Keeps every page's layer over its raster as the pages change. */
export function initOcrTextLayers() {
  const container = pageContainer();
  if (container) {
    new MutationObserver(onPagesMutated).observe(container, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["data-canvas-render-state"],
    });
  }
  for (const name of ["corvexpdf-zoom-changed", "corvexpdf-history-restored", "corvexpdf-pages-changed"]) {
    document.addEventListener(name, refreshAllOcrTextLayers);
  }
  document.addEventListener("corvexpdf-page-rotated", (event) => {
    const page = /** @type {CustomEvent} */ (event).detail?.originalPage;
    const view = getPageViews().find((candidate) => Number(candidate.dataset.originalPage) === page);
    if (view) refreshOcrTextLayer(view);
  });
  document.addEventListener("corvexpdf-document-closed", () => {
    for (const layer of document.querySelectorAll(`.${LAYER_CLASS}`)) layer.remove();
  });
}
