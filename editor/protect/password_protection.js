/**
 * Password protection of the exported document: the lock button of the toolbar and its "Password
 * Protection" dialog. Protection is a setting of the open document (`session.isPasswordProtected`
 * and `session.protectionPassword`): every export encrypts its output with the password until the
 * user turns it off or closes the document. The open document itself is never encrypted.
 */
import { session } from "../model/session.js";

export const LOCK_BUTTON_ID = "lock-mode";
export const DIALOG_TITLE = "Password Protection";

/** @type {{dialog: HTMLDialogElement, input: HTMLInputElement} | null} */
let parts = null;

/**
 * Sets or clears protection from the dialog's password: a non-empty password turns it on, an empty
 * one off.
 * @param {{isPasswordProtected: boolean, protectionPassword: string, hasUnsavedChanges: boolean}} state
 * @param {string} password
 * @returns {boolean} whether protection is on
 */
export function applyProtectionPassword(state, password) {
  state.isPasswordProtected = password.length > 0;
  state.protectionPassword = password;
  if (state.isPasswordProtected) state.hasUnsavedChanges = true;
  return state.isPasswordProtected;
}

/** @returns {HTMLButtonElement | null} */
function lockButton() {
  return /** @type {HTMLButtonElement | null} */ (document.getElementById(LOCK_BUTTON_ID));
}

/** Shows the protection state on the lock button; tool-mode changes keep this look. */
function showProtectionState() {
  const on = Boolean(session.isPasswordProtected);
  document.body.dataset.passwordProtected = String(on);
  const button = lockButton();
  if (!button) return;
  button.classList.toggle("active", on);
  button.setAttribute("aria-pressed", String(on));
}

const SVG = "http://www.w3.org/2000/svg";

/**
 * A padlock drawn in the button's text colour, so the active look colours it too and it reads the
 * same on every system (emoji fonts differ or are missing).
 * @returns {SVGSVGElement}
 */
function padlockIcon() {
  const icon = /** @type {SVGSVGElement} */ (document.createElementNS(SVG, "svg"));
  icon.setAttribute("viewBox", "0 0 16 16");
  icon.setAttribute("width", "14");
  icon.setAttribute("height", "14");
  icon.setAttribute("aria-hidden", "true");
  icon.style.verticalAlign = "-2px";
  const shackle = document.createElementNS(SVG, "path");
  shackle.setAttribute("d", "M4.5 7V5a3.5 3.5 0 0 1 7 0v2");
  shackle.setAttribute("fill", "none");
  shackle.setAttribute("stroke", "currentColor");
  shackle.setAttribute("stroke-width", "1.6");
  const body = document.createElementNS(SVG, "rect");
  for (const [name, value] of Object.entries({ x: "2.5", y: "7", width: "11", height: "8", rx: "1.5" })) {
    body.setAttribute(name, value);
  }
  body.setAttribute("fill", "currentColor");
  icon.append(shackle, body);
  return icon;
}

/** @returns {NonNullable<typeof parts>} */
function buildDialog() {
  const dialog = document.createElement("dialog");
  dialog.id = "password-protection-dialog";
  dialog.className = "open-files-dialog";
  dialog.setAttribute("aria-labelledby", "password-protection-title");
  const form = document.createElement("form");
  form.method = "dialog";
  form.noValidate = true;
  const title = document.createElement("h2");
  title.id = "password-protection-title";
  title.textContent = DIALOG_TITLE;
  const input = document.createElement("input");
  input.type = "password";
  input.id = "password-protection-input";
  input.placeholder = "Enter Password";
  input.autocomplete = "new-password";
  input.setAttribute("aria-label", "Enter Password");
  input.style.width = "100%";
  const buttons = document.createElement("div");
  buttons.className = "open-files-dialog-buttons";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "password-protection-cancel";
  cancel.textContent = "Cancel";
  const apply = document.createElement("button");
  apply.type = "submit";
  apply.className = "password-protection-apply primary";
  apply.textContent = "Apply";
  buttons.append(cancel, apply);
  form.append(title, input, buttons);
  dialog.append(form);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  cancel.addEventListener("click", () => {
    input.value = "";
    dialog.close();
  });
  // Escape closes the dialog like Cancel.
  dialog.addEventListener("cancel", () => {
    input.value = "";
  });
  form.addEventListener("submit", () => {
    applyProtectionPassword(session, input.value);
    if (!session.isPasswordProtected) input.value = "";
    showProtectionState();
  });
  return { dialog, input };
}

/** Turns protection off at once: no dialog, the password forgotten. */
function turnProtectionOff() {
  session.isPasswordProtected = false;
  session.protectionPassword = "";
  session.hasUnsavedChanges = true;
  if (parts) parts.input.value = "";
  showProtectionState();
}

function openDialog() {
  parts ??= buildDialog();
  parts.input.value = session.protectionPassword ?? "";
  parts.dialog.showModal();
  parts.input.focus();
}

/** The lock button: a click turns protection off when it is on, and opens the dialog otherwise. */
function onLockClick() {
  if (session.isPasswordProtected) turnProtectionOff();
  else openDialog();
}

/** Adds the lock button (before Print) and keeps its look in step with the open document. */
export function initPasswordProtection() {
  if (lockButton()) return;
  const button = document.createElement("button");
  button.id = LOCK_BUTTON_ID;
  button.type = "button";
  button.className = "tool-button needs-document lock-button";
  button.title = DIALOG_TITLE;
  button.setAttribute("aria-label", DIALOG_TITLE);
  button.setAttribute("aria-pressed", "false");
  button.append(padlockIcon());
  button.disabled = !session.currentPdf;
  button.addEventListener("click", onLockClick);
  const anchor = document.getElementById("print-btn");
  if (anchor) anchor.before(button);
  else document.getElementById("toolbar")?.append(button);
  // Closing the document has already cleared the setting; the button and the field follow.
  document.addEventListener("corvexpdf-document-closed", () => {
    if (parts) parts.input.value = "";
    showProtectionState();
  });
  showProtectionState();
}
