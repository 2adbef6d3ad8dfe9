/**
 * Text markups (the `highlights` map): which text spans a drag over a page's text covers, the
 * rectangles and text of the record it makes, and where a markup's lines show. Spans are plain
 * boxes in document order of the text layer, in any one unit (the editor passes base units).
 */

export const MARKUP_TYPES = Object.freeze(["highlight", "strikethrough", "underline"]);

/** Highlight colours offered, the first one initial. */
export const HIGHLIGHT_COLORS = Object.freeze([
  "rgba(255, 255, 0, 0.4)",
  "rgba(0, 255, 0, 0.4)",
  "rgba(0, 255, 255, 0.4)",
  "rgba(255, 182, 193, 0.4)",
  "rgba(255, 165, 0, 0.4)",
]);

/** Line colours of strikethroughs and underlines, the first one initial. */
export const LINE_COLORS = Object.freeze(["#ff0000", "#000000", "#0066cc", "#008000", "#ff6600"]);

/** Strikethrough and underline lines are this many base units thick, as the export writes them. */
export const MARKUP_LINE_THICKNESS = 2;

/** A drag must move more than this many screen pixels to make a markup. */
export const MARKUP_DRAG_THRESHOLD_PX = 5;

/**
 * @typedef {{left: number, top: number, width: number, height: number, text: string}} SpanBox
 * @typedef {{x: number, y: number}} Point
 * @typedef {{index: number, offset: number}} SpanPosition a span and a character offset in it
 * @typedef {{x: number, y: number, width: number, height: number}} Rect
 */

/** @param {SpanBox} span @param {number} y */
function onLine(span, y) {
  return y >= span.top && y <= span.top + span.height;
}

/** @param {SpanBox} span @param {Point} point */
function contains(span, point) {
  return onLine(span, point.y) && point.x >= span.left && point.x <= span.left + span.width;
}

/** @param {SpanBox} span @returns {number} the average width of its characters */
function characterWidth(span) {
  return span.width / Math.max(1, span.text.length);
}

/**
 * The character offset of a point in a span, rounded down (a start) or up (an end), kept within
 * the span's text.
 * @param {SpanBox} span @param {number} x @param {(value: number) => number} round
 */
function offsetAt(span, x, round) {
  const width = characterWidth(span);
  const offset = width > 0 ? round((x - span.left) / width) : 0;
  return Math.min(span.text.length, Math.max(0, offset));
}

/**
 * The span whose vertical centre is nearest to a height (the first on ties).
 * @param {SpanBox[]} spans @param {number} y
 * @returns {number} its index, or -1 without spans
 */
function closestLine(spans, y) {
  let best = -1;
  let bestDistance = Infinity;
  spans.forEach((span, index) => {
    const distance = Math.abs(span.top + span.height / 2 - y);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

/**
 * Where a drag starts: the first span holding the point; failing that, the first span of the
 * point's line lying wholly to its right, from its first character.
 * @param {SpanBox[]} spans @param {Point} point
 * @returns {SpanPosition | null}
 */
function startPosition(spans, point) {
  /** @type {SpanPosition | null} */
  let rightOfPoint = null;
  for (const [index, span] of spans.entries()) {
    if (contains(span, point)) return { index, offset: offsetAt(span, point.x, Math.floor) };
    if (!rightOfPoint && onLine(span, point.y) && span.left > point.x) rightOfPoint = { index, offset: 0 };
  }
  return rightOfPoint;
}

/**
 * Where a drag ends: the first span holding the point; failing that, the last span of the point's
 * line lying wholly to its left, up to its last character.
 * @param {SpanBox[]} spans @param {Point} point
 * @returns {SpanPosition | null}
 */
function endPosition(spans, point) {
  /** @type {SpanPosition | null} */
  let leftOfPoint = null;
  for (const [index, span] of spans.entries()) {
    if (contains(span, point)) return { index, offset: offsetAt(span, point.x, Math.ceil) };
    if (onLine(span, point.y) && span.left + span.width < point.x) {
      leftOfPoint = { index, offset: span.text.length };
    }
  }
  return leftOfPoint;
}

/**
 * @param {SpanBox[]} spans @param {Point} point @param {(value: number) => number} round
 * @returns {SpanPosition | null} the span of the nearest line, at the point's character
 */
function nearestPosition(spans, point, round) {
  const index = closestLine(spans, point.y);
  return index < 0 ? null : { index, offset: offsetAt(spans[index], point.x, round) };
}

/**
 * The stretch of text a drag from `start` to `end` covers: its first and last span with the
 * character offsets where it begins and ends, in reading order (a drag backwards is turned round).
 * @param {SpanBox[]} spans in document order
 * @param {Point} start
 * @param {Point} end
 * @returns {{from: SpanPosition, to: SpanPosition} | null} null when the page has no text
 */
export function markedStretch(spans, start, end) {
  let from = startPosition(spans, start) ?? nearestPosition(spans, start, Math.floor);
  let to = endPosition(spans, end) ?? nearestPosition(spans, end, Math.ceil);
  if (!from || !to) return null;
  if (from.index > to.index || (from.index === to.index && from.offset > to.offset)) [from, to] = [to, from];
  return { from, to };
}

/**
 * What a drag covers: one rectangle per span from its first to its last span (the first clipped
 * on the left at its start character, the last on the right at its end character, each by the
 * span's average character width), spans left without width skipped, and their texts.
 * @param {SpanBox[]} spans in document order
 * @param {Point} start
 * @param {Point} end
 * @returns {{rects: Rect[], text: string}}
 */
export function coveredText(spans, start, end) {
  const stretch = markedStretch(spans, start, end);
  /** @type {Rect[]} */
  const rects = [];
  let text = "";
  if (!stretch) return { rects, text };
  const { from, to } = stretch;
  for (let index = from.index; index <= to.index; index += 1) {
    const span = spans[index];
    const width = characterWidth(span);
    const left = index === from.index ? span.left + from.offset * width : span.left;
    const right = index === to.index ? span.left + to.offset * width : span.left + span.width;
    if (right - left <= 0) continue;
    rects.push({ x: left, y: span.top, width: right - left, height: span.height });
    text += span.text;
  }
  return { rects, text };
}

/**
 * A markup record.
 * @param {{id: string, type: string, color: string, rects: Rect[], text: string}} fields
 */
export function createMarkupRecord({ id, type, color, rects, text }) {
  if (!MARKUP_TYPES.includes(type)) throw new Error(`unknown markup type ${type}`);
  return { id, type, color, rects: rects.map((rect) => ({ ...rect })), text };
}

/**
 * @param {{type?: string}} record
 * @returns {string} its type; old records without one are highlights
 */
export function markupType(record) {
  return record.type ?? "highlight";
}

/**
 * What shows of one rectangle of a markup: the filled rectangle of a highlight, the line through
 * the middle of a strikethrough, the line along the bottom edge of an underline (lines 2 units
 * thick, centred where the export strokes them).
 * @param {string} type
 * @param {Rect} rect
 * @returns {Rect}
 */
export function markupMark(type, rect) {
  if (type === "highlight") return { ...rect };
  const middle = type === "strikethrough" ? rect.y + rect.height / 2 : rect.y + rect.height;
  return { x: rect.x, y: middle - MARKUP_LINE_THICKNESS / 2, width: rect.width, height: MARKUP_LINE_THICKNESS };
}

/**
 * The box a markup's view covers: every rectangle and every mark drawn for it.
 * @param {{type?: string, rects: Rect[]}} record
 * @returns {Rect | null} null for a markup without rectangles
 */
export function markupBounds(record) {
  const type = markupType(record);
  const boxes = record.rects.flatMap((rect) => [rect, markupMark(type, rect)]);
  if (boxes.length === 0) return null;
  const left = Math.min(...boxes.map((box) => box.x));
  const top = Math.min(...boxes.map((box) => box.y));
  const right = Math.max(...boxes.map((box) => box.x + box.width));
  const bottom = Math.max(...boxes.map((box) => box.y + box.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * @param {string} color a highlight colour "rgba(r, g, b, a)" or a hex colour
 * @returns {string} the same colour without its alpha (the colour of a line)
 */
export function opaqueColor(color) {
  const match = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/i.exec(color.trim());
  return match ? `rgb(${match[1]}, ${match[2]}, ${match[3]})` : color;
}
