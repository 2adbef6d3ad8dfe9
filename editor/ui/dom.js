/** Small DOM helpers shared by the interface modules. */

/**
 * @param {EventTarget | null} target
 * @returns {boolean} whether keys typed now go into a field or an editable element
 */
export function isTypingTarget(target) {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "submit", "reset", "file", "color"].includes(target.type);
  }
  return false;
}

/** @returns {HTMLElement} the scrolling viewport of the pages */
export function editorViewport() {
  return /** @type {HTMLElement} */ (document.getElementById("editor-viewport"));
}

/** @returns {HTMLElement} the column that holds the page views */
export function pageContainer() {
  return /** @type {HTMLElement} */ (document.getElementById("pdf-container"));
}

/** @returns {HTMLElement[]} page views in display order */
export function getPageViews() {
  return [...pageContainer().querySelectorAll(":scope > .page-view")];
}
