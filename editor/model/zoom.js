/** Zoom levels and the page-fit arithmetic of the viewport. */

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 10.0;
export const ZOOM_STEP = 0.1;
/** Pinch changes smaller than this are ignored, so a steady hand does not re-layout every frame. */
export const PINCH_THRESHOLD = 0.02;
const FIT_MARGIN = 40;
const AUTO_MAX_ZOOM = 1.25;

/** @param {number} zoom @returns {number} */
export function clampZoom(zoom) {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** @param {number} value @param {number} decimals @returns {number} */
function roundTo(value, decimals) {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

/** @param {number} zoom @returns {number} the next level up */
export function zoomInLevel(zoom) {
  return clampZoom(roundTo(zoom + ZOOM_STEP, 1));
}

/** @param {number} zoom @returns {number} the next level down */
export function zoomOutLevel(zoom) {
  return clampZoom(roundTo(zoom - ZOOM_STEP, 1));
}

/**
 * @param {number} startZoom zoom when the fingers went down
 * @param {number} startDistance finger distance then
 * @param {number} distance finger distance now
 * @param {number} currentZoom
 * @returns {number | null} the zoom to apply, or null when the change is below the threshold
 */
export function pinchZoomLevel(startZoom, startDistance, distance, currentZoom) {
  if (!(startDistance > 0)) return null;
  const zoom = roundTo(clampZoom((startZoom * distance) / startDistance), 2);
  return Math.abs(zoom - currentZoom) > PINCH_THRESHOLD ? zoom : null;
}

/**
 * @param {number | string} value a zoom, or "page-width", "page-height", "page-fit", "auto"
 * @param {{width: number, height: number}} container
 * @param {{width: number, height: number}} content
 * @param {boolean} isLandscape
 * @returns {number}
 */
export function calculateZoomScale(value, container, content, isLandscape) {
  if (typeof value === "number") return value;
  const pageWidth = (container.width - FIT_MARGIN) / content.width;
  const pageHeight = (container.height - FIT_MARGIN) / content.height;
  const pageFit = Math.min(pageWidth, pageHeight);
  switch (value) {
    case "page-width":
      return pageWidth;
    case "page-height":
      return pageHeight;
    case "page-fit":
      return pageFit;
    default:
      return isLandscape ? pageFit : Math.min(pageWidth, AUTO_MAX_ZOOM);
  }
}

/** Wheel travel in pixels that makes one zoom step: one notch of a mouse wheel. */
export const WHEEL_STEP_PIXELS = 100;
const DOM_DELTA_PIXEL = 0;

/**
 * Turns Ctrl+wheel travel into zoom steps. A mouse notch (a line or page event, or a pixel event
 * of a notch's size or more) is one step of its own; the many small deltas of a trackpad are carried
 * over until they add up to a notch. Turning back drops what was carried.
 * @param {number} carried travel carried over from earlier events, in pixels
 * @param {{deltaY: number, deltaMode: number}} wheel
 * @returns {{steps: number, carried: number}} steps > 0 zoom in (wheel moved up)
 */
export function wheelZoomSteps(carried, { deltaY, deltaMode }) {
  if (!Number.isFinite(deltaY) || deltaY === 0) return { steps: 0, carried };
  if (deltaMode !== DOM_DELTA_PIXEL) return { steps: -Math.sign(deltaY), carried: 0 };
  if (Math.abs(deltaY) >= WHEEL_STEP_PIXELS) {
    return { steps: -Math.sign(deltaY) * Math.round(Math.abs(deltaY) / WHEEL_STEP_PIXELS), carried: 0 };
  }
  const travel = Math.sign(carried) === Math.sign(deltaY) ? carried + deltaY : deltaY;
  const whole = Math.trunc(travel / WHEEL_STEP_PIXELS);
  return { steps: whole === 0 ? 0 : -whole, carried: travel - whole * WHEEL_STEP_PIXELS };
}

/**
 * @param {number} zoom
 * @param {number} steps > 0 in, < 0 out
 * @returns {number} the level that many steps away, within the limits
 */
export function zoomLevelAfterSteps(zoom, steps) {
  let level = zoom;
  for (let step = 0; step < Math.abs(steps); step += 1) level = steps > 0 ? zoomInLevel(level) : zoomOutLevel(level);
  return level;
}

/**
 * @typedef {{left: number, top: number, width: number, height: number}} Box
 * @typedef {{x: number, y: number}} Point
 */

/**
 * The page a point belongs to in a column of pages ordered top to bottom: the one whose vertical
 * extent holds it, else the nearest one (points in the gaps and margins belong to a page too).
 * @param {number} y
 * @param {number} count
 * @param {(index: number) => {top: number, bottom: number}} extentOf
 * @returns {number} index, -1 when there are no pages
 */
export function pageIndexAt(y, count, extentOf) {
  if (count === 0) return -1;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = Math.floor((low + high) / 2);
    if (extentOf(middle).bottom < y) low = middle + 1;
    else high = middle;
  }
  // `low` is the first page that does not end above the point; the one before may be nearer.
  if (low > 0 && y < extentOf(low).top && y - extentOf(low - 1).bottom < extentOf(low).top - y) return low - 1;
  return low;
}

/**
 * Where a point lies relative to a page's box, in fractions of its size (outside the box: below 0
 * or above 1), so it can be found again after the page changes size.
 * @param {Box} box
 * @param {Point} point
 * @returns {Point}
 */
export function anchorOnPage(box, point) {
  return {
    x: box.width > 0 ? (point.x - box.left) / box.width : 0,
    y: box.height > 0 ? (point.y - box.top) / box.height : 0,
  };
}

/**
 * How far to scroll so that the anchored point of a page, which now has `box`, is under `point`
 * again (positive: scroll right/down).
 * @param {Box} box the page's box after the change, in the same coordinates as `point`
 * @param {Point} anchor from anchorOnPage
 * @param {Point} point
 * @returns {{dx: number, dy: number}}
 */
export function scrollToKeepAnchor(box, anchor, point) {
  return { dx: box.left + anchor.x * box.width - point.x, dy: box.top + anchor.y * box.height - point.y };
}
