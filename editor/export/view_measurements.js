/**
 * What the export reads from the live element views: the visual lines of text boxes and table
 * cells and the displayed size of table cells. Views are found by their record's id
 * (`data-element-id` on the element's view); a table's cells carry `data-row` and `data-col`.
 */
import { getActualTextLines } from "./text_lines.js";

/**
 * @param {string} id
 * @returns {HTMLElement | null} the view of the element with this id
 */
export function findElementView(id) {
  if (typeof id !== "string" || id === "") return null;
  return document.querySelector(`.overlay-element[data-element-id="${CSS.escape(id)}"]`);
}

/**
 * @param {any} record a text box record (or a copy that lost its view reference)
 * @returns {HTMLTextAreaElement | null}
 */
function textBoxField(record) {
  const own = record?.textarea;
  if (own instanceof HTMLTextAreaElement && own.isConnected) return own;
  return findElementView(record?.id)?.querySelector("textarea") ?? null;
}

/** @type {import("./generate_pdf.js").ViewMeasurements} */
export const pageMeasurements = {
  textBox(record) {
    const field = textBoxField(record);
    return field ? { text: field.value, ...getActualTextLines(field) } : null;
  },
  tableCells(record) {
    const view = findElementView(record?.id);
    if (!view) return null;
    /** @type {any[][]} */
    const rows = [];
    for (const cell of view.querySelectorAll("[data-row][data-col]")) {
      const element = /** @type {HTMLElement} */ (cell);
      const row = Number(element.dataset.row);
      const col = Number(element.dataset.col);
      if (!Number.isInteger(row) || !Number.isInteger(col)) continue;
      rows[row] ??= [];
      rows[row][col] = {
        width: element.offsetWidth,
        height: element.offsetHeight,
        text: element.innerText,
        ...getActualTextLines(element),
      };
    }
    return rows;
  },
};
