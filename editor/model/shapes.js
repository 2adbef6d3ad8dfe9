/**
 * Shapes (rectangles, circles, lines and arrows) and the armed rectangle placement that draws them
 * and redaction boxes: the banner's labels, when a press and release count as a drag, the box a
 * drag or a click gives a shape, the shape record, the resize minimums and how a view draws a
 * shape so that it matches the written file. Placement geometry is in screen pixels relative to
 * the page view; records are in base units.
 */
import { lineEnds } from "./elements.js";

/** A placement press released after moving at least this far (screen pixels, either axis) is a drag. */
export const RECT_PLACEMENT_DRAG_THRESHOLD = 6;
/** The click a browser sends after the placing release is swallowed within this time. */
export const PLACEMENT_CLICK_SWALLOW_MS = 400;
/** A rectangle or circle side, a line or arrow length: never below this (base units). */
export const SHAPE_MIN_SIZE = 20;
/** A line's or arrow's box is at least this high once resized (base units). */
export const BAR_MIN_HEIGHT = 3;
/** The length of each stroke of an arrow head (base units) and its angle to the line (degrees). */
export const ARROWHEAD_LENGTH = 10;
export const ARROWHEAD_ANGLE = 30;

export const DEFAULT_SHAPE_COLOR = "#3498db";
export const DEFAULT_STROKE_WIDTH = 2;

/** @typedef {"rectangle" | "circle" | "line" | "arrow"} ShapeType */

/** The shape each tool button places. */
export const SHAPE_TOOLS = Object.freeze({
  "rectangle-mode": "rectangle",
  "circle-mode": "circle",
  "line-mode": "line",
  "arrow-mode": "arrow",
});

/** What the placement banner calls the element each armed tool draws. */
export const PLACEMENT_LABELS = Object.freeze({
  "black-box-mode": "a redaction box",
  "rectangle-mode": "a rectangle",
  "circle-mode": "a circle",
  "line-mode": "a line",
  "arrow-mode": "an arrow",
});

/**
 * @param {string} label
 * @returns {string} the banner shown while a placement is armed
 */
export function placementBannerText(label) {
  return `Drag on the page to draw ${label}, or click to place one`;
}

/**
 * @typedef {{x: number, y: number}} Point
 * @typedef {{left: number, top: number, width: number, height: number}} Rect
 */

/**
 * A pointer position kept on its page.
 * @param {Point} point relative to the page's top-left, screen pixels
 * @param {{width: number, height: number}} page
 * @returns {Point}
 */
export function clampToPage(point, page) {
  return {
    x: Math.min(Math.max(0, point.x), page.width),
    y: Math.min(Math.max(0, point.y), page.height),
  };
}

/**
 * @param {Point} a
 * @param {Point} b
 * @returns {Rect} the rectangle two corners span
 */
export function spannedRect(a, b) {
  return {
    left: Math.min(a.x, b.x),
    top: Math.min(a.y, b.y),
    width: Math.abs(a.x - b.x),
    height: Math.abs(a.y - b.y),
  };
}

/**
 * @param {Rect} rect the dragged rectangle, screen pixels
 * @returns {boolean} whether the release places the dragged rectangle (else it is a click)
 */
export function isPlacementDrag(rect) {
  return rect.width >= RECT_PLACEMENT_DRAG_THRESHOLD || rect.height >= RECT_PLACEMENT_DRAG_THRESHOLD;
}

/**
 * @param {ShapeType} type
 * @returns {boolean} whether the shape is a bar (a line or an arrow)
 */
export function isBar(type) {
  return type === "line" || type === "arrow";
}

/**
 * @param {ShapeType} type
 * @returns {{width: number, height: number}} the size a click places, base units
 */
export function clickedShapeSize(type) {
  return isBar(type) ? { width: 150, height: 2 } : { width: 100, height: 100 };
}

/**
 * The box of a shape placed by a click: its click size centred on the point.
 * @param {ShapeType} type
 * @param {Point} point base units
 * @returns {{x: number, y: number, width: number, height: number}} base units
 */
export function shapeBoxAtPoint(type, point) {
  const { width, height } = clickedShapeSize(type);
  return { x: point.x - width / 2, y: point.y - height / 2, width, height };
}

/**
 * The box of a shape placed by a drag: rectangles and circles take the dragged rectangle with each
 * side at least 20 units; lines and arrows take its width (at least 20) as their length, start at
 * its left edge and lie centred on the press point, 2 units high.
 * @param {ShapeType} type
 * @param {Rect} dragged base units
 * @param {Point} press base units
 * @returns {{x: number, y: number, width: number, height: number}} base units
 */
export function shapeBoxFromDrag(type, dragged, press) {
  const width = Math.max(SHAPE_MIN_SIZE, dragged.width);
  if (isBar(type)) {
    const { height } = clickedShapeSize(type);
    return { x: dragged.left, y: press.y - height / 2, width, height };
  }
  return { x: dragged.left, y: dragged.top, width, height: Math.max(SHAPE_MIN_SIZE, dragged.height) };
}

/**
 * A new shape record with the shape defaults and its line ends.
 * @param {{id: string, type: ShapeType, x: number, y: number, width: number, height: number}} fields
 * @returns {any}
 */
export function createShapeRecord({ id, type, x, y, width, height }) {
  const box = { x, y, width, height };
  return {
    id,
    type,
    ...box,
    ...lineEnds(box),
    borderColor: DEFAULT_SHAPE_COLOR,
    fillColor: DEFAULT_SHAPE_COLOR,
    hasBorder: true,
    hasFill: false,
    strokeWidth: DEFAULT_STROKE_WIDTH,
  };
}

/**
 * The shared resize rule of a shape's one handle, in screen pixels at the zoom.
 * @param {{type: ShapeType}} record
 * @param {number} zoom
 * @returns {import("./elements.js").ResizeRule}
 */
export function shapeResizeRule(record, zoom) {
  return {
    keepAspectAtCorners: false,
    minWidth: SHAPE_MIN_SIZE * zoom,
    minHeight: (isBar(record.type) ? BAR_MIN_HEIGHT : SHAPE_MIN_SIZE) * zoom,
  };
}

/**
 * The stroke width a control's text gives: a whole number, 2 when it is not a number, at least 1.
 * @param {string | number} value
 * @returns {number}
 */
export function acceptedStrokeWidth(value) {
  const width = Math.round(Number.parseFloat(String(value)));
  if (!Number.isFinite(width)) return DEFAULT_STROKE_WIDTH;
  return Math.max(1, width);
}

/**
 * @param {string | undefined} colour
 * @param {string} fallback
 * @returns {string} the colour as lower-case #rrggbb, or the fallback when it is not one
 */
export function normalizeHexColor(colour, fallback) {
  const digits = String(colour ?? "").replace(/^#/, "");
  return /^[0-9a-f]{6}$/i.test(digits) ? `#${digits.toLowerCase()}` : fallback;
}

/**
 * @typedef {object} ShapePicture what a shape's view draws, screen pixels in the view's box
 * @property {"rect" | "ellipse" | "bar"} form
 * @property {string} stroke border (or line) colour
 * @property {string | null} fill fill colour, null without fill
 * @property {number} strokeWidth 0 without border (bars always have one)
 * @property {{x: number, y: number, width: number, height: number}} [rect] for rectangles and circles
 *   (a circle is the ellipse inscribed in it)
 * @property {[number, number, number, number][]} [segments] for bars: the line, then the head strokes
 */

/**
 * How a shape shows at a zoom, drawn as the written file draws it: the outline lies inside the box
 * (inset by half the stroke), a fill without border covers the whole box, a bar is a line through
 * the middle of its box with an arrow head of two 10-unit strokes at ±30° at its end.
 * @param {any} record
 * @param {number} zoom
 * @returns {ShapePicture}
 */
export function shapePicture(record, zoom) {
  const stroke = normalizeHexColor(record.borderColor ?? record.color, DEFAULT_SHAPE_COLOR);
  const width = (Number(record.strokeWidth ?? DEFAULT_STROKE_WIDTH) || 0) * zoom;
  const boxWidth = record.width * zoom;
  const boxHeight = record.height * zoom;
  if (isBar(record.type)) {
    const middle = boxHeight / 2;
    /** @type {[number, number, number, number][]} */
    const segments = [[0, middle, boxWidth, middle]];
    if (record.type === "arrow") {
      const length = ARROWHEAD_LENGTH * zoom;
      const spread = (ARROWHEAD_ANGLE * Math.PI) / 180;
      for (const side of [-1, 1]) {
        segments.push([
          boxWidth,
          middle,
          boxWidth - length * Math.cos(spread),
          middle + side * length * Math.sin(spread),
        ]);
      }
    }
    return { form: "bar", stroke, fill: null, strokeWidth: width, segments };
  }
  const hasBorder = record.hasBorder !== false;
  const fill = record.hasFill === true ? normalizeHexColor(record.fillColor, stroke) : null;
  const inset = hasBorder ? width : 0;
  return {
    form: record.type === "circle" ? "ellipse" : "rect",
    stroke,
    fill,
    strokeWidth: hasBorder ? width : 0,
    rect: {
      x: inset / 2,
      y: inset / 2,
      width: Math.max(0, boxWidth - inset),
      height: Math.max(0, boxHeight - inset),
    },
  };
}
