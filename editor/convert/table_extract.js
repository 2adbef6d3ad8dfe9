/**
 * "Extract Tables": the core finds the tables of the document (op `extract-tables`, tables with the
 * same header combined) and writes them as one CSV text; the dialog previews it and saves it as
 * "extracted_tables.csv".
 */
import { session } from "../model/session.js";
import { callCore } from "../platform/core_client.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { tablesFoundLine } from "./conversion_text.js";
import { renderCsvPreview } from "./csv_preview.js";
import { button, dialogShell, element, messageOf } from "./dialog_parts.js";
import { pageSourceAccess } from "./page_source.js";
import { exportedOrOpenSource } from "./source_bytes.js";

export const TOOL_ID = "table-extract-mode";
export const CSV_FILE_NAME = "extracted_tables.csv";

/**
 * @typedef {object} TableDialog
 * @property {HTMLDialogElement} dialog
 * @property {HTMLElement} loading
 * @property {HTMLElement} count
 * @property {HTMLElement} preview
 * @property {HTMLElement} failure
 * @property {HTMLButtonElement} download
 */

/** @type {TableDialog | null} */
let parts = null;
/** The CSV text "Download CSV" saves. */
let csvText = "";
/** Tells a finished extraction whether the dialog still waits for it. */
let generation = 0;

/** @returns {TableDialog} */
function buildDialog() {
  const dialog = dialogShell({
    id: "table-extract-dialog",
    title: "Extract Tables",
    className: "table-extract-dialog",
  });
  const loading = element("div", "table-extract-loading");
  loading.append(
    element("div", "spinner"),
    element("strong", "", "Extracting Tables"),
    element("p", "", "Analyzing PDF content and identifying tables..."),
  );
  const count = element("p", "table-extract-count");
  count.setAttribute("role", "status");
  const preview = element("div", "table-extract-preview");
  const failure = element("div", "table-extract-failure");
  const buttons = element("div", "notes-dialog-buttons convert-dialog-buttons");
  const download = button("Download CSV", "table-extract-download primary");
  const close = button("Close", "table-extract-close");
  buttons.append(close, download);
  dialog.append(loading, count, preview, failure, buttons);
  close.addEventListener("click", () => dialog.close());
  download.addEventListener("click", () => void downloadCsv());
  dialog.addEventListener("close", () => (generation += 1));
  return { dialog, loading, count, preview, failure, download };
}

/** @param {TableDialog} shown */
function showLoading(shown) {
  shown.loading.hidden = false;
  shown.count.textContent = "";
  shown.preview.replaceChildren();
  shown.failure.replaceChildren();
  shown.failure.hidden = true;
  shown.download.disabled = true;
}

/**
 * @param {TableDialog} shown
 * @param {{csvData: string, tablesFound: number}} result
 */
function showResult(shown, result) {
  shown.loading.hidden = true;
  csvText = String(result.csvData ?? "");
  const found = Number(result.tablesFound) || 0;
  shown.count.textContent = tablesFoundLine(found);
  renderCsvPreview(shown.preview, csvText);
  shown.download.disabled = found < 1;
}

/**
 * @param {TableDialog} shown
 * @param {string} message
 */
function showFailure(shown, message) {
  shown.loading.hidden = true;
  csvText = "";
  shown.count.textContent = "Extraction failed";
  shown.preview.replaceChildren();
  shown.failure.replaceChildren(
    element("h3", "", "Extraction Failed"),
    element("p", "", `Unable to extract tables from this PDF. ${message}`),
  );
  shown.failure.hidden = false;
  shown.download.disabled = true;
}

/** Saves the extracted CSV text. */
async function downloadCsv() {
  if (!csvText) return;
  const blob = new Blob([csvText], { type: "text/csv;charset=utf-8" });
  try {
    await nativeSaveOrDownload(blob, CSV_FILE_NAME, "CSV Files", ["csv"]);
  } catch (error) {
    console.error("Table extraction error:", error);
    window.alert(messageOf(error));
  }
}

/** Opens the dialog in its loading state and extracts the tables of the edited document. */
export async function extractTables() {
  if (!session.currentPdf) return;
  parts ??= buildDialog();
  const shown = parts;
  const current = (generation += 1);
  csvText = "";
  showLoading(shown);
  if (!shown.dialog.open) shown.dialog.showModal();
  try {
    const pdf = await exportedOrOpenSource(pageSourceAccess());
    const result = await callCore("extract-tables", { pdf, combineByHeaders: true, combineByColumns: false });
    if (current === generation) showResult(shown, /** @type {any} */ (result));
  } catch (error) {
    console.error("Table extraction error:", error);
    if (current === generation) showFailure(shown, messageOf(error));
  }
}
