/**
 * The "Inspect & Codes" dialog, opened from the toolbar. Its form actions inspect the document's
 * fields, export their values or the values' JSON Schema, and import a values file; each shows its
 * result as indented JSON, which "Download JSON" saves through the native save dialog.
 */
import { nativeSaveOrDownload } from "../platform/native_save.js";
import {
  exportFormSchema,
  exportFormValues,
  importEditorFormValues,
  importedStatus,
  inspectEditorFormData,
  inspectedStatus,
} from "./form_data.js";
import { SIGNATURE_REPORT_FILE, verificationStatus, verifyPdfSignatures } from "../signing/verify_signatures.js";

export const TOOL_ID = "document-tools-mode";
export const WORKING_STATUS = "Working…";
export const CHOOSE_VALUES_STATUS = "Choose a form-values JSON file.";

/**
 * @typedef {object} ActionOutcome
 * @property {unknown} value the JSON shown
 * @property {string} status
 * @property {"info" | "success" | "error"} [statusType] "info" unless given
 * @property {string} [downloadName] offered by "Download JSON" when set
 */

/** The form actions in button order: what each runs and how it tells its outcome. */
const FORM_ACTIONS = [
  {
    label: "Inspect Forms",
    /** @returns {Promise<ActionOutcome>} */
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
    /** @returns {Promise<ActionOutcome>} */
    run: async () => ({
      value: await exportFormValues(),
      status: "Form values are ready to download.",
      downloadName: "corvexpdf-form-values.json",
    }),
  },
  {
    label: "Export Schema",
    /** @returns {Promise<ActionOutcome>} */
    run: async () => ({
      value: await exportFormSchema(),
      status: "Form JSON Schema is ready to download.",
      downloadName: "corvexpdf-form-schema.json",
    }),
  },
  {
    label: "Import Values",
    /** @returns {Promise<ActionOutcome | null>} null when no file was chosen */
    run: async () => {
      const text = await chooseJsonFile();
      if (text === null) return null;
      const result = await importEditorFormValues(JSON.parse(text));
      return { value: result, status: importedStatus(result.updated.length) };
    },
  },
];

/** The signature actions: the integrity check of every signature of the document as opened. */
const SIGNATURE_ACTIONS = [
  {
    label: "Verify Signatures",
    /** @returns {Promise<ActionOutcome>} */
    run: async () => {
      const report = await verifyPdfSignatures();
      return { value: report, ...verificationStatus(report), downloadName: SIGNATURE_REPORT_FILE };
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
 * @param {string} text
 * @param {string} [className]
 * @returns {HTMLButtonElement}
 */
function button(text, className) {
  const node = /** @type {HTMLButtonElement} */ (element("button", className, text));
  node.type = "button";
  return node;
}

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
  parts.result.textContent = JSON.stringify(outcome.value, null, 2);
  parts.result.hidden = false;
  lastResult = outcome.downloadName ? { value: outcome.value, downloadName: outcome.downloadName } : null;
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
 * @param {{label: string, run: () => Promise<ActionOutcome | null>}} action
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
    console.error(`[Forms] ${action.label} failed`, error);
    showStatus(error instanceof Error ? error.message : String(error), "error");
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
    showStatus(error instanceof Error ? error.message : String(error), "error");
  }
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
  const forms = element("section", "inspect-actions inspect-form-actions");
  forms.append(element("h3", "", "Forms"));
  for (const action of FORM_ACTIONS) {
    const pressed = button(action.label, "inspect-action");
    pressed.addEventListener("click", () => void runAction(action, pressed));
    forms.append(pressed);
  }
  const signatures = element("section", "inspect-actions inspect-signature-actions");
  signatures.append(element("h3", "", "Signatures"));
  for (const action of SIGNATURE_ACTIONS) {
    const pressed = button(action.label, "inspect-action");
    pressed.addEventListener("click", () => void runAction(action, pressed));
    signatures.append(pressed);
  }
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
  dialog.append(header, note, forms, signatures, status, result, fileInput, buttons);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  close.addEventListener("click", () => dialog.close());
  done.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  download.addEventListener("click", () => void downloadResult());
  return { dialog, status, result, download, fileInput };
}

/** Opens the dialog with no result shown. */
export function openInspectDialog() {
  parts ??= buildDialog();
  clearResult();
  showStatus("");
  if (!parts.dialog.open) parts.dialog.showModal();
}

/** Wires the toolbar's "Inspect & Codes" button. */
export function initInspectDialog() {
  document.getElementById(TOOL_ID)?.addEventListener("click", openInspectDialog);
}
