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
