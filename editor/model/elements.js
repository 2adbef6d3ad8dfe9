/**
 * Rules every overlay element kind shares: which map holds it, the ids of copies, where a paste
 * lands, how a resize by a handle changes a box, and how a view's box is written back into a
 * record. Boxes passed here are in screen pixels of the page view unless named otherwise; records
 * are in base units (screen pixels ÷ zoom).
 */

/** Kinds by map: the name a pasted copy's id starts with, or null for kinds that are not copied. */
export const ELEMENT_KINDS = Object.freeze({
  annotations: { idPrefix: "annotation" },
  signatures: { idPrefix: "signature" },
  images: { idPrefix: "image" },
  blackBoxes: { idPrefix: "blackBox" },
  inputBoxes: { idPrefix: "inputBox" },
  tables: { idPrefix: "table" },
  shapes: { idPrefix: "shape" },
  drawings: { idPrefix: null },
  highlights: { idPrefix: null },
  comments: { idPrefix: null },
});

/** A copy pasted onto its own page moves this many base units right and down. */
export const PASTE_OFFSET = 20;
/** The margin around a drawing's stroke in its view, base units. */
export const DRAWING_MARGIN = 10;

/**
 * @param {string} map
 * @returns {boolean} whether elements of this map can be copied, pasted and duplicated
 */
export function isCopyable(map) {
  return Boolean(ELEMENT_KINDS[map]?.idPrefix);
}

/**
 * The id of a pasted or duplicated copy: the kind name, a hyphen and the time in milliseconds.
 * @param {string} map
 * @param {number} now milliseconds since the epoch
 * @returns {string}
 */
export function pastedElementId(map, now) {
  const prefix = ELEMENT_KINDS[map]?.idPrefix;
  if (!prefix) throw new Error(`elements of ${map} are not copied`);
  return `${prefix}-${now}`;
}

/**
 * A pasted copy of a clipboard record: a new id, and on its own page 20 units right and down (on
 * another page the same place, so a box repeated on every page keeps its position).
 * @param {{map: string, record: any, sourcePage: number}} clip
 * @param {number} targetPage original page number
 * @param {{now: number, copy: (record: any) => any}} how
 * @returns {any}
 */
export function pastedRecord(clip, targetPage, { now, copy }) {
  const record = copy(clip.record);
  const offset = targetPage === clip.sourcePage ? PASTE_OFFSET : 0;
  record.id = pastedElementId(clip.map, now);
  record.x = Number(record.x) + offset;
  record.y = Number(record.y) + offset;
  if (clip.map === "shapes") Object.assign(record, lineEnds(record));
  return record;
}

/**
 * Line ends of a shape: lines and arrows are horizontal through the middle of their box.
 * @param {{x: number, y: number, width: number, height: number}} shape base units
 * @returns {{startX: number, startY: number, endX: number, endY: number}}
 */
export function lineEnds({ x, y, width, height }) {
  const middle = y + height / 2;
  return { startX: x, startY: middle, endX: x + width, endY: middle };
}

/**
 * @typedef {{left: number, top: number, width: number, height: number}} Box
 * @typedef {"nw" | "ne" | "sw" | "se" | "w" | "e" | "n" | "s"} Handle
 * @typedef {object} ResizeRule
 * @property {boolean} keepAspectAtCorners corners keep the ratio the box had at the press
 * @property {number} minWidth screen pixels
 * @property {number} minHeight screen pixels
 */

/**
 * A box resized by a handle: corners move two edges (keeping the aspect ratio of the press when the
 * rule says so: the width follows the pointer, the height follows the width), sides one; the edge
 * or corner opposite the handle stays where it was, and no side goes below its minimum.
 * @param {Box} start the box at the press
 * @param {Handle} handle
 * @param {number} dx pointer movement since the press
 * @param {number} dy
 * @param {ResizeRule} rule
 * @returns {Box}
 */
export function resizeBox(start, handle, dx, dy, rule) {
  const west = handle.includes("w");
  const east = handle.includes("e");
  const north = handle.startsWith("n");
  const south = handle.startsWith("s");
  let width = start.width;
  let height = start.height;
  if (east) width = start.width + dx;
  if (west) width = start.width - dx;
  if (south) height = start.height + dy;
  if (north) height = start.height - dy;
  width = Math.max(rule.minWidth, width);
  height = Math.max(rule.minHeight, height);
  const corner = (east || west) && (north || south);
  if (corner && rule.keepAspectAtCorners && start.width > 0 && start.height > 0) {
    const ratio = start.width / start.height;
    height = width / ratio;
    if (height < rule.minHeight) {
      height = rule.minHeight;
      width = height * ratio;
    }
    width = Math.max(rule.minWidth, width);
  }
  return {
    left: west ? start.left + start.width - width : start.left,
    top: north ? start.top + start.height - height : start.top,
    width,
    height,
  };
}

/**
 * The box a view shows for a record, in screen pixels. A drawing's view has a 10-unit margin
 * around the box its record names.
 * @param {string} map
 * @param {{x: number, y: number, width?: number, height?: number}} record
 * @param {number} zoom
 * @returns {Box}
 */
export function viewBoxOf(map, record, zoom) {
  const margin = map === "drawings" ? DRAWING_MARGIN : 0;
  return {
    left: (record.x - margin) * zoom,
    top: (record.y - margin) * zoom,
    width: ((record.width ?? 0) + 2 * margin) * zoom,
    height: ((record.height ?? 0) + 2 * margin) * zoom,
  };
}

/**
 * What a moved or resized view writes back into its record: the position for every kind; the
 * size too, except for comments (an icon of fixed size); drawings lose their view margin; shapes
 * recompute their line ends.
 * @param {string} map
 * @param {any} record changed in place
 * @param {Box} box the view's box, screen pixels
 * @param {number} zoom
 */
export function writeViewBox(map, record, box, zoom) {
  const margin = map === "drawings" ? DRAWING_MARGIN : 0;
  record.x = box.left / zoom + margin;
  record.y = box.top / zoom + margin;
  if (map === "comments") return;
  if (map === "tables") return;
  record.width = box.width / zoom - 2 * margin;
  record.height = box.height / zoom - 2 * margin;
  if (map === "shapes") Object.assign(record, lineEnds(record));
}

/**
 * Where a point of a drawing's stroke shows: the stroke keeps its own coordinates and is stretched
 * into the box the record names, with the view's margin on every side.
 * @param {{x: number, y: number, width: number, height: number, paths: {x: number, y: number}[]}} drawing
 * @param {{x: number, y: number}} point a point of `paths`
 * @returns {{x: number, y: number}} base units in the page's display frame
 */
export function drawingPointOnPage(drawing, point) {
  const extent = pathExtent(drawing.paths);
  const m = DRAWING_MARGIN;
  return {
    x: drawing.x - m + ((point.x - extent.minX + m) * (drawing.width + 2 * m)) / (extent.width + 2 * m),
    y: drawing.y - m + ((point.y - extent.minY + m) * (drawing.height + 2 * m)) / (extent.height + 2 * m),
  };
}

/**
 * @param {{x: number, y: number}[]} paths
 * @returns {{minX: number, minY: number, width: number, height: number}} the extent (at least 1 × 1)
 */
export function pathExtent(paths) {
  const xs = paths.map((point) => point.x);
  const ys = paths.map((point) => point.y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  return {
    minX,
    minY,
    width: Math.max(1, Math.max(...xs) - minX),
    height: Math.max(1, Math.max(...ys) - minY),
  };
}

/**
 * Finds a record in its page list by id.
 * @param {Record<number, any[]>} map
 * @param {number} page original page number
 * @param {string} id
 * @returns {any | null}
 */
export function findRecord(map, page, id) {
  return map?.[page]?.find((record) => record.id === id) ?? null;
}

/**
 * Removes a record from its page list by id; a page list left empty is removed for kinds that only
 * list pages holding something.
 * @param {Record<number, any[]>} map
 * @param {number} page
 * @param {string} id
 * @param {{keepEmptyList: boolean}} options
 * @returns {any | null} the removed record
 */
export function removeRecord(map, page, id, { keepEmptyList }) {
  const list = map?.[page];
  const index = list?.findIndex((record) => record.id === id) ?? -1;
  if (index < 0) return null;
  const [removed] = list.splice(index, 1);
  if (list.length === 0 && !keepEmptyList) delete map[page];
  return removed;
}

/**
 * Moves a record to the end of another page's list (an element dragged onto another page).
 * @param {Record<number, any[]>} map
 * @param {any} record
 * @param {number} fromPage
 * @param {number} toPage
 * @param {{keepEmptyList: boolean}} options
 */
export function moveRecordToPage(map, record, fromPage, toPage, { keepEmptyList }) {
  const list = map[fromPage] ?? [];
  const index = list.indexOf(record);
  if (index >= 0) list.splice(index, 1);
  if (list.length === 0 && !keepEmptyList) delete map[fromPage];
  (map[toPage] ??= []).push(record);
}
