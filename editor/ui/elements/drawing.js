/**
 * Freehand drawings (the `drawings` map): draw mode puts a drawing surface over every page and a
 * colour and stroke-width picker above them; a stroke drawn on a surface becomes a drawing record
 * whose view shows the stroke as an image stretched over the record's box.
 */
import {
  DEFAULT_DRAW_COLOR,
  DEFAULT_STROKE_WIDTH,
  MIN_STROKE_POINTS,
  createDrawingRecord,
  strokeImage,
} from "../../model/drawings.js";
import { generateId } from "../../model/ids.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";
import { saveUndoState } from "../history.js";
import { createElementView, placeView, registerElementKind } from "./element_views.js";

const MAP = "drawings";
const HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se", "w", "e"]);
/** Corners keep the drawing's proportions; no side below 20 screen pixels. */
const RESIZE_RULE = { keepAspectAtCorners: true, minWidth: 20, minHeight: 20 };
/** Image pixels per base unit (times the device pixel ratio), so a stroke stays sharp when zoomed. */
const IMAGE_PIXELS_PER_UNIT = 2;
const MAX_IMAGE_SIDE_PX = 4096;
const MAX_STROKE_WIDTH = 50;

/** The draw picker's values. */
const pen = { color: DEFAULT_DRAW_COLOR, strokeWidth: DEFAULT_STROKE_WIDTH };
let drawMode = false;
/** @type {{surface: HTMLCanvasElement, pageView: HTMLElement, points: {x: number, y: number}[]} | null} */
let stroke = null;

/**
 * Paints a drawing's stroke into its image: the path's extent plus the margin, round caps and
 * joins, the stroke width in base units.
 * @param {HTMLCanvasElement} canvas
 * @param {{paths: {x: number, y: number}[], color: string, strokeWidth: number}} record
 */
function paintStrokeImage(canvas, record) {
  const image = strokeImage(record.paths);
  const wanted = IMAGE_PIXELS_PER_UNIT * (window.devicePixelRatio || 1);
  const scale = Math.min(wanted, MAX_IMAGE_SIDE_PX / Math.max(image.width, image.height));
  canvas.width = Math.max(1, Math.round(image.width * scale));
  canvas.height = Math.max(1, Math.round(image.height * scale));
  const context = canvas.getContext("2d");
  if (!context) return;
  context.scale(canvas.width / image.width, canvas.height / image.height);
  context.strokeStyle = record.color;
  context.lineWidth = record.strokeWidth;
  context.lineCap = "round";
  context.lineJoin = "round";
  context.beginPath();
  image.points.forEach((point, index) =>
    index === 0 ? context.moveTo(point.x, point.y) : context.lineTo(point.x, point.y),
  );
  context.stroke();
}

/**
 * Builds the view of a drawing record on its page; strokes of fewer than 2 points get none.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement | null}
 */
export function renderDrawing(record, pageView) {
  if (!Array.isArray(record.paths) || record.paths.length < MIN_STROKE_POINTS) return null;
  const view = createElementView(record, { map: MAP, className: "drawing", handles: [...HANDLES] });
  const image = document.createElement("canvas");
  image.className = "drawing-image";
  paintStrokeImage(image, record);
  view.prepend(image);
  pageView.append(view);
  placeView(view, MAP, record, session.currentZoom);
  return view;
}

/** @param {HTMLElement} pageView @returns {HTMLCanvasElement | null} */
function surfaceOf(pageView) {
  return pageView.querySelector(":scope > .drawing-surface");
}

/** @param {HTMLCanvasElement} surface */
function clearSurface(surface) {
  surface.getContext("2d")?.clearRect(0, 0, surface.width, surface.height);
}

/**
 * Sizes a surface to its page at the current zoom (which clears it).
 * @param {HTMLCanvasElement} surface
 * @param {HTMLElement} pageView
 */
function sizeSurface(surface, pageView) {
  const ratio = window.devicePixelRatio || 1;
  surface.width = Math.max(1, Math.round(pageView.clientWidth * ratio));
  surface.height = Math.max(1, Math.round(pageView.clientHeight * ratio));
  surface.style.width = `${pageView.clientWidth}px`;
  surface.style.height = `${pageView.clientHeight}px`;
}

/**
 * @param {PointerEvent | WheelEvent} event
 * @param {HTMLElement} pageView
 * @returns {{x: number, y: number}} the pointer on the page, base units
 */
function pointOnPage(event, pageView) {
  const frame = pageView.getBoundingClientRect();
  const zoom = session.currentZoom;
  return { x: (event.clientX - frame.left) / zoom, y: (event.clientY - frame.top) / zoom };
}

/**
 * Paints the newest segment of the stroke being drawn, at the stroke width × zoom.
 * @param {HTMLCanvasElement} surface
 * @param {{x: number, y: number}} from base units
 * @param {{x: number, y: number}} to
 */
function paintSegment(surface, from, to) {
  const context = surface.getContext("2d");
  if (!context) return;
  const scale = (window.devicePixelRatio || 1) * session.currentZoom;
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.strokeStyle = pen.color;
  context.lineWidth = pen.strokeWidth;
  context.lineCap = "round";
  context.lineJoin = "round";
  context.beginPath();
  context.moveTo(from.x, from.y);
  context.lineTo(to.x, to.y);
  context.stroke();
}

/**
 * Stores a finished stroke as a drawing on its page (after an undo snapshot), shows it and clears
 * the surface. Strokes of fewer than 2 points are dropped.
 * @param {HTMLElement} pageView
 * @param {{x: number, y: number}[]} paths base units
 * @returns {any | null} the new record
 */
export function saveDrawing(pageView, paths) {
  const surface = surfaceOf(pageView);
  if (surface) clearSurface(surface);
  const record = createDrawingRecord({ id: generateId(), paths, color: pen.color, strokeWidth: pen.strokeWidth });
  if (!record) return null;
  saveUndoState();
  (session.maps.drawings[Number(pageView.dataset.originalPage)] ??= []).push(record);
  session.hasUnsavedChanges = true;
  renderDrawing(record, pageView);
  return record;
}

/** Ends the stroke being drawn: kept when it has 2 points or more. */
function endStroke() {
  if (!stroke) return;
  const { pageView, points, surface } = stroke;
  stroke = null;
  if (points.length >= MIN_STROKE_POINTS) saveDrawing(pageView, points);
  else clearSurface(surface);
}

/**
 * A drawing surface over a page: a press starts a stroke, moves extend it, a release, leaving the
 * page or a cancelled touch ends it.
 * @param {HTMLElement} pageView
 * @returns {HTMLCanvasElement}
 */
function createSurface(pageView) {
  const surface = document.createElement("canvas");
  surface.className = "drawing-surface";
  sizeSurface(surface, pageView);
  surface.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    endStroke();
    stroke = { surface, pageView, points: [pointOnPage(event, pageView)] };
  });
  surface.addEventListener("pointermove", (event) => {
    if (stroke?.surface !== surface) return;
    const point = pointOnPage(event, pageView);
    paintSegment(surface, stroke.points[stroke.points.length - 1], point);
    stroke.points.push(point);
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel"]) {
    surface.addEventListener(type, () => {
      if (stroke?.surface === surface) endStroke();
    });
  }
  surface.addEventListener(
    "wheel",
    (event) => {
      if (stroke) event.preventDefault();
    },
    { passive: false },
  );
  pageView.append(surface);
  return surface;
}

/** @param {HTMLElement} pageView */
function ensureSurface(pageView) {
  if (!surfaceOf(pageView)) createSurface(pageView);
}

function removeSurfaces() {
  stroke = null;
  for (const surface of document.querySelectorAll(".page-view > .drawing-surface")) surface.remove();
}

/** Every page gets a fresh surface (draw mode entered, or a history state restored). */
function recreateSurfaces() {
  removeSurfaces();
  for (const pageView of getPageViews()) createSurface(pageView);
}

/** @returns {HTMLElement} the colour and stroke-width picker of draw mode */
function createDrawPicker() {
  const picker = document.createElement("div");
  picker.id = "draw-picker";
  picker.className = "tool-picker draw-picker";
  picker.setAttribute("role", "toolbar");
  picker.setAttribute("aria-label", "Draw");
  picker.hidden = true;

  const colorLabel = document.createElement("label");
  colorLabel.textContent = "Colour";
  const color = document.createElement("input");
  color.type = "color";
  color.id = "draw-color";
  color.value = pen.color;
  color.addEventListener("input", () => (pen.color = color.value));
  colorLabel.append(color);

  const widthLabel = document.createElement("label");
  widthLabel.textContent = "Width";
  const width = document.createElement("input");
  width.type = "number";
  width.id = "draw-stroke-width";
  width.min = "1";
  width.max = String(MAX_STROKE_WIDTH);
  width.step = "1";
  width.value = String(pen.strokeWidth);
  width.addEventListener("input", () => {
    const value = Number(width.value);
    if (Number.isFinite(value) && value > 0) pen.strokeWidth = Math.min(MAX_STROKE_WIDTH, value);
  });
  widthLabel.append(width);

  picker.append(colorLabel, widthLabel);
  return picker;
}

function showDrawPicker(shown) {
  const picker = document.getElementById("draw-picker");
  if (picker) picker.hidden = !shown;
}

registerElementKind({
  map: MAP,
  label: "freehand drawing",
  render: renderDrawing,
  resizeRule: RESIZE_RULE,
});

/** Wires draw mode: its picker, the surfaces on every page and their upkeep. */
export function initDrawing() {
  document.getElementById("element-tool-panels")?.append(createDrawPicker());
  document.addEventListener("corvexpdf-tool-activated", (event) => {
    if (/** @type {CustomEvent} */ (event).detail.tool !== "draw-mode") return;
    drawMode = true;
    showDrawPicker(true);
    recreateSurfaces();
  });
  document.addEventListener("corvexpdf-modes-reset", () => {
    drawMode = false;
    showDrawPicker(false);
    removeSurfaces();
  });
  document.addEventListener("corvexpdf-page-elements-rendered", (event) => {
    if (drawMode) ensureSurface(/** @type {CustomEvent} */ (event).detail.pageView);
  });
  document.addEventListener("corvexpdf-history-restored", () => {
    if (drawMode) recreateSurfaces();
  });
  document.addEventListener("corvexpdf-zoom-changed", () => {
    stroke = null;
    for (const pageView of getPageViews()) {
      const surface = surfaceOf(pageView);
      if (surface) sizeSurface(surface, pageView);
    }
  });
}
