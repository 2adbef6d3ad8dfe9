/**
 * The add-pages dialog behind the rail's "Add Page" button: append PDF files or one blank page.
 */
import { session } from "../../model/session.js";
import { addBlankPage } from "./blank_pages.js";
import { appendMultiplePdfs } from "./open_files.js";

const DIALOG_ID = "add-pages-dialog";

/**
 * @param {string} className @param {string} label
 * @returns {HTMLButtonElement}
 */
function dialogButton(className, label) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.textContent = label;
  return button;
}

/** @returns {HTMLDialogElement} the dialog, built on first use */
function addPagesDialog() {
  const existing = /** @type {HTMLDialogElement | null} */ (document.getElementById(DIALOG_ID));
  if (existing) return existing;
  const dialog = document.createElement("dialog");
  dialog.id = DIALOG_ID;
  // The small dialogs share one look (notes.css).
  dialog.className = "notes-dialog add-pages-dialog";
  const title = document.createElement("h2");
  title.id = `${DIALOG_ID}-title`;
  title.className = "notes-dialog-title";
  title.textContent = "Add Pages";
  dialog.setAttribute("aria-labelledby", title.id);

  const picker = document.createElement("input");
  picker.type = "file";
  picker.accept = "application/pdf,.pdf";
  picker.multiple = true;
  picker.hidden = true;
  picker.className = "add-pages-file-input";

  const choices = document.createElement("div");
  choices.className = "notes-dialog-buttons add-pages-choices";
  const selectPdfs = dialogButton("add-pages-select-pdfs primary", "Select PDF(s)");
  const blankPage = dialogButton("add-pages-blank-page", "Blank Page");
  choices.append(selectPdfs, blankPage);
  const cancel = dialogButton("add-pages-cancel", "Cancel");
  const closing = document.createElement("div");
  closing.className = "notes-dialog-buttons";
  closing.append(cancel);

  selectPdfs.addEventListener("click", () => picker.click());
  picker.addEventListener("change", () => {
    const files = Array.from(picker.files ?? []);
    picker.value = "";
    dialog.close();
    if (files.length > 0) void appendMultiplePdfs(files);
  });
  blankPage.addEventListener("click", () => {
    dialog.close();
    void addBlankPage();
  });
  cancel.addEventListener("click", () => dialog.close());

  dialog.append(title, choices, closing, picker);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);
  return dialog;
}

/** Shows the add-pages dialog; nothing happens without an open document. */
export function openAddPagesDialog() {
  if (!session.currentPdf) return;
  const dialog = addPagesDialog();
  if (!dialog.open) dialog.showModal();
}

/** Opens the dialog from any "Add Page" button (the rail keeps one after its last entry). */
export function initAddPagesDialog() {
  document.addEventListener("click", (event) => {
    const target = /** @type {HTMLElement | null} */ (event.target instanceof Element ? event.target : null);
    if (target?.closest(".add-page-btn, #add-page-btn")) openAddPagesDialog();
  });
}
