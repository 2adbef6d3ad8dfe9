/**
 * White masks over the page's own text that is going away: every edited span (its record in
 * `whitedOutSpans`) and every sensitive-data match queued for redaction. Each page has at most one
 * mask layer, above its text layer and under its elements, that lets the pointer through; it is
 * removed when the page has nothing to mask.
 *
 * Rectangles are kept in page pixels at the zoom they were taken at (`zoom`; a record without one
 * is taken to be at the current zoom) and are scaled to the current zoom when drawn, so the masks
 * follow zoom changes.
 */
import { session } from "../model/session.js";
import { getPageViews } from "../ui/dom.js";
import { piiMaskRectsOf } from "./pii_state.js";

const LAYER_CLASS = "edited-text-masks";

/** @typedef {[number, number, number, number]} EdgeRect [left, top, right, bottom] */

/**
 * @param {unknown} rect
 * @returns {rect is EdgeRect} four finite numbers with right > left and bottom > top
 */
export function isValidMaskRect(rect) {
  return (
    Array.isArray(rect) &&
    rect.length === 4 &&
    rect.every((value) => typeof value === "number" && Number.isFinite(value)) &&
    rect[2] > rect[0] &&
    rect[3] > rect[1]
  );
}

/**
 * A text-layer span ends a little below the baseline, where descenders ("g", "p") still reach: an
 * edited span's mask reaches this share of its height further down.
 */
export const DESCENDER_ALLOWANCE = 0.15;

/**
 * @param {{rect: unknown, zoom?: number}} entry
 * @param {number} zoom
 * @returns {EdgeRect | null} the entry's rectangle at the zoom, null when it is not valid
 */
function rectAtZoom({ rect, zoom: takenAt }, zoom) {
  if (!isValidMaskRect(rect)) return null;
  const scale = typeof takenAt === "number" && takenAt > 0 ? zoom / takenAt : 1;
  const scaled = /** @type {EdgeRect} */ (rect.map((value) => value * scale));
  return isValidMaskRect(scaled) ? scaled : null;
}

/**
 * The rectangles one page's mask layer draws, at the current zoom: the edited spans' (with their
 * descenders), then the sensitive-data masks as they were made.
 * @param {{rect: unknown, zoom?: number}[]} editedSpans the page's edited-span records
 * @param {{rect: unknown, zoom?: number}[]} piiMasks its sensitive-data preview masks
 * @param {number} zoom the current zoom
 * @returns {EdgeRect[]}
 */
export function maskRectsAtZoom(editedSpans, piiMasks, zoom) {
  const spans = editedSpans.flatMap((entry) => {
    const rect = rectAtZoom(entry, zoom);
    if (!rect) return [];
    const [left, top, right, bottom] = rect;
    return [/** @type {EdgeRect} */ ([left, top, right, bottom + DESCENDER_ALLOWANCE * (bottom - top)])];
  });
  const masks = piiMasks.flatMap((entry) => {
    const rect = rectAtZoom(entry, zoom);
    return rect ? [rect] : [];
  });
  return [...spans, ...masks];
}

/**
 * @param {HTMLElement} pageView
 * @param {boolean} [create] make the layer when the page has none
 * @returns {HTMLElement | null} the page's mask layer, kept the page's last child
 */
export function getEditedTextMasksLayer(pageView, create = true) {
  let layer = /** @type {HTMLElement | null} */ (pageView.querySelector(`:scope > .${LAYER_CLASS}`));
  if (!layer && create) {
    layer = document.createElement("div");
    layer.className = LAYER_CLASS;
    layer.setAttribute("aria-hidden", "true");
  }
  if (layer && pageView.lastElementChild !== layer) pageView.append(layer);
  return layer;
}

/**
 * Draws a page's masks again from its records and queued matches; a page with none loses its layer.
 * @param {HTMLElement} pageView
 */
export function syncEditedTextMasksForPage(pageView) {
  const page = Number(pageView.dataset.originalPage || pageView.dataset.pageNum);
  const rects = maskRectsAtZoom(session.maps.whitedOutSpans?.[page] ?? [], piiMaskRectsOf(page), session.currentZoom);
  if (rects.length === 0) {
    getEditedTextMasksLayer(pageView, false)?.remove();
    return;
  }
  const layer = /** @type {HTMLElement} */ (getEditedTextMasksLayer(pageView));
  layer.replaceChildren(
    ...rects.map(([left, top, right, bottom]) => {
      const mask = document.createElement("div");
      mask.className = "edited-text-mask";
      Object.assign(mask.style, {
        left: `${left}px`,
        top: `${top}px`,
        width: `${right - left}px`,
        height: `${bottom - top}px`,
      });
      return mask;
    }),
  );
}

/** Draws every page's masks again. */
export function syncAllEditedTextMasks() {
  for (const view of getPageViews()) syncEditedTextMasksForPage(view);
}

/**
 * Keeps the masks in step with the maps: after undo and redo, on every tool change, on zoom
 * changes, when pages come and go, and when a document is loaded or closed.
 */
export function initEditedTextMasks() {
  for (const name of [
    "corvexpdf-history-restored",
    "corvexpdf-tool-activated",
    "corvexpdf-modes-reset",
    "corvexpdf-zoom-changed",
    "corvexpdf-pages-changed",
    "corvexpdf-document-loaded",
    "corvexpdf-document-closed",
  ]) {
    document.addEventListener(name, syncAllEditedTextMasks);
  }
}
