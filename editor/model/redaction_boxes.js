/**
 * Redaction boxes placed by the Redact tool: the size a click places, where it lands, the resize
 * minimum and the record. Sizes and positions are screen pixels relative to the page view unless
 * named otherwise; records are in base units.
 */

/** No side of a redaction box goes below this many base units. */
export const REDACT_MIN_BASE_SIZE = 8;
/** Windows at most this wide (pixels) place larger boxes by a click. */
export const NARROW_WINDOW_PX = 768;

/**
 * The displayed size of a box placed by a click: 200 × 50 units, at most the visible part less 24
 * pixels, with floors for small views (larger on narrow windows).
 * @param {{visibleWidth: number, visibleHeight: number, zoom: number, windowWidth: number}} view
 * @returns {{width: number, height: number}} screen pixels
 */
export function clickedRedactionSize({ visibleWidth, visibleHeight, zoom, windowWidth }) {
  const narrow = windowWidth <= NARROW_WINDOW_PX;
  const floorWidth = narrow ? 120 : 80;
  const floorHeight = narrow ? 32 : 24;
  return {
    width: Math.min(Math.max(24, visibleWidth - 24), Math.max(floorWidth, 200 * zoom)),
    height: Math.min(Math.max(16, visibleHeight - 24), Math.max(floorHeight, 50 * zoom)),
  };
}

/**
 * Where a clicked box lands: centred on the point but kept inside the page, or centred in the
 * visible part of the page when there is no point.
 * @param {{width: number, height: number}} size screen pixels
 * @param {{x: number, y: number} | null} point screen pixels relative to the page
 * @param {{left: number, top: number, width: number, height: number}} visible the visible part of
 *   the page, relative to the page
 * @param {{width: number, height: number}} page
 * @returns {{left: number, top: number, width: number, height: number}}
 */
export function clickedRedactionBox(size, point, visible, page) {
  if (!point) {
    return {
      left: visible.left + (visible.width - size.width) / 2,
      top: visible.top + (visible.height - size.height) / 2,
      ...size,
    };
  }
  const inside = (start, length, room) => Math.min(Math.max(0, start), Math.max(0, room - length));
  return {
    left: inside(point.x - size.width / 2, size.width, page.width),
    top: inside(point.y - size.height / 2, size.height, page.height),
    ...size,
  };
}

/**
 * @param {number} zoom
 * @returns {import("./elements.js").ResizeRule} corners keep the aspect ratio; 8 units per side
 */
export function redactionResizeRule(zoom) {
  const min = REDACT_MIN_BASE_SIZE * zoom;
  return { keepAspectAtCorners: true, minWidth: min, minHeight: min };
}

/**
 * A redaction box record from a box on screen.
 * @param {string} id
 * @param {{left: number, top: number, width: number, height: number}} box screen pixels
 * @param {number} zoom
 * @returns {{id: string, x: number, y: number, width: number, height: number, rotation: number}}
 */
export function createRedactionBoxRecord(id, box, zoom) {
  return {
    id,
    x: box.left / zoom,
    y: box.top / zoom,
    width: box.width / zoom,
    height: box.height / zoom,
    rotation: 0,
  };
}
