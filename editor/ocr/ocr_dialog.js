/**
 * The "OCR - Extract Text" dialog: recognises the current page or every page, one after the other,
 * puts the recognised lines over each page as an invisible selectable layer, keeps them for the
 * export, and can copy the text. Cancel during a run stops it once the page being recognised is done.
 */
import {
  errorMessage,
  finishedStatus,
  pageSection,
  pagesToRecognise,
  progressBefore,
  recognitionScale,
} from "../model/ocr_run.js";
import { storeOcrBlocks } from "../model/ocr_blocks.js";
import { normaliseRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { getPageViews } from "../ui/dom.js";
import { pageParts } from "../ui/page_view.js";
import { AnnotationMode } from "../ui/pdfjs.js";
import { showToast } from "../ui/toast.js";
import { copyOcrText } from "./copy_text.js";
import { getOcrAvailability, recognizePageImage } from "./ocr_engine.js";
import { addOcrTextLayer, initOcrTextLayers } from "./ocr_layer.js";

const CLOSE_AFTER_MS = 2000;
const START_LABEL = "Start OCR";

/**
 * @typedef {object} DialogParts
 * @property {HTMLDialogElement} dialog
 * @property {HTMLSelectElement} language
 * @property {HTMLInputElement} addLayer
 * @property {HTMLInputElement} copyText
 * @property {HTMLElement} progress
 * @property {HTMLElement} progressFill
 * @property {HTMLElement} progressText
 * @property {HTMLElement} status
 * @property {HTMLButtonElement} start
 */

/** @type {DialogParts | null} */
let parts = null;
/** @type {{cancelled: boolean, done: Promise<void>} | null} the run in progress */
let currentRun = null;
let closeTimer = 0;
/** Set while a new run waits for a cancelled one to finish its page. */
let starting = false;

/**
 * @param {string} tag
 * @param {string} [className]
 * @param {string} [text]
 * @returns {HTMLElement}
 */
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * @param {string} id
 * @param {string} label
 * @param {boolean} checked
 * @returns {{row: HTMLElement, box: HTMLInputElement}}
 */
function checkbox(id, label, checked) {
  const row = element("label", "ocr-option");
  const box = /** @type {HTMLInputElement} */ (element("input"));
  box.type = "checkbox";
  box.id = id;
  box.checked = checked;
  row.append(box, element("span", "", label));
  return { row, box };
}

/** @returns {HTMLElement} the "Pages to Process" choice */
function pageChoice() {
  const group = element("fieldset", "ocr-pages");
  group.append(element("legend", "", "Pages to Process"));
  for (const [value, label] of [
    ["current", "Current Page"],
    ["all", "All Pages"],
  ]) {
    const row = element("label", "ocr-option");
    const radio = /** @type {HTMLInputElement} */ (element("input"));
    radio.type = "radio";
    radio.name = "ocr-pages";
    radio.value = value;
    radio.checked = value === "current";
    row.append(radio, element("span", "", label));
    group.append(row);
  }
  return group;
}

/** @returns {DialogParts} */
function buildDialog() {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", "ocr-dialog"));
  dialog.id = "ocr-dialog";
  dialog.setAttribute("aria-labelledby", "ocr-dialog-title");
  const header = element("div", "ocr-dialog-header");
  const title = element("h2", "", "OCR - Extract Text");
  title.id = "ocr-dialog-title";
  const close = /** @type {HTMLButtonElement} */ (element("button", "ocr-dialog-close", "×"));
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  header.append(title, close);

  const languageRow = element("label", "ocr-language-row");
  const language = /** @type {HTMLSelectElement} */ (element("select"));
  language.id = "ocr-language";
  languageRow.append(element("span", "", "Language"), language);
  const addLayer = checkbox("ocr-add-layer", "Add searchable text layer to PDF", true);
  const copyText = checkbox("ocr-copy-text", "Copy extracted text to clipboard", false);

  const progress = element("div", "ocr-progress");
  progress.hidden = true;
  const bar = element("div", "ocr-progress-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  const progressFill = element("div", "ocr-progress-fill");
  bar.append(progressFill);
  const progressText = element("p", "ocr-progress-text");
  progressText.setAttribute("aria-live", "polite");
  progress.append(bar, progressText);
  const status = element("p", "ocr-status");
  status.setAttribute("role", "status");
  status.hidden = true;

  const buttons = element("div", "ocr-dialog-buttons");
  const cancel = /** @type {HTMLButtonElement} */ (element("button", "ocr-cancel", "Cancel"));
  cancel.type = "button";
  const start = /** @type {HTMLButtonElement} */ (element("button", "ocr-start primary", START_LABEL));
  start.type = "button";
  buttons.append(cancel, start);

  dialog.append(header, pageChoice(), languageRow, addLayer.row, copyText.row, progress, status, buttons);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  close.addEventListener("click", () => dialog.close());
  cancel.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  // Every way of closing (Cancel, ×, the backdrop, Escape, the pause after a run) stops and resets.
  dialog.addEventListener("close", resetDialog);
  start.addEventListener("click", () => void runOcr());
  return {
    dialog,
    language,
    addLayer: addLayer.box,
    copyText: copyText.box,
    progress,
    progressFill,
    progressText,
    status,
    start,
  };
}

/** Status and progress hidden, the bar empty, the start button ready; a run still going stops. */
function resetDialog() {
  if (!parts) return;
  clearTimeout(closeTimer);
  if (currentRun) currentRun.cancelled = true;
  parts.status.hidden = true;
  parts.status.textContent = "";
  parts.progress.hidden = true;
  setProgress({ percent: 0, text: "" });
  parts.start.textContent = START_LABEL;
  parts.start.disabled = false;
}

/** @param {{percent: number, text: string}} step */
function setProgress({ percent, text }) {
  if (!parts) return;
  parts.progressFill.style.width = `${percent}%`;
  parts.progressFill.parentElement?.setAttribute("aria-valuenow", String(percent));
  parts.progressText.textContent = text;
}

/**
 * @param {string} text
 * @param {"success" | "warning" | "error"} type
 */
function showStatus(text, type) {
  if (!parts) return;
  parts.status.textContent = text;
  parts.status.className = `ocr-status ocr-status-${type}`;
  parts.status.hidden = false;
}

/**
 * Fills the language choice from the recogniser's list, its default chosen.
 * @param {import("./ocr_engine.js").OcrAvailability} availability
 */
function fillLanguages(availability) {
  if (!parts) return;
  const languages = Array.isArray(availability.languages) ? availability.languages : [];
  const previous = parts.language.value;
  parts.language.replaceChildren(
    ...languages.map(({ code, tag, name }) => {
      const option = /** @type {HTMLOptionElement} */ (element("option", "", name || tag || code));
      option.value = code;
      option.dataset.tag = tag ?? "";
      return option;
    }),
  );
  const wanted = languages.find((language) => language.code === previous) ? previous : availability.default_language;
  const chosen = languages.find(({ code, tag }) => code === wanted || tag === wanted);
  if (chosen) parts.language.value = chosen.code;
  /** @type {HTMLElement} */ (parts.language.parentElement).hidden = languages.length === 0;
}

/** @returns {number | null} the original page of the active thumbnail */
function activeThumbnailPage() {
  const entry = /** @type {HTMLElement | null} */ (document.querySelector(".page-thumbnail.active"));
  const page = Number(entry?.dataset.originalPage);
  return Number.isInteger(page) && page > 0 ? page : null;
}

/**
 * Renders a page of the document at the recognition resolution, turned by its own rotation but not
 * by the user's turn: the blocks are fractions of the page in that frame, so they stay over their
 * words when the page is turned later (the layer on screen and the export turn them with the page).
 * @param {HTMLElement} view
 * @returns {Promise<Uint8Array | null>} PNG bytes; null for a page the document does not hold
 */
async function pageImage(view) {
  const pdf = /** @type {any} */ (session.currentPdf);
  const originalPage = Number(view.dataset.originalPage);
  if (!pdf || view.dataset.isBlank === "true" || !(originalPage >= 1 && originalPage <= pdf.numPages)) return null;
  const page = await pdf.getPage(originalPage);
  const rotation = normaliseRotation(page.rotate);
  const natural = page.getViewport({ scale: 1, rotation });
  const viewport = page.getViewport({ scale: recognitionScale(natural.width, natural.height), rotation });
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(viewport.width));
  canvas.height = Math.max(1, Math.round(viewport.height));
  try {
    await page.render({ canvas, viewport, annotationMode: AnnotationMode.ENABLE_FORMS, background: "#ffffff" }).promise;
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("The page image could not be encoded");
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    // The large canvas's memory goes at once rather than whenever it is collected.
    canvas.width = 0;
    canvas.height = 0;
  }
}

/**
 * Recognises one page and puts its lines on the page when asked to.
 * @param {HTMLElement} view
 * @param {number} originalPage
 * @param {{language: string | null, layerWanted: boolean}} options
 * @returns {Promise<string | null>} the page's text; null when the page was skipped
 */
async function recognisePage(view, originalPage, { language, layerWanted }) {
  const image = await pageImage(view);
  if (!image) return null;
  const result = await recognizePageImage(image, language);
  if (layerWanted && storeOcrBlocks(session.maps.ocrTextBlocks, originalPage, result.text_blocks)) {
    session.hasUnsavedChanges = true;
    const { raster } = pageParts(view);
    // A page not drawn yet gets its layer once its raster is there.
    if (view.dataset.canvasRenderState === "rendered") {
      addOcrTextLayer(view, result.text_blocks, raster.width, raster.height);
    }
  }
  return result.full_text;
}

/**
 * @param {DialogParts} dialogParts
 * @param {{cancelled: boolean}} run
 */
async function recognisePages(dialogParts, run) {
  const { dialog, language, addLayer, copyText } = dialogParts;
  const choice = /** @type {HTMLInputElement | null} */ (dialog.querySelector("input[name=ocr-pages]:checked"));
  const views = getPageViews();
  const shown = views.map((view, index) => ({ position: index + 1, originalPage: Number(view.dataset.originalPage) }));
  const pages = pagesToRecognise(choice?.value ?? "current", shown, activeThumbnailPage());
  const options = { language: language.value || null, layerWanted: addLayer.checked };
  let collected = "";
  for (const [index, { position, originalPage }] of pages.entries()) {
    if (run.cancelled) return;
    setProgress(progressBefore(index, pages.length, position));
    const text = await recognisePage(views[position - 1], originalPage, options);
    if (text !== null) collected += pageSection(position, text);
  }
  if (run.cancelled) return;
  setProgress({ percent: 100, text: "Complete!" });
  const copyWanted = copyText.checked;
  const collectedText = collected.trim();
  const copied = copyWanted && collectedText !== "" ? await copyOcrText(collectedText) : null;
  if (run.cancelled) return;
  const status = finishedStatus({ copyWanted, collectedText, copied, layerWanted: options.layerWanted });
  showStatus(status.text, status.type);
  closeTimer = setTimeout(() => dialog.close(), CLOSE_AFTER_MS);
}

/** Runs the recognition the dialog's options ask for. */
async function runOcr() {
  if (!parts || !session.currentPdf) return;
  if (starting || (currentRun && !currentRun.cancelled)) return;
  // A cancelled run finishes the page it was on before a new one starts.
  starting = true;
  try {
    await currentRun?.done;
  } finally {
    starting = false;
  }
  const dialogParts = parts;
  /** @type {{cancelled: boolean, done: Promise<void>}} */
  const run = { cancelled: false, done: Promise.resolve() };
  currentRun = run;
  clearTimeout(closeTimer);
  dialogParts.start.textContent = "Processing...";
  dialogParts.start.disabled = true;
  dialogParts.progress.hidden = false;
  dialogParts.status.hidden = true;
  run.done = recognisePages(dialogParts, run)
    .catch((error) => {
      console.error("OCR error:", error);
      if (!run.cancelled) showStatus(`Error: ${errorMessage(error)}`, "error");
    })
    .finally(() => {
      if (currentRun === run) currentRun = null;
      if (!run.cancelled) {
        dialogParts.start.textContent = START_LABEL;
        dialogParts.start.disabled = false;
      }
    });
  await run.done;
}

/** Opens the dialog when the recogniser is there; says so otherwise. */
export async function openOcrDialog() {
  if (!session.currentPdf) return;
  const availability = await getOcrAvailability();
  if (!availability.available) {
    showToast("OCR is not available on this platform", "error");
    return;
  }
  parts ??= buildDialog();
  fillLanguages(availability);
  if (!parts.dialog.open) parts.dialog.showModal();
}

/** Wires the toolbar's OCR button and the layers that follow the pages. */
export function setupOcrUI() {
  initOcrTextLayers();
  document.getElementById("ocr-btn")?.addEventListener("click", () => void openOcrDialog());
}
