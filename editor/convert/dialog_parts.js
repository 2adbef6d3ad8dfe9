/**
 * The pieces the conversion dialogs are built from: elements, buttons and a modal shell with a
 * header (title and "×") that "×" and a click on the backdrop close.
 */

/**
 * @param {string} tag
 * @param {string} [className]
 * @param {string} [text]
 * @returns {HTMLElement}
 */
export function element(tag, className, text) {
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
export function button(text, className) {
  const node = /** @type {HTMLButtonElement} */ (element("button", className, text));
  node.type = "button";
  return node;
}

/**
 * A modal dialog in the tool panels, with its header.
 * @param {{id: string, title: string, className: string}} spec
 * @returns {HTMLDialogElement} closed; the caller appends its content after the header
 */
export function dialogShell({ id, title, className }) {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", `notes-dialog convert-dialog ${className}`));
  dialog.id = id;
  dialog.setAttribute("aria-labelledby", `${id}-title`);
  const header = element("div", "convert-dialog-header");
  const heading = element("h2", "", title);
  heading.id = `${id}-title`;
  const close = button("×", "convert-dialog-close");
  close.setAttribute("aria-label", "Close");
  header.append(heading, close);
  dialog.append(header);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);
  close.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  return dialog;
}

/**
 * @param {unknown} error
 * @returns {string} the message an error carries
 */
export function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}
