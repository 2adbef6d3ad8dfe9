/**
 * The small form dialogs of comments and links: a modal `<dialog>` with a title, labelled fields,
 * Cancel and a confirm button. Confirming hands the field values to the caller, which keeps the
 * dialog open by returning false (after telling the user what is missing).
 */

/**
 * @typedef {object} DialogField
 * @property {string} name
 * @property {string} label
 * @property {"text" | "url" | "textarea"} type
 * @property {string} [placeholder]
 */

/**
 * @typedef {object} FormDialog
 * @property {HTMLDialogElement} dialog
 * @property {(options: {title: string, confirmLabel: string, values?: Record<string, string>,
 *   onConfirm: (values: Record<string, string>) => boolean}) => void} open shows it with these texts
 *   and values, the first field focused
 * @property {() => void} close
 */

/**
 * @param {DialogField} field
 * @returns {{row: HTMLLabelElement, input: HTMLInputElement | HTMLTextAreaElement}}
 */
function fieldRow(field) {
  const row = document.createElement("label");
  row.className = "notes-dialog-field";
  const caption = document.createElement("span");
  caption.textContent = field.label;
  const input = document.createElement(field.type === "textarea" ? "textarea" : "input");
  input.name = field.name;
  if (input instanceof HTMLInputElement) input.type = field.type;
  else input.rows = 4;
  if (field.placeholder) input.placeholder = field.placeholder;
  row.append(caption, input);
  return { row, input };
}

/**
 * Builds a dialog inside a container.
 * @param {HTMLElement} container
 * @param {{id: string, fields: DialogField[]}} options
 * @returns {FormDialog}
 */
export function createFormDialog(container, { id, fields }) {
  const dialog = document.createElement("dialog");
  dialog.id = id;
  dialog.className = "notes-dialog";
  const form = document.createElement("form");
  form.method = "dialog";
  // The caller checks the values and explains what is wrong; the browser's own checks stay out.
  form.noValidate = true;
  const title = document.createElement("h2");
  title.className = "notes-dialog-title";
  title.id = `${id}-title`;
  dialog.setAttribute("aria-labelledby", title.id);
  form.append(title);
  /** @type {Record<string, HTMLInputElement | HTMLTextAreaElement>} */
  const inputs = {};
  for (const field of fields) {
    const { row, input } = fieldRow(field);
    inputs[field.name] = input;
    form.append(row);
  }
  const buttons = document.createElement("div");
  buttons.className = "notes-dialog-buttons";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "notes-dialog-cancel";
  cancel.textContent = "Cancel";
  const confirm = document.createElement("button");
  confirm.type = "submit";
  confirm.className = "notes-dialog-confirm primary";
  buttons.append(cancel, confirm);
  form.append(buttons);
  dialog.append(form);
  container.append(dialog);

  /** @type {(values: Record<string, string>) => boolean} */
  let onConfirm = () => true;
  cancel.addEventListener("click", () => dialog.close());
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const values = Object.fromEntries(Object.entries(inputs).map(([name, input]) => [name, input.value]));
    if (onConfirm(values)) dialog.close();
  });

  return {
    dialog,
    open(options) {
      title.textContent = options.title;
      confirm.textContent = options.confirmLabel;
      onConfirm = options.onConfirm;
      for (const [name, input] of Object.entries(inputs)) input.value = options.values?.[name] ?? "";
      if (!dialog.open) dialog.showModal();
      inputs[fields[0].name]?.focus();
    },
    close() {
      if (dialog.open) dialog.close();
    },
  };
}

/** @returns {HTMLElement} the container of the element tools' panels (the body when the page has none) */
export function panelContainer() {
  return document.getElementById("element-tool-panels") ?? document.body;
}
