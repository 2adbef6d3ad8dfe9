/**
 * Text box records (the `annotations` map) and the arithmetic of placing, auto-sizing and resizing
 * them. Records are in base units of the page's display frame; screen pixels are base units ×
 * zoom. A record's live view (`textarea`) is a non-enumerable reference, so structural copies and
 * JSON never carry it.
 */
import { CSS_UNITS } from "./page_geometry.js";

export const DEFAULT_TEXT_BOX_TEXT = "Your text here";
export const DEFAULT_TEXT_BOX_WIDTH = 200;
export const TEXT_BOX_LINE_HEIGHT = 1.2;
export const MIN_TEXT_BOX_WIDTH_PX = 50;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 72;
const NARROW_WINDOW_PX = 768;
const RESIZED_FONT_RANGE = [6, 200];

/** @typedef {{fontSize: number, fontFamily: string, color: string, fontWeight: string, fontStyle: string,
 *   textDecoration: string}} TextStyle */

/**
 * The text controls' values right after the Text tool resets them.
 * @param {number} windowWidth
 * @returns {TextStyle}
 */
export function defaultTextStyle(windowWidth) {
  return {
    fontSize: windowWidth <= NARROW_WINDOW_PX ? 24 : 16,
    fontFamily: "helvetica",
    color: "#000000",
    fontWeight: "normal",
    fontStyle: "normal",
    textDecoration: "none",
  };
}

/**
 * @param {{id: string, x: number, y: number} & TextStyle} fields
 * @returns {object} a new text box record with the default text and size
 */
export function createTextBoxRecord({ id, x, y, fontSize, fontFamily, color, fontWeight, fontStyle, textDecoration }) {
  return {
    id,
    x,
    y,
    width: DEFAULT_TEXT_BOX_WIDTH,
    height: 1.5 * fontSize,
    text: DEFAULT_TEXT_BOX_TEXT,
    fontSize,
    color,
    fontFamily,
    fontWeight,
    fontStyle,
    textDecoration,
    rotation: 0,
    manuallyResized: false,
  };
}

/**
 * Attaches (or replaces) the record's live view without making it part of the record's value.
 * @param {object} record
 * @param {HTMLElement | null} view
 */
export function attachLiveView(record, view) {
  Object.defineProperty(record, "textarea", { value: view, writable: true, configurable: true, enumerable: false });
}

/**
 * Where a new box goes in the visible part of a page: the 200-unit box centred, 50 units below the
 * visible top.
 * @param {{left: number, top: number, width: number}} visible relative to the page, screen pixels
 * @param {number} zoom
 * @returns {{x: number, y: number}} base units
 */
export function textBoxPlacement(visible, zoom) {
  const left = visible.left + visible.width / 2 - (DEFAULT_TEXT_BOX_WIDTH / 2) * zoom;
  const top = visible.top + 50 * zoom;
  return { x: left / zoom, y: top / zoom };
}

/**
 * Where a box placed by a double click goes: its top-left at the point, moved left or up only as
 * far as needed for the narrowest box and its first line to stay on the page; its width is the
 * default one, or what is left of the page to the right of it.
 * @param {{x: number, y: number}} point relative to the page, screen pixels
 * @param {{width: number, height: number}} page screen pixels
 * @param {number} fontSize points
 * @param {number} zoom
 * @returns {{x: number, y: number, width: number}} base units
 */
export function textBoxPlacementAt(point, page, fontSize, zoom) {
  const pageWidth = page.width / zoom;
  const pageHeight = page.height / zoom;
  const x = Math.max(0, Math.min(point.x / zoom, pageWidth - MIN_TEXT_BOX_WIDTH_PX));
  const y = Math.max(0, Math.min(point.y / zoom, pageHeight - 1.5 * fontSize));
  return { x, y, width: Math.max(MIN_TEXT_BOX_WIDTH_PX, Math.min(DEFAULT_TEXT_BOX_WIDTH, pageWidth - x)) };
}

/**
 * @param {number} fontSize points
 * @param {number} zoom
 * @returns {number} the displayed font size in screen pixels
 */
export function displayedFontPx(fontSize, zoom) {
  return fontSize * CSS_UNITS * zoom;
}

/**
 * The font size as the size control shows it (two decimals at most). A box scaled by a corner
 * stores this value, so the record, its view and the control agree.
 * @param {number} fontSize points
 * @returns {number}
 */
export function shownFontSize(fontSize) {
  return Number(fontSize.toFixed(2));
}

/**
 * @param {unknown} value what the size control holds
 * @returns {number | null} the size when it is a number from 8 to 72
 */
export function acceptedFontSize(value) {
  const size = Number(value);
  return Number.isFinite(size) && size >= MIN_FONT_SIZE && size <= MAX_FONT_SIZE ? size : null;
}

/**
 * The width a box that sizes itself lays its text out at, in screen pixels: its widest line
 * (already with its margin), at least 50 × zoom, and never reaching past the page's right edge,
 * where its text then wraps. The minimum wins over the edge for a box placed closer to it.
 * @param {number} measuredWidthPx the widest line plus its margin
 * @param {number} roomPx the page's width minus the box's left, at the zoom
 * @param {number} zoom
 * @returns {number}
 */
export function autoSizedWidth(measuredWidthPx, roomPx, zoom) {
  return Math.max(MIN_TEXT_BOX_WIDTH_PX * zoom, Math.min(measuredWidthPx, roomPx));
}

/**
 * The auto-size of a box while typing, in screen pixels. A box the user has not resized takes the
 * width it was laid out at (autoSizedWidth) and the height of its content; a resized box keeps its
 * width and is at least 1.5 × fontSize × zoom high.
 * @param {{manuallyResized: boolean, fontSize: number}} record
 * @param {{widthPx: number, contentHeightPx: number, zoom: number}} sizes
 * @returns {{width: number, height: number}}
 */
export function autoSizedBox(record, { widthPx, contentHeightPx, zoom }) {
  if (!record.manuallyResized) return { width: widthPx, height: contentHeightPx };
  return { width: widthPx, height: Math.max(contentHeightPx, 1.5 * record.fontSize * zoom) };
}

/**
 * @typedef {{left: number, top: number, width: number, height: number}} PixelBox
 * @typedef {"nw" | "ne" | "sw" | "se" | "w" | "e"} TextBoxHandle
 */

/**
 * The scale factor of a corner drag: 1 + s·d/D, d the pointer's distance from the press, D the
 * box's diagonal at the press, s the direction (growing away from the fixed corner is positive).
 * @param {TextBoxHandle} handle a corner
 * @param {number} dx
 * @param {number} dy
 * @param {number} diagonal
 * @returns {number}
 */
export function cornerScaleFactor(handle, dx, dy, diagonal) {
  const along = { se: dx + dy, nw: -(dx + dy), ne: dx - dy, sw: dy - dx }[handle] ?? 0;
  if (!(diagonal > 0) || along === 0) return 1;
  return 1 + (Math.sign(along) * Math.hypot(dx, dy)) / diagonal;
}

/**
 * A text box resized by a handle, in screen pixels. Corners scale box and font together with the
 * opposite corner fixed (font clamped to 6..200 × zoom pixels); sides change only the width (the
 * left one keeps the right edge). Never narrower than 50 pixels or lower than 1.5 × the font.
 * @param {PixelBox} start the box at the press
 * @param {number} startFontPx the displayed font size (fontSize × zoom) at the press
 * @param {TextBoxHandle} handle
 * @param {number} dx pointer movement since the press
 * @param {number} dy
 * @param {number} zoom
 * @returns {{box: PixelBox, fontPx: number}}
 */
export function resizeTextBox(start, startFontPx, handle, dx, dy, zoom) {
  if (handle === "e" || handle === "w") {
    const width = Math.max(MIN_TEXT_BOX_WIDTH_PX, start.width + (handle === "e" ? dx : -dx));
    const left = handle === "w" ? start.left + start.width - width : start.left;
    return { box: { ...start, left, width }, fontPx: startFontPx };
  }
  const factor = cornerScaleFactor(handle, dx, dy, Math.hypot(start.width, start.height));
  const [minFont, maxFont] = RESIZED_FONT_RANGE;
  const fontPx = Math.min(maxFont * zoom, Math.max(minFont * zoom, startFontPx * factor));
  const width = Math.max(MIN_TEXT_BOX_WIDTH_PX, start.width * factor);
  const height = Math.max(1.5 * fontPx, start.height * factor);
  const left = handle === "nw" || handle === "sw" ? start.left + start.width - width : start.left;
  const top = handle === "nw" || handle === "ne" ? start.top + start.height - height : start.top;
  return { box: { left, top, width, height }, fontPx };
}

/**
 * A dragged box's top-left kept inside its page.
 * @param {number} left
 * @param {number} top
 * @param {{width: number, height: number}} box
 * @param {{width: number, height: number}} page
 * @returns {{left: number, top: number}}
 */
export function clampIntoPage(left, top, box, page) {
  return {
    left: Math.min(Math.max(0, left), Math.max(0, page.width - box.width)),
    top: Math.min(Math.max(0, top), Math.max(0, page.height - box.height)),
  };
}

/**
 * The angle of a rotation gesture: the angle at the press plus how far the pointer turned around
 * the element's centre, reduced into [0, 360). Angles are clockwise on screen, in degrees.
 * @param {number} startAngle the element's rotation at the press
 * @param {{x: number, y: number}} centre
 * @param {{x: number, y: number}} press pointer at the press
 * @param {{x: number, y: number}} pointer pointer now
 * @returns {number}
 */
export function rotatedAngle(startAngle, centre, press, pointer) {
  const angleOf = (point) => (Math.atan2(point.y - centre.y, point.x - centre.x) * 180) / Math.PI;
  const angle = startAngle + angleOf(pointer) - angleOf(press);
  return ((angle % 360) + 360) % 360;
}

/**
 * Where the text controls go for a box: above its on-screen outline (the bounding rectangle of the
 * box as turned) when they fit there, reaching at most `overhang` above the page; else below it;
 * aligned with its left and kept inside the page horizontally. Everything in pixels relative to
 * the page.
 * @param {{left: number, top: number, right: number, bottom: number}} outline
 * @param {{width: number, height: number}} panel
 * @param {{width: number, height: number}} page
 * @param {{gap: number, overhang: number}} spacing
 * @returns {{left: number, top: number}}
 */
export function textControlsPlacement(outline, panel, page, { gap, overhang }) {
  const above = outline.top - gap - panel.height;
  const top = above >= -overhang ? above : outline.bottom + gap;
  const left = Math.max(0, Math.min(outline.left, page.width - panel.width));
  return { left, top };
}

/**
 * The point a turned box turns about, relative to its view's top-left in screen pixels: the middle
 * of its text block (half its widest line across; half its lines down from the top of the first
 * line's glyphs, which sit half the leading below the line's top), inside the 1-pixel border.
 * The written file turns the text about that same point, so the page shows what the file gets even
 * when the box is wider than its text.
 * @param {{widestLinePx: number, lineCount: number, lineHeightPx: number, halfLeadingPx: number}} text
 * @returns {{x: number, y: number}}
 */
export function textRotationOrigin({ widestLinePx, lineCount, lineHeightPx, halfLeadingPx }) {
  const border = 1;
  return {
    x: border + widestLinePx / 2,
    y: border + halfLeadingPx + (Math.max(1, lineCount) * lineHeightPx) / 2,
  };
}
