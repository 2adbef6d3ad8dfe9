/** Units, rotations and the raster budget of page views. */

/** CSS pixels per PDF point at zoom 1. */
export const CSS_UNITS = 96 / 72;
/** Documents with more pages render their rasters lazily. */
export const LARGE_PDF_LAZY_CANVAS_PAGE_THRESHOLD = 80;
/** Pages rendered at once in a lazily rendered document. */
export const LARGE_PDF_EAGER_CANVAS_PAGES = 6;
/** Distance above and below the viewport within which a pending raster is rendered. */
export const LAZY_PDF_CANVAS_ROOT_MARGIN = 1800;

/**
 * @param {number} degrees any multiple of 90, negative ones included
 * @returns {0 | 90 | 180 | 270}
 */
export function normaliseRotation(degrees) {
  return /** @type {0 | 90 | 180 | 270} */ ((((Math.round(degrees / 90) * 90) % 360) + 360) % 360);
}

/**
 * @param {number} ownRotation the page's own rotation
 * @param {number | undefined} userRotation its entry in pageRotations
 * @returns {0 | 90 | 180 | 270}
 */
export function totalRotation(ownRotation, userRotation) {
  return normaliseRotation((ownRotation || 0) + (userRotation || 0));
}

/**
 * @param {number} pageCount
 * @param {number} pageIndex 1-based
 * @returns {boolean} whether the raster is rendered while loading
 */
export function rendersEagerly(pageCount, pageIndex) {
  return pageCount <= LARGE_PDF_LAZY_CANVAS_PAGE_THRESHOLD || pageIndex <= LARGE_PDF_EAGER_CANVAS_PAGES;
}

/**
 * The CSS transform that lays a layer built unrotated at scale 4/3 over the raster shown at this
 * rotation and zoom (transform origin: top-left corner).
 * @param {number} rotation 0, 90, 180 or 270
 * @param {number} zoom
 * @returns {string}
 */
export function layerTransform(rotation, zoom) {
  const turn = {
    0: "",
    90: " rotate(90deg) translateY(-100%)",
    180: " rotate(180deg) translate(-100%, -100%)",
    270: " rotate(270deg) translateX(-100%)",
  }[normaliseRotation(rotation)];
  return `scale(${zoom})${turn}`;
}

/**
 * A text item's fill colour as CSS, when it has at least three components.
 * @param {{color?: number[], fillColor?: number[]} | null | undefined} item
 * @returns {string | null}
 */
export function textItemSourceColor(item) {
  const components = item?.fillColor ?? item?.color;
  if (!Array.isArray(components) || components.length < 3) return null;
  const [r, g, b] = components.slice(0, 3).map((value) => Math.round(value <= 1 ? value * 255 : value));
  return `rgb(${r}, ${g}, ${b})`;
}
