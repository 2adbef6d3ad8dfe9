/**
 * The open-password dialog: a modal with a masked field. Submitting yields the password; Cancel,
 * a click on the backdrop or Escape yield null. The field is emptied on every close.
 */

export const PASSWORD_RETRY_MESSAGE = "Incorrect password. Please try again.";
export const PASSWORD_EMPTY_MESSAGE = "Please enter the password.";
const FALLBACK_PROMPT = "Enter the PDF password";

/** Raised when the user cancels a password prompt: the open ends without a message. */
export class PdfPasswordCancelledError extends Error {
  /** @param {string | null | undefined} filename */
  constructor(filename) {
    super(`Password entry cancelled for ${filename || "PDF"}`);
    this.name = "PdfPasswordCancelledError";
  }
}

/** @param {string | null | undefined} filename @returns {string} */
export function passwordPromptText(filename) {
  const subject = filename ? `"${filename}"` : "this PDF";
  return `${subject} is password protected. Enter its password to open and edit it.`;
}

/** @type {{dialog: HTMLDialogElement, text: HTMLElement, error: HTMLElement, input: HTMLInputElement} | null} */
let parts = null;

/** @returns {NonNullable<typeof parts>} */
function buildDialog() {
  const dialog = document.createElement("dialog");
  dialog.id = "pdf-password-dialog";
  dialog.className = "open-files-dialog";
  dialog.setAttribute("aria-labelledby", "pdf-password-title");
  const form = document.createElement("form");
  form.method = "dialog";
  form.noValidate = true;
  const title = document.createElement("h2");
  title.id = "pdf-password-title";
  title.textContent = "Password required";
  const text = document.createElement("p");
  text.className = "pdf-password-text";
  const input = document.createElement("input");
  input.type = "password";
  input.id = "pdf-password-input";
  input.autocomplete = "off";
  input.setAttribute("aria-label", "Password");
  const error = document.createElement("p");
  error.className = "pdf-password-error";
  error.setAttribute("role", "alert");
  const buttons = document.createElement("div");
  buttons.className = "open-files-dialog-buttons";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "pdf-password-cancel";
  cancel.textContent = "Cancel";
  const submit = document.createElement("button");
  submit.type = "submit";
  submit.className = "pdf-password-submit primary";
  submit.textContent = "Open";
  buttons.append(cancel, submit);
  form.append(title, text, input, error, buttons);
  dialog.append(form);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);
  return { dialog, text, error, input };
}

/**
 * Asks for a document's open password.
 * @param {{filename?: string | null, retry?: boolean}} [options]
 * @returns {Promise<string | null>} the password, or null when cancelled
 */
export function promptForPdfOpenPassword({ filename = null, retry = false } = {}) {
  if (typeof HTMLDialogElement === "undefined") return Promise.resolve(window.prompt(FALLBACK_PROMPT));
  parts ??= buildDialog();
  const { dialog, text, error, input } = parts;
  const form = /** @type {HTMLFormElement} */ (dialog.querySelector("form"));
  const cancel = /** @type {HTMLButtonElement} */ (dialog.querySelector(".pdf-password-cancel"));
  text.textContent = passwordPromptText(filename);
  error.textContent = retry ? PASSWORD_RETRY_MESSAGE : "";
  input.value = "";
  return new Promise((resolve) => {
    /** @param {string | null} answer */
    const finish = (answer) => {
      form.removeEventListener("submit", onSubmit);
      cancel.removeEventListener("click", onCancel);
      dialog.removeEventListener("cancel", onCancel);
      dialog.removeEventListener("click", onBackdrop);
      input.value = "";
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    /** @param {Event} event */
    const onSubmit = (event) => {
      event.preventDefault();
      if (input.value === "") {
        error.textContent = PASSWORD_EMPTY_MESSAGE;
        input.focus();
        return;
      }
      finish(input.value);
    };
    /** @param {Event} event */
    const onCancel = (event) => {
      event.preventDefault();
      finish(null);
    };
    /** @param {MouseEvent} event */
    const onBackdrop = (event) => {
      if (event.target === dialog) finish(null);
    };
    form.addEventListener("submit", onSubmit);
    cancel.addEventListener("click", onCancel);
    dialog.addEventListener("cancel", onCancel);
    dialog.addEventListener("click", onBackdrop);
    try {
      dialog.showModal();
    } catch (failure) {
      console.warn("[PDF] password dialog", failure);
      finish(window.prompt(FALLBACK_PROMPT));
      return;
    }
    input.focus();
  });
}
