/**
 * "Extract Images": asks for the pages and the format, then the core decodes every image the
 * selected pages draw (op `extract-images`, a background job: normal and inline images, each
 * reused image once) and gives one image file or a ZIP archive of them, which is saved.
 */
import { session } from "../model/session.js";
import { isCancellation, runCoreJob } from "../platform/core_jobs.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { getPageViews } from "../ui/dom.js";
import { hideBusyOverlay, setBusyProgress, showBusyOverlay } from "../ui/busy_overlay.js";
import { extractedImagesMessage, noImagesMessage, pageCountNote } from "./conversion_text.js";
import { button, dialogShell, element, messageOf } from "./dialog_parts.js";
import { pageSourceAccess } from "./page_source.js";
import { exportedOrOpenSource } from "./source_bytes.js";

export const TOOL_ID = "extract-images-mode";
const FINDING_IMAGES = "Finding images in PDF...";

/** How each kind of result is saved: the save dialog's filter and extensions. */
const SAVE_FILTERS = {
  png: { filterName: "PNG Images", extensions: ["png"] },
  jpg: { filterName: "JPEG Images", extensions: ["jpg"] },
  zip: { filterName: "ZIP Archives", extensions: ["zip"] },
};

/** @typedef {{pages: string, format: "png" | "jpg"}} ImageExtractionOptions */

/**
 * @typedef {object} OptionsDialog
 * @property {HTMLDialogElement} dialog
 * @property {HTMLInputElement} pages
 * @property {HTMLSelectElement} format
 * @property {HTMLElement} pageNote
 * @property {HTMLButtonElement} extract
 * @property {HTMLButtonElement} cancel
 */

/** @type {OptionsDialog | null} */
let parts = null;

/** @returns {OptionsDialog} */
function buildDialog() {
  const dialog = dialogShell({
    id: "image-extract-dialog",
    title: "Extract images",
    className: "image-extract-dialog",
  });
  const note = element("p", "convert-note", "Normal and inline images are included; reused images are exported once.");
  const pageRow = element("label", "convert-field");
  const pages = /** @type {HTMLInputElement} */ (element("input"));
  pages.id = "image-extract-pages";
  pages.type = "text";
  pages.autocomplete = "off";
  pages.placeholder = "all or 1-3, 5";
  const pageNote = element("small", "convert-field-note");
  pageRow.append(
    element("span", "", "Pages"),
    pages,
    element("small", "convert-field-hint", "all or 1-3, 5"),
    pageNote,
  );
  const formatRow = element("label", "convert-field");
  const format = /** @type {HTMLSelectElement} */ (element("select"));
  format.id = "image-extract-format";
  format.append(new Option("PNG", "png"), new Option("JPEG", "jpg"));
  formatRow.append(element("span", "", "Format"), format);
  const buttons = element("div", "notes-dialog-buttons convert-dialog-buttons");
  const cancel = button("Cancel", "image-extract-cancel");
  const extract = button("Extract", "image-extract-submit primary");
  buttons.append(cancel, extract);
  dialog.append(note, pageRow, formatRow, buttons);
  return { dialog, pages, format, pageNote, extract, cancel };
}

/**
 * Asks which pages and which format.
 * @param {number} pageCount
 * @returns {Promise<ImageExtractionOptions | null>} null when cancelled
 */
export function requestImageExtractionOptions(pageCount) {
  parts ??= buildDialog();
  const { dialog, pages, format, pageNote, extract, cancel } = parts;
  pages.value = "all";
  format.value = "png";
  pageNote.textContent = pageCountNote(pageCount);
  return new Promise((resolve) => {
    const controller = new AbortController();
    const { signal } = controller;
    /** @param {ImageExtractionOptions | null} answer */
    const finish = (answer) => {
      controller.abort();
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    const submit = () => finish({ pages: pages.value.trim() || "all", format: format.value === "jpg" ? "jpg" : "png" });
    extract.addEventListener("click", submit, { signal });
    cancel.addEventListener("click", () => finish(null), { signal });
    pages.addEventListener(
      "keydown",
      (event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        submit();
      },
      { signal },
    );
    dialog.addEventListener("close", () => finish(null), { signal });
    dialog.showModal();
    pages.select();
  });
}

/**
 * Saves the extraction's file under its name.
 * @param {{file: Uint8Array, name: string, kind: "png" | "jpg" | "zip"}} result
 * @returns {Promise<boolean>} false when the user cancelled the save
 */
async function saveExtraction(result) {
  const { filterName, extensions } = SAVE_FILTERS[result.kind] ?? SAVE_FILTERS.zip;
  const type = result.kind === "zip" ? "application/zip" : result.kind === "jpg" ? "image/jpeg" : "image/png";
  const saved = await nativeSaveOrDownload(new Blob([result.file], { type }), result.name, filterName, extensions);
  return !saved.cancelled;
}

/** The "Extract Images" command. */
export async function extractImages() {
  if (!session.currentPdf) return;
  const options = await requestImageExtractionOptions(getPageViews().length);
  if (!options) return;
  const controller = new AbortController();
  showBusyOverlay("Extracting", FINDING_IMAGES, () => controller.abort());
  try {
    const pdf = await exportedOrOpenSource(pageSourceAccess());
    const result = /** @type {any} */ (
      await runCoreJob(
        "extract-images",
        { ...options, pdf, baseName: session.originalPDFFilename ?? "" },
        {
          signal: controller.signal,
          onProgress: ({ text }) => text && text !== FINDING_IMAGES && setBusyProgress(text),
        },
      )
    );
    const counts = {
      found: Number(result.found) || 0,
      kept: Number(result.kept) || 0,
      skipped: Number(result.skipped) || 0,
      duplicates: Number(result.duplicates) || 0,
      warnings: Array.isArray(result.warnings) ? result.warnings.map(String) : [],
    };
    hideBusyOverlay();
    if (counts.kept === 0 || !result.file) {
      window.alert(noImagesMessage(counts));
      return;
    }
    if (await saveExtraction(result)) window.alert(extractedImagesMessage(counts));
  } catch (error) {
    hideBusyOverlay();
    if (isCancellation(error)) return;
    console.error("Error extracting images:", error);
    window.alert(`Error extracting images: ${messageOf(error)}`);
  } finally {
    hideBusyOverlay();
  }
}
