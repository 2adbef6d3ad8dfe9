/**
 * Destinations inside the document: which point of a page an explicit destination names, where
 * that point lies in the page view, and what the page field accepts. No DOM here.
 */

/**
 * @typedef {{left: number | null, top: number | null}} DestinationPoint page space; null = not given
 */

/** @param {unknown} value @returns {number | null} */
function coordinate(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/**
 * The point of the page an explicit destination ([page, {name: kind}, ...arguments]) brings to the
 * view's top-left corner.
 * @param {any[]} destination
 * @returns {DestinationPoint}
 */
export function destinationPoint(destination) {
  const kind = destination?.[1]?.name;
  const args = Array.isArray(destination) ? destination.slice(2) : [];
  switch (kind) {
    case "XYZ":
      return { left: coordinate(args[0]), top: coordinate(args[1]) };
    case "FitH":
    case "FitBH":
      return { left: null, top: coordinate(args[0]) };
    case "FitV":
    case "FitBV":
      return { left: coordinate(args[0]), top: null };
    case "FitR":
      return { left: coordinate(args[0]), top: coordinate(args[3]) };
    default:
      return { left: null, top: null };
  }
}

/**
 * Where a destination's point lies inside the page view, in pixels from the view's top-left corner.
 * A coordinate that depends on a value the destination leaves out is null (the page edge is used).
 * @param {DestinationPoint} point
 * @param {number[]} transform the page's viewport transform at zoom 1 ([a, b, c, d, e, f], as PDF.js
 *   gives it for the page at its displayed rotation)
 * @param {number} zoom
 * @returns {{x: number | null, y: number | null}}
 */
export function destinationOffset(point, transform, zoom) {
  const [a, b, c, d, e, f] = transform;
  const left = point.left ?? 0;
  const top = point.top ?? 0;
  const knows = (onLeft, onTop) => (onLeft === 0 || point.left !== null) && (onTop === 0 || point.top !== null);
  const x = knows(a, c) && (point.left !== null || point.top !== null) ? (a * left + c * top + e) * zoom : null;
  const y = knows(b, d) && (point.left !== null || point.top !== null) ? (b * left + d * top + f) * zoom : null;
  return { x, y };
}

/**
 * Reads what was typed into the page field.
 * @param {string} text
 * @param {number} pageCount
 * @returns {number | null} the display position, or null when the text names no page
 */
export function parsePageNumber(text, pageCount) {
  const trimmed = String(text).trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const pageNum = Number(trimmed);
  return pageNum >= 1 && pageNum <= pageCount ? pageNum : null;
}

/**
 * The display position a named action leads to from the current one.
 * @param {string} action NextPage, PrevPage, FirstPage or LastPage
 * @param {number} current
 * @param {number} pageCount
 * @returns {number | null} null for other actions
 */
export function pageForNamedAction(action, current, pageCount) {
  if (pageCount < 1) return null;
  switch (action) {
    case "NextPage":
      return Math.min(pageCount, current + 1);
    case "PrevPage":
      return Math.max(1, current - 1);
    case "FirstPage":
      return 1;
    case "LastPage":
      return pageCount;
    default:
      return null;
  }
}

/** Schemes a link in a document may open outside the editor. */
const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/**
 * @param {string} url
 * @returns {string | null} the address when it is a web or mail address, else null
 */
export function externalLinkAddress(url) {
  try {
    const parsed = new URL(url);
    return EXTERNAL_SCHEMES.has(parsed.protocol) ? parsed.href : null;
  } catch {
    return null;
  }
}
