/**
 * Crop mode: every page gets an overlay with four darkened margin bands and a round handle in the
 * middle of each margin line. Dragging a handle stores that margin in cropSettings (base units of
 * the page as displayed); the export turns the margins into the page's crop box. Leaving the mode
 * removes the overlays and keeps the margins.
 */
import { CROP_SIDES, cropBands, draggedMargin, emptyCrop, handleCentres } from "../../model/crop.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";
import { follow } from "../elements/gestures.js";
import { activateTool, getActiveTool } from "../modes.js";
import { pageParts } from "../page_view.js";
import { pageToolbarGroup, toolbarButton } from "./rotation.js";

const CROP_TOOL = "crop-mode";

/** @param {HTMLElement} view @returns {{width: number, height: number}} the displayed size in base units */
function displayedSize(view) {
  const { raster } = pageParts(view);
  return { width: Number(raster.dataset.baseWidth) || 0, height: Number(raster.dataset.baseHeight) || 0 };
}

/** @param {HTMLElement} view @returns {import("../../model/crop.js").CropMargins} */
function marginsOf(view) {
  return session.maps.cropSettings[Number(view.dataset.originalPage)] ?? emptyCrop();
}

/**
 * Places the bands and handles of one page's overlay for its margins and the current zoom.
 * @param {HTMLElement} view
 */
function layoutOverlay(view) {
  const overlay = view.querySelector(":scope > .crop-overlay");
  if (!overlay) return;
  const zoom = session.currentZoom;
  const page = displayedSize(view);
  const margins = marginsOf(view);
  const bands = cropBands(margins, page);
  const centres = handleCentres(margins, page);
  for (const side of CROP_SIDES) {
    const band = /** @type {HTMLElement} */ (overlay.querySelector(`.crop-band[data-side="${side}"]`));
    Object.assign(band.style, {
      left: `${bands[side].x * zoom}px`,
      top: `${bands[side].y * zoom}px`,
      width: `${bands[side].width * zoom}px`,
      height: `${bands[side].height * zoom}px`,
    });
    const handle = /** @type {HTMLElement} */ (overlay.querySelector(`.crop-handle[data-side="${side}"]`));
    handle.style.left = `${centres[side].x * zoom}px`;
    handle.style.top = `${centres[side].y * zoom}px`;
  }
}

/**
 * Follows a handle drag: each move stores the margin, clamped to half the page.
 * @param {HTMLElement} view
 * @param {import("../../model/crop.js").CropSide} side
 * @param {PointerEvent} press
 */
function dragHandle(view, side, press) {
  press.preventDefault();
  press.stopPropagation();
  const originalPage = Number(view.dataset.originalPage);
  const start = marginsOf(view)[side];
  const zoom = session.currentZoom;
  const move = (/** @type {PointerEvent} */ event) => {
    const moved = { dx: event.clientX - press.clientX, dy: event.clientY - press.clientY };
    const record = (session.maps.cropSettings[originalPage] ??= emptyCrop());
    record[side] = draggedMargin(side, start, moved, zoom, displayedSize(view));
    layoutOverlay(view);
    session.hasUnsavedChanges = true;
  };
  follow(move, (event) => move(event));
}

/** @param {HTMLElement} view */
function addOverlay(view) {
  if (view.querySelector(":scope > .crop-overlay")) return;
  const overlay = document.createElement("div");
  overlay.className = "crop-overlay";
  for (const side of CROP_SIDES) {
    const band = document.createElement("div");
    band.className = "crop-band";
    band.dataset.side = side;
    overlay.append(band);
  }
  for (const side of CROP_SIDES) {
    const handle = document.createElement("div");
    handle.className = "crop-handle";
    handle.dataset.side = side;
    handle.title = `Drag to crop the ${side} margin`;
    handle.addEventListener("pointerdown", (event) => dragHandle(view, side, event));
    overlay.append(handle);
  }
  view.append(overlay);
  layoutOverlay(view);
}

function showOverlays() {
  for (const view of getPageViews()) addOverlay(view);
}

function removeOverlays() {
  for (const overlay of document.querySelectorAll(".page-view > .crop-overlay")) overlay.remove();
}

/** Lays the overlays out again when they are shown (zoom, rotation, pages added). */
function refreshOverlays() {
  if (getActiveTool() !== CROP_TOOL) return;
  showOverlays();
  for (const view of getPageViews()) layoutOverlay(view);
}

/** "Crop Page" enters crop mode, or leaves it for the select tool when it is on. */
function toggleCropMode() {
  if (!session.currentPdf) return;
  activateTool(getActiveTool() === CROP_TOOL ? "default-mode" : CROP_TOOL);
}

/** Creates the "Crop Page" tool button and follows the mode. */
export function initCrop() {
  // Not a generic tool button: this one toggles, so it keeps its own click and active state.
  const button = toolbarButton(CROP_TOOL, "Crop", "Crop Page");
  button.addEventListener("click", toggleCropMode);
  pageToolbarGroup().append(button);

  document.addEventListener("corvexpdf-tool-activated", (event) => {
    if (/** @type {CustomEvent} */ (event).detail.tool !== CROP_TOOL) return;
    button.classList.add("active");
    showOverlays();
  });
  document.addEventListener("corvexpdf-modes-reset", () => {
    button.classList.remove("active");
    removeOverlays();
  });
  for (const name of ["corvexpdf-zoom-changed", "corvexpdf-page-rotated", "corvexpdf-pages-changed"]) {
    document.addEventListener(name, refreshOverlays);
  }
}
