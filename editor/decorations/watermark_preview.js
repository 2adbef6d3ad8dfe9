/**
 * The watermark preview: while the watermark is on, every page view shows its text centred on the
 * page, at its size, colour and opacity, turned as the export draws it (with the page's own turn),
 * and following the zoom. Hovering shows it fully opaque; clicking it opens the watermark dialog.
 */
import { session } from "../model/session.js";
import { getPageViews } from "../ui/dom.js";
import { watermarkPreviewGeometry } from "./decoration_settings.js";

const LAYER_CLASS = "watermark-preview";

/** Events after which page views may be new, resized or turned. */
const REDRAW_EVENTS = [
  "corvexpdf-document-shown",
  "corvexpdf-document-loaded",
  "corvexpdf-document-closed",
  "corvexpdf-pages-changed",
  "corvexpdf-page-rotated",
  "corvexpdf-zoom-changed",
  "corvexpdf-history-restored",
];

/** @type {(() => void) | null} */
let openDialog = null;

/**
 * The total rotation a page view is shown at (its own and the user's turn).
 * @param {HTMLElement} view
 * @returns {number}
 */
function shownRotation(view) {
  const layer = /** @type {HTMLElement | null} */ (view.querySelector(":scope > .textLayer"));
  return Number(layer?.dataset.mainRotation ?? 0) || 0;
}

/**
 * @param {HTMLElement} view
 * @returns {HTMLElement} the preview layer for the page view
 */
function previewLayer(view) {
  const settings = session.watermarkSettings;
  const { fontPixels, degrees } = watermarkPreviewGeometry(settings, session.currentZoom, shownRotation(view));
  const layer = document.createElement("div");
  layer.className = LAYER_CLASS;
  layer.setAttribute("aria-hidden", "true");
  const text = document.createElement("span");
  text.className = "watermark-preview-text";
  text.textContent = settings.text;
  text.title = "Add Watermark";
  text.style.fontSize = `${fontPixels}px`;
  text.style.color = settings.color;
  text.style.setProperty("--watermark-opacity", String(settings.opacity));
  text.style.transform = `rotate(${degrees}deg)`;
  text.addEventListener("click", (event) => {
    event.stopPropagation();
    openDialog?.();
  });
  layer.append(text);
  return layer;
}

/**
 * Draws the preview on one page view, replacing the one it had.
 * @param {HTMLElement} view
 */
function renderOnPage(view) {
  view.querySelector(`:scope > .${LAYER_CLASS}`)?.remove();
  const settings = session.watermarkSettings;
  if (!settings.enabled || !settings.text) return;
  view.append(previewLayer(view));
}

/** Redraws the watermark preview on every page (removes it when the watermark is off). */
export function renderWatermarkPreview() {
  for (const layer of document.querySelectorAll(`.${LAYER_CLASS}`)) layer.remove();
  for (const view of getPageViews()) renderOnPage(view);
}

/**
 * Keeps the preview on every page view as pages come, turn and zoom.
 * @param {{onOpenDialog: () => void}} options what a click on the preview opens
 */
export function initWatermarkPreview({ onOpenDialog }) {
  openDialog = onOpenDialog;
  for (const name of REDRAW_EVENTS) document.addEventListener(name, () => renderWatermarkPreview());
  document.addEventListener("corvexpdf-page-elements-rendered", (event) => {
    const view = /** @type {CustomEvent} */ (event).detail?.pageView;
    if (view instanceof HTMLElement && !view.querySelector(`:scope > .${LAYER_CLASS}`)) renderOnPage(view);
  });
}
