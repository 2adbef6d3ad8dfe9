/**
 * Crop margins: what dragging a margin handle stores, and where the darkened bands and the handles
 * of the crop overlay lie. Margins are base units of the page as displayed (after rotation).
 */

/** @typedef {{top: number, right: number, bottom: number, left: number}} CropMargins */
/** @typedef {"top" | "right" | "bottom" | "left"} CropSide */
/** @typedef {{x: number, y: number, width: number, height: number}} Box */

export const CROP_SIDES = /** @type {CropSide[]} */ (["top", "right", "bottom", "left"]);

/** @returns {CropMargins} */
export function emptyCrop() {
  return { top: 0, right: 0, bottom: 0, left: 0 };
}

/**
 * @param {CropSide} side
 * @param {{width: number, height: number}} page displayed size in base units
 * @returns {number} the largest margin on that side: half the page across it
 */
export function maxMargin(side, page) {
  return (side === "top" || side === "bottom" ? page.height : page.width) / 2;
}

/**
 * The margin after a handle has been dragged by a pointer movement.
 * @param {CropSide} side
 * @param {number} start the margin when the drag began
 * @param {{dx: number, dy: number}} moved pointer movement in screen pixels
 * @param {number} zoom
 * @param {{width: number, height: number}} page displayed size in base units
 * @returns {number}
 */
export function draggedMargin(side, start, { dx, dy }, zoom, page) {
  const inward = { top: dy, bottom: -dy, left: dx, right: -dx }[side] / zoom;
  return Math.min(maxMargin(side, page), Math.max(0, start + inward));
}

/**
 * The four darkened bands over the margins to be cut away, in base units (empty ones included).
 * @param {CropMargins} margins
 * @param {{width: number, height: number}} page
 * @returns {Record<CropSide, Box>}
 */
export function cropBands(margins, page) {
  const { top, right, bottom, left } = margins;
  const middle = Math.max(0, page.height - top - bottom);
  return {
    top: { x: 0, y: 0, width: page.width, height: top },
    bottom: { x: 0, y: page.height - bottom, width: page.width, height: bottom },
    left: { x: 0, y: top, width: left, height: middle },
    right: { x: page.width - right, y: top, width: right, height: middle },
  };
}

/**
 * The centres of the four handles: the middle of each margin line, in base units.
 * @param {CropMargins} margins
 * @param {{width: number, height: number}} page
 * @returns {Record<CropSide, {x: number, y: number}>}
 */
export function handleCentres(margins, page) {
  const { top, right, bottom, left } = margins;
  const midX = left + (page.width - left - right) / 2;
  const midY = top + (page.height - top - bottom) / 2;
  return {
    top: { x: midX, y: top },
    bottom: { x: midX, y: page.height - bottom },
    left: { x: left, y: midY },
    right: { x: page.width - right, y: midY },
  };
}
