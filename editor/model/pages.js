/**
 * Pure rules of the page rail: which thumbnails a click selects, where a dragged thumbnail lands,
 * how fast the rail scrolls while dragging, and what deleting pages removes. Pages are named by
 * their original page number; display positions are 1-based.
 */
import { PAGE_MAP_NAMES } from "./document_state.js";

/** Recognised text survives the deletion of its page (it is keyed by the page's original number). */
const MAPS_KEPT_ON_DELETE = new Set(["ocrTextBlocks"]);

/** Rail thumbnails at this fraction of the page size in points. */
export const THUMBNAIL_SCALE = 0.2;
/** Documents with more pages render only the first EAGER_THUMBNAILS thumbnails up front. */
export const LARGE_PDF_LAZY_PREVIEW_THRESHOLD = 80;
export const LARGE_PDF_EAGER_PREVIEW_THUMBNAILS = 12;
/** Distance above and below the rail within which a thumbnail is rendered. */
export const PREVIEW_ROOT_MARGIN_PX = 800;
/** Auto-scroll zone at the rail's top and bottom while dragging. */
export const AUTO_SCROLL_ZONE_PX = 100;

/**
 * @typedef {object} RailSelection
 * @property {number[]} selected selected pages, earliest added first
 * @property {number | null} anchor the page a Shift range starts from
 */

/**
 * The selection after a click on a thumbnail.
 * @param {RailSelection} state
 * @param {number} clicked the clicked page
 * @param {{toggle?: boolean, range?: boolean}} modifiers toggle: Ctrl or Cmd held; range: Shift held
 * @param {number[]} order the pages in display order
 * @returns {RailSelection}
 */
export function selectionAfterClick(state, clicked, { toggle = false, range = false }, order) {
  const anchorGone = state.anchor !== null && !order.includes(state.anchor);
  if (range && !anchorGone) {
    const from = order.indexOf(state.anchor ?? clicked);
    const to = order.indexOf(clicked);
    const span = order.slice(Math.min(from, to), Math.max(from, to) + 1);
    const selected = toggle ? [...state.selected, ...span.filter((page) => !state.selected.includes(page))] : span;
    return { selected, anchor: state.anchor ?? clicked };
  }
  if (toggle && !range) {
    if (!state.selected.includes(clicked)) return { selected: [...state.selected, clicked], anchor: clicked };
    const selected = state.selected.filter((page) => page !== clicked);
    return { selected, anchor: state.anchor === clicked ? (selected[0] ?? null) : state.anchor };
  }
  return { selected: [clicked], anchor: clicked };
}

/**
 * The selection once a page has left the rail.
 * @param {RailSelection} state
 * @param {number} page
 * @returns {RailSelection}
 */
export function selectionWithout(state, page) {
  return {
    selected: state.selected.filter((kept) => kept !== page),
    anchor: state.anchor === page ? null : state.anchor,
  };
}

/**
 * Where a dragged thumbnail would be dropped: among the other thumbnails, the nearest edge of the
 * place before or after each one (before when the pointer is above its middle), the earliest on a tie.
 * @param {{top: number, bottom: number}[]} others the thumbnails other than the dragged one, in order
 * @param {number} pointerY
 * @returns {number} index into `others` the dragged thumbnail goes before (others.length: the end)
 */
export function insertionIndex(others, pointerY) {
  let best = others.length;
  let bestDistance = Infinity;
  others.forEach(({ top, bottom }, index) => {
    const before = pointerY < (top + bottom) / 2;
    const distance = before ? Math.abs(pointerY - top) : Math.abs(pointerY - bottom);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = before ? index : index + 1;
    }
  });
  return best;
}

/**
 * @param {number[]} order pages in display order
 * @param {number} dragged
 * @param {number} index place among the other pages (see insertionIndex)
 * @returns {number[]} the order after the drop
 */
export function orderAfterDrop(order, dragged, index) {
  const others = order.filter((page) => page !== dragged);
  if (others.length === order.length) return order.slice();
  const at = Math.max(0, Math.min(index, others.length));
  return [...others.slice(0, at), dragged, ...others.slice(at)];
}

/**
 * Rail scroll per display frame while dragging: towards the nearer edge, faster the deeper the
 * pointer is in the zone.
 * @param {number} pointerY
 * @param {{top: number, bottom: number}} rail the rail's visible edges
 * @returns {number} pixels to add to scrollTop (0 outside the zones)
 */
export function autoScrollStep(pointerY, rail) {
  const speed = (depth) => 5 + (15 * Math.min(depth, AUTO_SCROLL_ZONE_PX)) / AUTO_SCROLL_ZONE_PX;
  if (pointerY < rail.top + AUTO_SCROLL_ZONE_PX) return -speed(rail.top + AUTO_SCROLL_ZONE_PX - pointerY);
  if (pointerY > rail.bottom - AUTO_SCROLL_ZONE_PX) return speed(pointerY - (rail.bottom - AUTO_SCROLL_ZONE_PX));
  return 0;
}

/**
 * @param {number[]} positions display positions of the pages to delete
 * @returns {number[]} the distinct positions, highest first, so lower ones stay valid while deleting
 */
export function deletionSequence(positions) {
  return [...new Set(positions)].sort((a, b) => b - a);
}

/**
 * @param {number} position the display position a page was deleted from
 * @param {number} remaining pages left
 * @returns {number} the display position that becomes current
 */
export function currentPageAfterDeletion(position, remaining) {
  return Math.min(position, remaining) || 1;
}

/**
 * Removes a deleted page's entries from the per-page maps; recognised text stays.
 * @param {Record<string, Record<number, unknown>>} maps
 * @param {number} originalPage
 */
export function removePageEntries(maps, originalPage) {
  for (const name of PAGE_MAP_NAMES) {
    if (!MAPS_KEPT_ON_DELETE.has(name) && maps[name]) delete maps[name][originalPage];
  }
}

/**
 * @param {number} pageCount
 * @param {number} position 1-based display position
 * @returns {boolean} whether the thumbnail is rendered without waiting to come into view
 */
export function thumbnailRendersEagerly(pageCount, position) {
  return pageCount <= LARGE_PDF_LAZY_PREVIEW_THRESHOLD || position <= LARGE_PDF_EAGER_PREVIEW_THUMBNAILS;
}
