/**
 * The "Inspect & Codes" dialog, opened from the toolbar. Its actions put a QR code or a CODE128
 * barcode on the current page, find the codes on the rendered pages, inspect the document's form
 * fields, export their values or the values' JSON Schema, import a values file, check the
 * signatures and list the recognised text; each shows its result as indented JSON, which
 * "Download JSON" saves through the native save dialog. The same tools are published on the page
 * as `CorvexPdfEditorBridge`.
 */
import { collectOcrBlocks } from "../model/ocr_blocks.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import {
  exportFormSchema,
  exportFormValues,
  importEditorFormValues,
  importedStatus,
  inspectEditorFormData,
  inspectedStatus,
} from "../forms/form_data.js";
import { SIGNATURE_REPORT_FILE, verificationStatus, verifyPdfSignatures } from "../signing/verify_signatures.js";
import { closeDownloadMenu } from "../ui/download_menu.js";
import { insertImageAt } from "../ui/elements/picture.js";
import { generateBarcodeDataUrl, generateQrCodeDataUrl, placeCode, scanCodes } from "./codes.js";
import { closeConvertMenu } from "./convert_menu.js";
import { codesFoundStatus, ocrBlocksStatus } from "./conversion_text.js";
import { button, element, messageOf } from "./dialog_parts.js";

export const TOOL_ID = "document-tools-mode";
export const WORKING_STATUS = "Working…";
export const CHOOSE_VALUES_STATUS = "Choose a form-values JSON file.";

/** The tools the page publishes by name for scripts and the desktop's automation. */
export const editorBridge = Object.freeze({
  scanCodes,
  inspectForms: () => inspectEditorFormData(),
  verifyPdfSignatures: (/** @type {Uint8Array | undefined} */ bytes) => verifyPdfSignatures(bytes),
  collectOcrBlocks: () => collectOcrBlocks(),
  generateQrCodeDataUrl,
  generateBarcodeDataUrl,
});

/**
 * @typedef {object} ActionOutcome
 * @property {unknown} [value] the JSON shown (nothing shown when absent)
 * @property {string} status
 * @property {"info" | "success" | "error"} [statusType] "info" unless given
 * @property {string} [downloadName] offered by "Download JSON" when set
 */

/** @typedef {{label: string, run: () => Promise<ActionOutcome | null>}} Action */

/**
 * Asks for a code's value and places the code; a cancelled question ends quietly.
 * @param {string} question
 * @param {(value: string) => Promise<string>} draw
 * @param {string} status
 * @returns {Promise<ActionOutcome | null>}
 */
async function addCode(question, draw, status) {
  const value = window.prompt(question);
  if (value === null) return null;
  await placeCode(() => draw(value), insertImageAt);
  return { status };
}

/** @type {Action[]} the code tools */
const CODE_ACTIONS = [
  {
    label: "Add QR Code",
    run: () => addCode("Text or URL for the QR code:", generateQrCodeDataUrl, "QR code added to the current page."),
  },
  {
    label: "Add Barcode",
    run: () => addCode("Value for the CODE128 barcode:", generateBarcodeDataUrl, "Barcode added to the current page."),
  },
  {
    label: "Scan Codes",
    run: async () => {
      const scan = await scanCodes();
      return { value: scan, status: codesFoundStatus(scan.codes.length), downloadName: "corvexpdf-codes.json" };
    },
  },
];

/** @type {Action[]} the form actions in button order */
const FORM_ACTIONS = [
  {
    label: "Inspect Forms",
    run: async () => {
      const inspection = await inspectEditorFormData();
      return {
        value: inspection,
        status: inspectedStatus(Number(inspection?.fieldCount ?? 0)),
        downloadName: "corvexpdf-form-inspection.json",
      };
    },
  },
  {
    label: "Export Values",
    run: async () => ({
      value: await exportFormValues(),
      status: "Form values are ready to download.",
      downloadName: "corvexpdf-form-values.json",
    }),
  },
  {
    label: "Export Schema",
    run: async () => ({
      value: await exportFormSchema(),
      status: "Form JSON Schema is ready to download.",
      downloadName: "corvexpdf-form-schema.json",
    }),
  },
  {
    label: "Import Values",
    run: async () => {
      const text = await chooseJsonFile();
      if (text === null) return null;
      const result = await importEditorFormValues(JSON.parse(text));
      return { value: result, status: importedStatus(result.updated.length) };
    },
  },
];

/** @type {Action[]} the integrity check of every signature of the document as opened */
const SIGNATURE_ACTIONS = [
  {
    label: "Verify Signatures",
    run: async () => {
      const report = await verifyPdfSignatures();
      return { value: report, ...verificationStatus(report), downloadName: SIGNATURE_REPORT_FILE };
    },
  },
];

/** @type {Action[]} the recognised text of the pages */
const OCR_ACTIONS = [
  {
    label: "Review OCR Blocks",
    run: async () => {
      const listing = collectOcrBlocks();
      return {
        value: listing,
        status: ocrBlocksStatus(listing.blockCount),
        downloadName: "corvexpdf-ocr-blocks.json",
      };
    },
  },
];

/**
 * @typedef {object} DialogParts
 * @property {HTMLDialogElement} dialog
 * @property {HTMLElement} status
 * @property {HTMLElement} result
 * @property {HTMLButtonElement} download
 * @property {HTMLInputElement} fileInput
 */

/** @type {DialogParts | null} */
let parts = null;
/** @type {{value: unknown, downloadName: string} | null} what "Download JSON" saves */
let lastResult = null;

/** @param {string} text @param {"info" | "success" | "error"} [type] */
function showStatus(text, type = "info") {
  if (!parts) return;
  parts.status.textContent = text;
  parts.status.className = `inspect-status inspect-status-${type}`;
}

/** Clears the shown result and the download it offers. */
function clearResult() {
  lastResult = null;
  if (!parts) return;
  parts.result.textContent = "";
  parts.result.hidden = true;
  parts.download.hidden = true;
}

/** @param {ActionOutcome} outcome */
function showResult(outcome) {
  if (!parts) return;
  const shown = outcome.value !== undefined;
  parts.result.textContent = shown ? JSON.stringify(outcome.value, null, 2) : "";
  parts.result.hidden = !shown;
  lastResult = shown && outcome.downloadName ? { value: outcome.value, downloadName: outcome.downloadName } : null;
  parts.download.hidden = lastResult === null;
  showStatus(outcome.status, outcome.statusType);
}

/**
 * Asks for a JSON file with the dialog's chooser.
 * @returns {Promise<string | null>} its text, or null when the chooser was closed without a file
 */
function chooseJsonFile() {
  const input = /** @type {DialogParts} */ (parts).fileInput;
  showStatus(CHOOSE_VALUES_STATUS);
  return new Promise((resolve, reject) => {
    input.value = "";
    const chosen = () => {
      input.removeEventListener("cancel", cancelled);
      const file = input.files?.[0];
      if (file) file.text().then(resolve, reject);
      else resolve(null);
    };
    const cancelled = () => {
      input.removeEventListener("change", chosen);
      resolve(null);
    };
    input.addEventListener("change", chosen, { once: true });
    input.addEventListener("cancel", cancelled, { once: true });
    input.click();
  });
}

/**
 * Runs one action: the previous result cleared, "Working…" shown and its button disabled until it
 * is done; a failure shows its message as an error.
 * @param {Action} action
 * @param {HTMLButtonElement} pressed
 */
async function runAction(action, pressed) {
  clearResult();
  showStatus(WORKING_STATUS);
  pressed.disabled = true;
  try {
    const outcome = await action.run();
    if (outcome) showResult(outcome);
    else showStatus("");
  } catch (error) {
    console.error(`[Inspect] ${action.label} failed`, error);
    showStatus(messageOf(error), "error");
  } finally {
    pressed.disabled = false;
  }
}

/** Saves the shown result as indented JSON with a final line break. */
async function downloadResult() {
  if (!lastResult) return;
  const text = `${JSON.stringify(lastResult.value, null, 2)}\n`;
  const blob = new Blob([text], { type: "application/json;charset=utf-8" });
  try {
    await nativeSaveOrDownload(blob, lastResult.downloadName, "JSON", ["json"]);
  } catch (error) {
    showStatus(messageOf(error), "error");
  }
}

/**
 * @param {string} title
 * @param {string} className
 * @param {Action[]} actions
 * @returns {HTMLElement} a section with a button per action
 */
function actionSection(title, className, actions) {
  const section = element("section", `inspect-actions ${className}`);
  section.append(element("h3", "", title));
  for (const action of actions) {
    const pressed = button(action.label, "inspect-action");
    pressed.addEventListener("click", () => void runAction(action, pressed));
    section.append(pressed);
  }
  return section;
}

/** @returns {DialogParts} */
function buildDialog() {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", "notes-dialog inspect-dialog"));
  dialog.id = "inspect-dialog";
  dialog.setAttribute("aria-labelledby", "inspect-dialog-title");
  const header = element("div", "inspect-dialog-header");
  const title = element("h2", "", "Inspect & Codes");
  title.id = "inspect-dialog-title";
  const close = button("×", "inspect-dialog-close");
  close.setAttribute("aria-label", "Close");
  header.append(title, close);
  const note = element(
    "p",
    "inspect-note",
    "Shared CorvexPDF operations for document data, signatures, QR codes, barcodes, and OCR results.",
  );
  const sections = [
    actionSection("Codes", "inspect-code-actions", CODE_ACTIONS),
    actionSection("Forms", "inspect-form-actions", FORM_ACTIONS),
    actionSection("Signatures", "inspect-signature-actions", SIGNATURE_ACTIONS),
    actionSection("OCR", "inspect-ocr-actions", OCR_ACTIONS),
  ];
  const status = element("p", "inspect-status");
  status.setAttribute("role", "status");
  const result = element("pre", "inspect-result");
  result.hidden = true;
  const fileInput = /** @type {HTMLInputElement} */ (element("input"));
  fileInput.type = "file";
  fileInput.accept = ".json,application/json";
  fileInput.hidden = true;
  const buttons = element("div", "notes-dialog-buttons inspect-dialog-buttons");
  const download = button("Download JSON", "inspect-download");
  download.hidden = true;
  const done = button("Done", "inspect-done primary");
  buttons.append(download, done);
  dialog.append(header, note, ...sections, status, result, fileInput, buttons);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  close.addEventListener("click", () => dialog.close());
  done.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  download.addEventListener("click", () => void downloadResult());
  return { dialog, status, result, download, fileInput };
}

/** Opens the dialog with no result shown, after closing the toolbar's menus. */
export function openInspectDialog() {
  closeDownloadMenu();
  closeConvertMenu();
  parts ??= buildDialog();
  clearResult();
  showStatus("");
  if (!parts.dialog.open) parts.dialog.showModal();
}

/** Wires the toolbar's "Inspect & Codes" button. */
export function initInspectDialog() {
  document.getElementById(TOOL_ID)?.addEventListener("click", openInspectDialog);
}
