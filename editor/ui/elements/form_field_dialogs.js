/**
 * The two small editors of field boxes: "Edit Dropdown Options" (one editable line per option,
 * each with a remove button, "+ Add Option", Save and Cancel) and the caption editor of checkbox
 * and radio boxes ("Edit Radio Label" / "Edit Checkbox Label"). Saving changes the record and marks
 * the session changed without an undo snapshot; Cancel, Escape or a click on the backdrop closes
 * without change.
 */
import { dropdownOptions, labelDialogTitle, savedDropdownOptions, savedFieldLabel } from "../../model/form_fields.js";
import { session } from "../../model/session.js";
import { panelContainer } from "./notes_dialog.js";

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
 * @param {string} className
 * @param {"button" | "submit"} [type]
 * @returns {HTMLButtonElement}
 */
function button(text, className, type = "button") {
  const node = /** @type {HTMLButtonElement} */ (element("button", className, text));
  node.type = type;
  return node;
}

/**
 * A modal dialog with a title and a form whose submit is Save; Cancel and the backdrop close it.
 * @param {string} id
 * @returns {{dialog: HTMLDialogElement, form: HTMLFormElement, title: HTMLElement, body: HTMLElement,
 *   buttons: HTMLElement}}
 */
function buildDialog(id) {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", "notes-dialog form-field-dialog"));
  dialog.id = id;
  const form = /** @type {HTMLFormElement} */ (element("form"));
  form.method = "dialog";
  const title = element("h2", "notes-dialog-title");
  title.id = `${id}-title`;
  dialog.setAttribute("aria-labelledby", title.id);
  const body = element("div", "form-field-dialog-body");
  const buttons = element("div", "notes-dialog-buttons");
  const cancel = button("Cancel", "notes-dialog-cancel");
  const save = button("Save", "notes-dialog-confirm primary", "submit");
  buttons.append(cancel, save);
  form.append(title, body, buttons);
  dialog.append(form);
  panelContainer().append(dialog);
  cancel.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  return { dialog, form, title, body, buttons };
}

/** @type {ReturnType<typeof buildOptionsDialog> | null} */
let optionsDialog = null;
/** @type {ReturnType<typeof buildLabelDialog> | null} */
let labelDialog = null;

/**
 * @param {HTMLElement} list
 * @param {string} value
 * @returns {HTMLInputElement} the new line's input
 */
function addOptionLine(list, value) {
  const row = element("div", "form-field-option-row");
  const input = /** @type {HTMLInputElement} */ (element("input", "form-field-option-input"));
  input.type = "text";
  input.value = value;
  input.setAttribute("aria-label", "Option");
  const remove = button("×", "form-field-option-remove");
  remove.title = "Remove option";
  remove.addEventListener("click", () => row.remove());
  row.append(input, remove);
  list.append(row);
  return input;
}

function buildOptionsDialog() {
  const parts = buildDialog("form-field-options-dialog");
  parts.title.textContent = "Edit Dropdown Options";
  const list = element("div", "form-field-option-list");
  const add = button("+ Add Option", "form-field-option-add");
  add.addEventListener("click", () => addOptionLine(list, "").focus());
  parts.body.append(list, add);
  /** @type {(options: string[]) => void} */
  let onSave = () => {};
  parts.form.addEventListener("submit", (event) => {
    event.preventDefault();
    const lines = [...list.querySelectorAll("input")].map((input) => /** @type {HTMLInputElement} */ (input).value);
    onSave(savedDropdownOptions(lines));
    parts.dialog.close();
  });
  return {
    ...parts,
    /** @param {string[]} options @param {(options: string[]) => void} saved */
    open(options, saved) {
      onSave = saved;
      list.replaceChildren();
      for (const option of options) addOptionLine(list, option);
      if (!parts.dialog.open) parts.dialog.showModal();
      /** @type {HTMLInputElement | null} */ (list.querySelector("input"))?.focus();
    },
  };
}

function buildLabelDialog() {
  const parts = buildDialog("form-field-label-dialog");
  const input = /** @type {HTMLInputElement} */ (element("input", "form-field-label-input"));
  input.type = "text";
  input.setAttribute("aria-label", "Label");
  parts.body.append(input);
  /** @type {(label: string) => void} */
  let onSave = () => {};
  // Enter in the single field submits the form: Save.
  parts.form.addEventListener("submit", (event) => {
    event.preventDefault();
    onSave(savedFieldLabel(input.value));
    parts.dialog.close();
  });
  return {
    ...parts,
    /** @param {string} title @param {string} label @param {(label: string) => void} saved */
    open(title, label, saved) {
      onSave = saved;
      parts.title.textContent = title;
      input.value = label;
      if (!parts.dialog.open) parts.dialog.showModal();
      input.focus();
      input.select();
    },
  };
}

/**
 * Edits a dropdown's options; Save stores them (never an empty list) and marks the session changed.
 * @param {import("../../model/form_fields.js").FieldRecord} record
 * @param {() => void} [saved] called after the record changed (the view shows it again)
 */
export function openDropdownOptionsEditor(record, saved) {
  optionsDialog ??= buildOptionsDialog();
  optionsDialog.open(dropdownOptions(record), (options) => {
    record.options = options;
    session.hasUnsavedChanges = true;
    saved?.();
  });
}

/**
 * Edits a checkbox or radio caption; Save stores the trimmed text (empty allowed) and marks the
 * session changed.
 * @param {import("../../model/form_fields.js").FieldRecord} record
 * @param {() => void} [saved] called after the record changed
 */
export function openLabelEditor(record, saved) {
  labelDialog ??= buildLabelDialog();
  labelDialog.open(labelDialogTitle(record.type), String(record.label ?? ""), (label) => {
    record.label = label;
    session.hasUnsavedChanges = true;
    saved?.();
  });
}
