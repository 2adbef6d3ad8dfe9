/**
 * The "Sign PDF Digitally" dialog, opened by the download menu's "Sign & Download" entry: exports
 * the document, signs it with the signer's self-signed credentials and saves the signed copy
 * through the native save dialog (desktop mode) or as a download (browser).
 */
import { generatePDF } from "../export/generate_pdf.js";
import { session } from "../model/session.js";
import { bytesToBase64 } from "../platform/base64.js";
import { DesktopAPI } from "../platform/desktop_api.js";
import { offerDownload } from "../platform/native_save.js";
import { closeDownloadMenu, getSelectedCompressionLevel, isFlattenRequested } from "../ui/download_menu.js";
import { pageExportContext } from "../ui/text_display/view_measurements.js";
import { SIGNER_NAME_KEY } from "./signing_credentials.js";
import { signPdfPureJs, signedPdfFileName } from "./sign_pdf.js";

export const SIGN_MODAL_ID = "digital-sign-modal";
export const SIGN_MENU_ENTRY_ID = "sign-download-btn";
export const SIGN_BUTTON_TEXT = "Sign & Download";
export const SIGNING_BUTTON_TEXT = "Signing...";
export const CLOSE_AFTER_MS = 2000;

export const STATUS = Object.freeze({
  nameMissing: "Please enter your name",
  generating: "Generating PDF...",
  signing: "Signing PDF with digital signature...",
  signed: "PDF signed successfully! Downloading...",
  savedTo: "Signed PDF saved to: ",
  saveCancelled: "PDF signed but save was cancelled",
  downloaded: "Signed PDF downloaded!",
  generateFailed: "Failed to generate PDF",
});

/**
 * @typedef {object} SignDialogParts
 * @property {HTMLDialogElement} dialog
 * @property {HTMLInputElement} name
 * @property {HTMLInputElement} reason
 * @property {HTMLInputElement} location
 * @property {HTMLElement} status
 * @property {HTMLButtonElement} confirm
 */

/** @type {SignDialogParts | null} */
let parts = null;
/** @type {ReturnType<typeof setTimeout> | null} the pending close after a finished signing */
let closeTimer = null;
let signing = false;

/**
 * The export the signature is made over: the same pipeline and menu choices as a download, but
 * never encrypted (a signature has to be made over the plain bytes).
 * @returns {Promise<Uint8Array | null>} null when there is no output
 */
export async function generatePdfForSigning() {
  try {
    const options = {
      skipPassword: true,
      flatten: isFlattenRequested(),
      compressionLevel: getSelectedCompressionLevel(),
    };
    const { pdfBlob } = await generatePDF(options, pageExportContext());
    return pdfBlob ? new Uint8Array(await pdfBlob.arrayBuffer()) : null;
  } catch (error) {
    console.error("[PDF Signing] export failed", error);
    return null;
  }
}

/**
 * @param {string} tag
 * @param {{className?: string, id?: string, text?: string}} [options]
 * @returns {HTMLElement}
 */
function element(tag, { className, id, text } = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (id) node.id = id;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * A labelled text field.
 * @param {string} label
 * @param {string} id
 * @param {string} [hint]
 * @returns {{field: HTMLElement, input: HTMLInputElement}}
 */
function textField(label, id, hint) {
  const field = element("div", { className: "notes-dialog-field sign-field" });
  const caption = /** @type {HTMLLabelElement} */ (element("label", { text: label }));
  caption.htmlFor = id;
  const input = /** @type {HTMLInputElement} */ (element("input", { id }));
  input.type = "text";
  input.autocomplete = "off";
  field.append(caption, input);
  if (hint) field.append(element("small", { className: "sign-hint", text: hint }));
  return { field, input };
}

/**
 * @param {string} text
 * @param {"error" | "success" | "info"} type
 */
function showStatus(text, type) {
  if (!parts) return;
  parts.status.textContent = text;
  parts.status.className = `sign-status sign-status-${type}`;
  parts.status.hidden = false;
}

function updateConfirmButton() {
  if (!parts || signing) return;
  parts.confirm.disabled = parts.name.value.trim() === "";
}

/** Back to the dialog's first look: reason, location and status cleared, the name kept. */
function resetDialog() {
  if (!parts) return;
  parts.reason.value = "";
  parts.location.value = "";
  parts.status.textContent = "";
  parts.status.className = "sign-status";
  parts.status.hidden = true;
  updateConfirmButton();
}

function closeDialog() {
  if (closeTimer !== null) clearTimeout(closeTimer);
  closeTimer = null;
  if (parts?.dialog.open) parts.dialog.close();
  else resetDialog();
}

/**
 * Saves the signed copy: the native save dialog in desktop mode, a download in the browser.
 * @param {Uint8Array} signed
 * @param {string} fileName
 */
async function saveSigned(signed, fileName) {
  if (globalThis.isDesktopApp) {
    const result = await DesktopAPI.savePdfDialog(bytesToBase64(signed), fileName);
    if (result?.success === true) showStatus(STATUS.savedTo + result.path, "success");
    else showStatus(STATUS.saveCancelled, "info");
    return;
  }
  offerDownload(new Blob([signed], { type: "application/pdf" }), fileName);
  showStatus(STATUS.downloaded, "success");
}

/** The sign button: export, sign, save, then close after a moment. */
async function signAndDownload() {
  if (!parts || signing) return;
  const name = parts.name.value.trim();
  if (!name) {
    showStatus(STATUS.nameMissing, "error");
    return;
  }
  parts.name.value = name;
  globalThis.localStorage?.setItem(SIGNER_NAME_KEY, name);
  signing = true;
  parts.confirm.disabled = true;
  parts.confirm.textContent = SIGNING_BUTTON_TEXT;
  showStatus(STATUS.generating, "info");
  try {
    const bytes = await generatePdfForSigning();
    if (!bytes) throw new Error(STATUS.generateFailed);
    showStatus(STATUS.signing, "info");
    const signed = await signPdfPureJs(bytes, name, parts.reason.value, parts.location.value);
    showStatus(STATUS.signed, "success");
    await saveSigned(signed, signedPdfFileName(session.originalPDFFilename));
    closeTimer = setTimeout(closeDialog, CLOSE_AFTER_MS);
  } catch (error) {
    console.error("Signing error:", error);
    showStatus(`Error: ${error instanceof Error ? error.message : String(error)}`, "error");
  } finally {
    signing = false;
    parts.confirm.textContent = SIGN_BUTTON_TEXT;
    parts.confirm.disabled = false;
  }
}

/** @returns {SignDialogParts} */
function buildDialog() {
  const dialog = /** @type {HTMLDialogElement} */ (
    element("dialog", { className: "notes-dialog sign-modal", id: SIGN_MODAL_ID })
  );
  dialog.setAttribute("aria-labelledby", "digital-sign-title");
  const header = element("div", { className: "sign-modal-header" });
  const close = /** @type {HTMLButtonElement} */ (element("button", { className: "sign-modal-close", text: "×" }));
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  header.append(element("h2", { id: "digital-sign-title", text: "Sign PDF Digitally" }), close);
  const name = textField("Your Name", "sign-name-input", "A self-signed certificate will be generated with this name");
  name.input.required = true;
  const reason = textField("Reason (optional)", "sign-reason-input");
  const location = textField("Location (optional)", "sign-location-input");
  const status = element("p", { className: "sign-status", id: "sign-status" });
  status.setAttribute("role", "status");
  status.hidden = true;
  const buttons = element("div", { className: "notes-dialog-buttons sign-modal-buttons" });
  const cancel = /** @type {HTMLButtonElement} */ (element("button", { className: "sign-cancel", text: "Cancel" }));
  cancel.type = "button";
  const confirm = /** @type {HTMLButtonElement} */ (
    element("button", { className: "sign-confirm primary", id: "sign-confirm-btn", text: SIGN_BUTTON_TEXT })
  );
  confirm.type = "button";
  buttons.append(cancel, confirm);
  dialog.append(header, name.field, reason.field, location.field, status, buttons);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  name.input.addEventListener("input", updateConfirmButton);
  name.input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") void signAndDownload();
  });
  confirm.addEventListener("click", () => void signAndDownload());
  cancel.addEventListener("click", closeDialog);
  close.addEventListener("click", closeDialog);
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) closeDialog();
  });
  dialog.addEventListener("close", resetDialog);
  return { dialog, name: name.input, reason: reason.input, location: location.input, status, confirm };
}

/** Opens the dialog with the last signer's name filled in. */
export function openSignDialog() {
  parts ??= buildDialog();
  if (parts.dialog.open) return;
  if (closeTimer !== null) clearTimeout(closeTimer);
  closeTimer = null;
  resetDialog();
  // The last name signed under fills the field; without one, the name typed before stays.
  const lastSigner = globalThis.localStorage?.getItem(SIGNER_NAME_KEY);
  if (lastSigner) parts.name.value = lastSigner;
  updateConfirmButton();
  parts.dialog.showModal();
  parts.name.focus();
}

/** Adds "Sign & Download" to the download menu. */
export function initSignDialog() {
  const menu = document.getElementById("download-menu");
  if (!menu) return;
  const separator = element("div", { className: "download-menu-separator" });
  separator.setAttribute("role", "separator");
  const entry = /** @type {HTMLButtonElement} */ (
    element("button", { className: "download-menu-action", id: SIGN_MENU_ENTRY_ID, text: SIGN_BUTTON_TEXT })
  );
  entry.type = "button";
  entry.setAttribute("role", "menuitem");
  entry.title = "Sign the downloaded PDF with a self-signed certificate";
  entry.addEventListener("click", () => {
    closeDownloadMenu();
    openSignDialog();
  });
  menu.append(separator, entry);
}
