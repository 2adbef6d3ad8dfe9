/**
 * The Table tool's size picker (an 8 × 8 grid; hovering shows rows " x " columns) and the table
 * controls shown above a selected table: font family, font size, border width and border colour.
 */
import { TEXT_CONTROL_FAMILIES } from "../../model/font_manifest.js";
import {
  acceptedBorderWidth,
  acceptedTableFontSize,
  TABLE_BORDER_COLOR,
  TABLE_PICKER_SIZE,
} from "../../model/tables.js";

/** Room left above a table for its move grip, pixels. */
const ABOVE_TABLE_PX = 26;
/** The gap below a table when the panel goes under it, pixels. */
const BELOW_TABLE_PX = 12;
/** The panel may reach this far above its page (into the gap between pages) before it goes below. */
const OVERHANG_PX = 12;

/**
 * @typedef {{fontFamily: string, fontSize: number, borderWidth: number, borderColor: string}} TableStyle
 */

/**
 * @param {string} tag
 * @param {Record<string, string>} attributes
 * @returns {HTMLElement}
 */
function make(tag, attributes = {}) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  return element;
}

/**
 * Builds the size picker, hidden.
 * @param {(rows: number, cols: number) => void} pick
 * @returns {HTMLElement}
 */
export function createTableSizePicker(pick) {
  const picker = make("div", { id: "table-size-picker", class: "table-size-picker", role: "dialog" });
  picker.setAttribute("aria-label", "Table size");
  picker.hidden = true;
  const grid = make("div", { class: "table-size-grid" });
  const label = make("div", { class: "table-size-label", "aria-live": "polite" });
  for (let row = 1; row <= TABLE_PICKER_SIZE; row += 1) {
    for (let col = 1; col <= TABLE_PICKER_SIZE; col += 1) {
      const choice = make("button", {
        type: "button",
        class: "table-size-choice",
        "data-rows": String(row),
        "data-cols": String(col),
        "aria-label": `${row} x ${col}`,
      });
      grid.append(choice);
    }
  }
  const show = (/** @type {number} */ rows, /** @type {number} */ cols) => {
    label.textContent = rows > 0 ? `${rows} x ${cols}` : "";
    for (const choice of grid.children) {
      const element = /** @type {HTMLElement} */ (choice);
      const inside = Number(element.dataset.rows) <= rows && Number(element.dataset.cols) <= cols;
      element.classList.toggle("in-size", inside);
    }
  };
  const sizeOf = (/** @type {EventTarget | null} */ target) => {
    const choice = target instanceof HTMLElement ? target.closest(".table-size-choice") : null;
    return choice instanceof HTMLElement
      ? { rows: Number(choice.dataset.rows), cols: Number(choice.dataset.cols) }
      : null;
  };
  grid.addEventListener("pointerover", (event) => {
    const size = sizeOf(event.target);
    if (size) show(size.rows, size.cols);
  });
  grid.addEventListener("focusin", (event) => {
    const size = sizeOf(event.target);
    if (size) show(size.rows, size.cols);
  });
  grid.addEventListener("pointerleave", () => show(0, 0));
  grid.addEventListener("click", (event) => {
    const size = sizeOf(event.target);
    if (size) pick(size.rows, size.cols);
  });
  picker.append(grid, label);
  return picker;
}

/**
 * Shows the picker below the Table button.
 * @param {HTMLElement} picker
 */
export function showTableSizePicker(picker) {
  const button = document.getElementById("table-mode");
  const box = button?.getBoundingClientRect();
  picker.hidden = false;
  if (box) {
    picker.style.left = `${Math.max(8, Math.min(box.left, window.innerWidth - picker.offsetWidth - 8))}px`;
    picker.style.top = `${box.bottom + 6}px`;
  }
}

/**
 * Builds the table controls, hidden.
 * @param {(change: Partial<TableStyle>) => void} onChange called with each change the user makes
 * @returns {HTMLElement}
 */
export function createTableControls(onChange) {
  const panel = make("div", {
    id: "table-controls",
    class: "element-controls text-controls table-controls",
    role: "toolbar",
  });
  panel.setAttribute("aria-label", "Table");
  panel.hidden = true;
  const family = /** @type {HTMLSelectElement} */ (make("select", { id: "table-font-family", title: "Font" }));
  family.append(
    ...TEXT_CONTROL_FAMILIES.map(([key, name]) => {
      const option = /** @type {HTMLOptionElement} */ (make("option", { value: key }));
      option.textContent = name;
      return option;
    }),
  );
  const size = /** @type {HTMLInputElement} */ (
    make("input", { id: "table-font-size", type: "number", min: "1", step: "1", title: "Font size" })
  );
  const borderWidth = /** @type {HTMLInputElement} */ (
    make("input", { id: "table-border-width", type: "number", min: "0", step: "0.5", title: "Border width" })
  );
  const borderColor = /** @type {HTMLInputElement} */ (
    make("input", { id: "table-border-color", type: "color", value: TABLE_BORDER_COLOR, title: "Border colour" })
  );
  family.addEventListener("change", () => onChange({ fontFamily: family.value }));
  size.addEventListener("change", () => {
    const accepted = acceptedTableFontSize(size.value);
    size.value = String(accepted);
    onChange({ fontSize: accepted });
  });
  borderWidth.addEventListener("change", () => {
    const accepted = acceptedBorderWidth(borderWidth.value);
    borderWidth.value = String(accepted);
    onChange({ borderWidth: accepted });
  });
  borderColor.addEventListener("input", () => onChange({ borderColor: borderColor.value }));
  // Pressing a control must not count as a press on the page (which clears the selection).
  panel.addEventListener("pointerdown", (event) => event.stopPropagation());
  const labelled = (/** @type {string} */ text, /** @type {HTMLElement} */ control) => {
    const label = make("label", { class: "table-controls-label" });
    label.append(text, control);
    return label;
  };
  panel.append(family, labelled("Size", size), labelled("Border", borderWidth), borderColor);
  return panel;
}

/**
 * Fills the controls from a table and shows them above its view (below it when there is no room).
 * @param {HTMLElement} panel
 * @param {HTMLElement} view
 * @param {TableStyle} style
 */
export function showTableControls(panel, view, style) {
  const page = view.parentElement;
  if (!page) return;
  const field = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (panel.querySelector(`#${id}`));
  field("table-font-family").value = style.fontFamily;
  field("table-font-size").value = String(Number(Number(style.fontSize).toFixed(2)));
  field("table-border-width").value = String(Number(Number(style.borderWidth).toFixed(2)));
  if (/^#[0-9a-f]{6}$/i.test(style.borderColor)) field("table-border-color").value = style.borderColor.toLowerCase();
  if (panel.parentElement !== page) page.append(panel);
  panel.hidden = false;
  const above = view.offsetTop - panel.offsetHeight - ABOVE_TABLE_PX;
  const top = above >= -OVERHANG_PX ? above : view.offsetTop + view.offsetHeight + BELOW_TABLE_PX;
  panel.style.left = `${Math.max(0, view.offsetLeft)}px`;
  panel.style.top = `${top}px`;
}

/** @param {HTMLElement} panel */
export function hideTableControls(panel) {
  panel.hidden = true;
  // Parked outside the pages, so that replacing the page views never takes the panel along.
  const home = document.getElementById("element-tool-panels") ?? document.body;
  if (panel.parentElement !== home) home.append(panel);
}
