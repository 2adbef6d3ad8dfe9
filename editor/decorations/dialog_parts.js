/**
 * The shell the decoration dialogs share: a modal dialog with a title, a close button ("×"), labelled
 * fields and a row of buttons; "×" and a click on the backdrop close it.
 */

/**
 * @typedef {object} FieldSpec
 * @property {string} name key of the field in the result
 * @property {string} id element id of the input
 * @property {string} label
 * @property {"text" | "number" | "color" | "select"} kind
 * @property {string} [placeholder]
 * @property {number} [min]
 * @property {number} [max]
 * @property {string[][]} [options] [value, label] pairs of a select
 */

/**
 * @typedef {object} DecorationDialog
 * @property {HTMLDialogElement} dialog
 * @property {Record<string, HTMLInputElement | HTMLSelectElement>} fields by name
 * @property {Record<string, HTMLButtonElement>} buttons by id
 */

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
 * @param {FieldSpec} spec
 * @returns {HTMLInputElement | HTMLSelectElement}
 */
function inputFor(spec) {
  if (spec.kind === "select") {
    const select = document.createElement("select");
    for (const [value, label] of spec.options ?? []) select.append(new Option(label, value));
    select.id = spec.id;
    return select;
  }
  const input = document.createElement("input");
  input.type = spec.kind;
  input.id = spec.id;
  if (spec.placeholder) input.placeholder = spec.placeholder;
  if (spec.min !== undefined) input.min = String(spec.min);
  if (spec.max !== undefined) input.max = String(spec.max);
  if (spec.kind === "text") input.autocomplete = "off";
  return input;
}

/**
 * Builds a dialog into the tool panels.
 * @param {{id: string, title: string, fields: FieldSpec[], buttons: {id: string, label: string, primary?: boolean}[]}} spec
 * @returns {DecorationDialog}
 */
export function buildDecorationDialog({ id, title, fields, buttons }) {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", "decoration-dialog"));
  dialog.id = id;
  dialog.setAttribute("aria-labelledby", `${id}-title`);
  const header = element("div", "decoration-dialog-header");
  const heading = element("h2", "", title);
  heading.id = `${id}-title`;
  const close = /** @type {HTMLButtonElement} */ (element("button", "decoration-dialog-close", "×"));
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  header.append(heading, close);
  dialog.append(header);

  /** @type {Record<string, HTMLInputElement | HTMLSelectElement>} */
  const inputs = {};
  for (const spec of fields) {
    const row = element("label", "decoration-field");
    row.append(element("span", "", spec.label));
    inputs[spec.name] = inputFor(spec);
    row.append(inputs[spec.name]);
    dialog.append(row);
  }

  const row = element("div", "decoration-dialog-buttons");
  /** @type {Record<string, HTMLButtonElement>} */
  const made = {};
  for (const button of buttons) {
    made[button.id] = /** @type {HTMLButtonElement} */ (
      element("button", button.primary ? "primary" : "", button.label)
    );
    made[button.id].type = "button";
    made[button.id].id = button.id;
    row.append(made[button.id]);
  }
  dialog.append(row);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  close.addEventListener("click", () => dialog.close());
  // A click on the dialog's own padding targets it too: only one outside its box is on the backdrop.
  dialog.addEventListener("click", (event) => {
    if (event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left &&
      event.clientX <= box.right &&
      event.clientY >= box.top &&
      event.clientY <= box.bottom;
    if (!inside) dialog.close();
  });
  return { dialog, fields: inputs, buttons: made };
}

/**
 * @param {DecorationDialog} parts
 * @returns {Record<string, string>} every field's value by name
 */
export function fieldValues(parts) {
  return Object.fromEntries(Object.entries(parts.fields).map(([name, input]) => [name, input.value]));
}

/**
 * @param {DecorationDialog} parts
 * @param {Record<string, string>} values
 */
export function fillFields(parts, values) {
  for (const [name, value] of Object.entries(values)) {
    if (parts.fields[name]) parts.fields[name].value = value;
  }
}
