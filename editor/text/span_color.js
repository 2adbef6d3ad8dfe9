/**
 * The colour of the page's own text under a text-layer span, for the text box that replaces it. The
 * spans are drawn transparent over the rendered page, so the colour usually comes from the page's
 * pixels under the span: the average of the glyphs' pixels, without their lighter edges. When there is
 * no ink (a white area), the text item's own colour, and last the text controls' colour, are used.
 */

/** Pixels lighter than this (mean of red, green and blue) are paper, not ink. */
export const MAX_INK_BRIGHTNESS = 245;
/** Pixels more transparent than this are not ink either. */
export const MIN_INK_ALPHA = 32;

/**
 * @typedef {{color: string, source: "computed-style" | "canvas-sample" | "pdfjs-text-item" | "picker-fallback"}} SourceColor
 * @typedef {{left: number, top: number, width: number, height: number}} Rect
 */

/**
 * @param {string | null | undefined} value a CSS colour as the browser computes it
 * @returns {boolean} whether it shows anything: not empty, not "transparent", alpha not zero
 */
export function isVisibleColor(value) {
  const text = String(value ?? "")
    .trim()
    .toLowerCase();
  if (text === "" || text === "transparent") return false;
  const alpha = /^rgba?\(\s*[^,]+,[^,]+,[^,]+,\s*([\d.]+)(%?)\s*\)$/.exec(text);
  return !alpha || Number(alpha[1]) > 0;
}

/**
 * Maps a rectangle in displayed pixels of a canvas onto its pixel grid: left and top rounded down
 * and clamped at 0, width and height rounded up, at least 1 and kept inside the canvas.
 * @param {Rect} rect relative to the canvas's displayed top-left
 * @param {{width: number, height: number}} canvas pixel size
 * @param {{width: number, height: number}} shown displayed size
 * @returns {Rect | null} null when the canvas has no pixels or no displayed size
 */
export function canvasSampleRect(rect, canvas, shown) {
  if (!(canvas.width > 0 && canvas.height > 0 && shown.width > 0 && shown.height > 0)) return null;
  const scaleX = canvas.width / shown.width;
  const scaleY = canvas.height / shown.height;
  const left = Math.min(canvas.width - 1, Math.max(0, Math.floor(rect.left * scaleX)));
  const top = Math.min(canvas.height - 1, Math.max(0, Math.floor(rect.top * scaleY)));
  const width = Math.min(canvas.width - left, Math.max(1, Math.ceil(rect.width * scaleX)));
  const height = Math.min(canvas.height - top, Math.max(1, Math.ceil(rect.height * scaleY)));
  return { left, top, width, height };
}

/**
 * Of the ink pixels, those at least this share as far from white as the darkest one are the cores
 * of the glyphs; lighter ones are edges blended with the paper.
 */
export const INK_CORE_SHARE = 0.75;

/**
 * Averages the ink of some RGBA pixels. Ink is a pixel with alpha at least 32 and brightness (mean
 * of red, green and blue) at most 245; of the ink, only the glyphs' cores count (see
 * INK_CORE_SHARE), so that the anti-aliased edges of black text do not make it grey.
 * @param {ArrayLike<number>} data RGBA bytes, four per pixel
 * @returns {string | null} "rgb(r, g, b)", null when no pixel is ink
 */
export function averageInkColor(data) {
  /** @type {number[]} offsets of the ink pixels */
  const ink = [];
  let darkest = 0;
  for (let at = 0; at + 3 < data.length; at += 4) {
    const brightness = (data[at] + data[at + 1] + data[at + 2]) / 3;
    if (data[at + 3] < MIN_INK_ALPHA || brightness > MAX_INK_BRIGHTNESS) continue;
    ink.push(at);
    darkest = Math.max(darkest, 255 - brightness);
  }
  const core = ink.filter((at) => 255 - (data[at] + data[at + 1] + data[at + 2]) / 3 >= INK_CORE_SHARE * darkest);
  if (core.length === 0) return null;
  const channel = (/** @type {number} */ offset) =>
    Math.round(core.reduce((sum, at) => sum + data[at + offset], 0) / core.length);
  return `rgb(${channel(0)}, ${channel(1)}, ${channel(2)})`;
}

/**
 * Samples the rendered page under a span.
 * @param {HTMLElement} span
 * @param {HTMLCanvasElement | null} canvas the page's raster
 * @returns {string | null} "rgb(r, g, b)", null when nothing under the span is ink
 */
export function inferSpanTextColorFromCanvas(span, canvas) {
  if (!canvas) return null;
  try {
    const frame = canvas.getBoundingClientRect();
    const box = span.getBoundingClientRect();
    const rect = { left: box.left - frame.left, top: box.top - frame.top, width: box.width, height: box.height };
    const grid = canvasSampleRect(rect, canvas, frame);
    const context = grid && canvas.getContext("2d", { willReadFrequently: true });
    if (!grid || !context) return null;
    return averageInkColor(context.getImageData(grid.left, grid.top, grid.width, grid.height).data);
  } catch (error) {
    console.warn("[Edit text] the page could not be sampled under the span", error);
    return null;
  }
}

/**
 * The colour of the text under a span, first that applies: the span's displayed colour when it
 * shows, a sample of the rendered page, the text item's colour, the text controls' colour.
 * @param {HTMLElement} span
 * @param {HTMLElement} pageView
 * @returns {SourceColor}
 */
export function resolveEditedTextSourceColor(span, pageView) {
  const displayed = getComputedStyle(span).color;
  if (isVisibleColor(displayed)) return { color: displayed, source: "computed-style" };
  const raster = /** @type {HTMLCanvasElement | null} */ (pageView.querySelector(":scope > .page-raster"));
  const sampled = inferSpanTextColorFromCanvas(span, raster);
  if (sampled) return { color: sampled, source: "canvas-sample" };
  if (span.dataset.sourceColor) return { color: span.dataset.sourceColor, source: "pdfjs-text-item" };
  const picker = /** @type {HTMLInputElement | null} */ (document.getElementById("text-color"));
  return { color: picker?.value || "#000000", source: "picker-fallback" };
}
