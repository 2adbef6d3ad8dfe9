/**
 * Shapes (the `shapes` map): the rectangle, circle, line and arrow tools arm a placement; the view
 * draws the shape as the written file does (outline inside the box, arrow heads of two strokes);
 * the one handle (bottom-right) resizes it, and the shape controls edit the selected one.
 */
import { generateId } from "../../model/ids.js";
import { session } from "../../model/session.js";
import {
  SHAPE_TOOLS,
  createShapeRecord,
  shapeBoxAtPoint,
  shapeBoxFromDrag,
  shapePicture,
  shapeResizeRule,
} from "../../model/shapes.js";
import { saveUndoState } from "../history.js";
import { createElementView, placeView, recordOf, registerElementKind } from "./element_views.js";
import { initRectPlacement, registerPlacementTool, startRectPlacement } from "./rect_placement.js";
import { getSelectedElement, selectElement } from "./selection.js";
import { followShapeControls, hideShapeControls, initShapeControls, showShapeControls } from "./shape_controls.js";

const MAP = "shapes";
const SVG = "http://www.w3.org/2000/svg";
/** Lines are only a few units high: a wider invisible stroke makes them easy to press. */
const BAR_HIT_PX = 12;

/**
 * @param {string} name
 * @param {Record<string, string | number>} attributes
 * @returns {SVGElement}
 */
function svgElement(name, attributes) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

/**
 * Draws a shape into its view's picture at the zoom.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {number} zoom
 */
function drawShape(view, record, zoom) {
  const picture = shapePicture(record, zoom);
  const svg = /** @type {SVGSVGElement} */ (view.querySelector(":scope > svg.shape-picture"));
  const width = record.width * zoom;
  const height = record.height * zoom;
  svg.setAttribute("width", String(width));
  svg.setAttribute("height", String(height));
  svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
  /** @type {SVGElement[]} */
  const parts = [];
  if (picture.form === "bar") {
    for (const [x1, y1, x2, y2] of picture.segments ?? []) {
      parts.push(svgElement("line", { x1, y1, x2, y2, class: "shape-hit", "stroke-width": BAR_HIT_PX }));
      parts.push(svgElement("line", { x1, y1, x2, y2, stroke: picture.stroke, "stroke-width": picture.strokeWidth }));
    }
  } else {
    const rect = /** @type {NonNullable<typeof picture.rect>} */ (picture.rect);
    const paint = {
      fill: picture.fill ?? "none",
      stroke: picture.strokeWidth > 0 ? picture.stroke : "none",
      "stroke-width": picture.strokeWidth,
    };
    parts.push(
      picture.form === "ellipse"
        ? svgElement("ellipse", {
            cx: rect.x + rect.width / 2,
            cy: rect.y + rect.height / 2,
            rx: rect.width / 2,
            ry: rect.height / 2,
            ...paint,
          })
        : svgElement("rect", { ...rect, ...paint }),
    );
  }
  svg.replaceChildren(...parts);
}

/**
 * Lays a shape's view out from its record; the controls follow the selected one.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {number} zoom
 */
function layoutShape(view, record, zoom) {
  placeView(view, MAP, record, zoom);
  drawShape(view, record, zoom);
  if (view === getSelectedElement()) followShapeControls(view);
}

/**
 * Builds the view of a shape record on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderShape(record, pageView) {
  const view = createElementView(record, { map: MAP, className: `shape shape-${record.type}`, handles: ["se"] });
  view.prepend(svgElement("svg", { class: "shape-picture", "aria-hidden": "true" }));
  pageView.append(view);
  layoutShape(view, record, session.currentZoom);
  return view;
}

/**
 * Places a shape where the placement was made: a dragged rectangle or a click.
 * @param {import("../../model/shapes.js").ShapeType} type
 * @param {import("./rect_placement.js").Placement} placement
 * @returns {any} the new record
 */
export function insertShape(type, { pageView, rect, point, press }) {
  const zoom = session.currentZoom;
  const box = rect
    ? shapeBoxFromDrag(
        type,
        { left: rect.left / zoom, top: rect.top / zoom, width: rect.width / zoom, height: rect.height / zoom },
        { x: press.x / zoom, y: press.y / zoom },
      )
    : shapeBoxAtPoint(type, { x: point.x / zoom, y: point.y / zoom });
  const record = createShapeRecord({ id: generateId(), type, ...box });
  saveUndoState();
  (session.maps.shapes[Number(pageView.dataset.originalPage)] ??= []).push(record);
  session.hasUnsavedChanges = true;
  selectElement(renderShape(record, pageView));
  return record;
}

registerElementKind({
  map: MAP,
  label: "shape",
  render: renderShape,
  layout: layoutShape,
  resizeRule: (record) => shapeResizeRule(record, session.currentZoom),
  onSelect: (view, record) => showShapeControls(view, record),
  onDeselect: () => hideShapeControls(),
});

/** Wires the shape tools and the shape controls. */
export function initShapes() {
  initRectPlacement();
  initShapeControls((view) => {
    const record = recordOf(view);
    if (record) layoutShape(view, record, session.currentZoom);
  });
  for (const [tool, type] of Object.entries(SHAPE_TOOLS)) {
    registerPlacementTool(tool, (placement) => insertShape(/** @type {any} */ (type), placement));
    document.getElementById(tool)?.addEventListener("click", () => startRectPlacement(tool));
  }
  document.addEventListener("corvexpdf-element-drag-started", hideShapeControls);
}
