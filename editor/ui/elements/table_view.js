/**
 * The view of a table: a grid of editable cells laid out from the record at the zoom (column widths
 * from the first row, row heights from each row's first cell, a row growing while its text needs
 * more room), with a frame and a grip to move it by and grips on the borders between columns and
 * between rows. Each cell shows its text where the written file puts it: 8 units plus the border
 * width from its left edge, the first baseline 4 units plus the font size below its top.
 */
import { cssFont } from "../text_display/font_faces.js";
import {
  CELL_PADDING_X,
  CELL_PADDING_Y,
  cellTopPaddingPx,
  columnWidths,
  rowHeights,
  TABLE_BORDER_COLOR,
  TABLE_BORDER_WIDTH,
} from "../../model/tables.js";
import { createElementView } from "./element_views.js";

export const TABLE_MAP = "tables";
const HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se"]);

/** @type {CanvasRenderingContext2D | null} */
let measuring = null;

/**
 * The ascent and descent of the table's displayed face.
 * @param {string} family
 * @param {number} sizePx
 * @returns {{ascent: number, descent: number}} pixels
 */
function faceMetrics(family, sizePx) {
  measuring ??= /** @type {CanvasRenderingContext2D} */ (document.createElement("canvas").getContext("2d"));
  measuring.font = cssFont(family, sizePx);
  const m = measuring.measureText("M");
  return {
    ascent: Number.isFinite(m.fontBoundingBoxAscent) ? m.fontBoundingBoxAscent : 0.9 * sizePx,
    descent: Number.isFinite(m.fontBoundingBoxDescent) ? m.fontBoundingBoxDescent : 0.2 * sizePx,
  };
}

/** @param {HTMLElement} view @returns {HTMLElement} */
export function gridOf(view) {
  return /** @type {HTMLElement} */ (view.querySelector(":scope > .table-grid"));
}

/** @param {HTMLElement} view @returns {HTMLElement[]} every cell, row by row */
export function cellsOf(view) {
  return /** @type {HTMLElement[]} */ ([...gridOf(view).querySelectorAll(":scope > .table-cell")]);
}

/**
 * @param {HTMLElement} view
 * @param {number} row
 * @param {number} col
 * @returns {HTMLElement | null}
 */
export function cellAt(view, row, col) {
  return gridOf(view).querySelector(`:scope > .table-cell[data-row="${row}"][data-col="${col}"]`);
}

/**
 * The text a cell holds: its line breaks as line feeds, without the line feeds an editor leaves
 * after the last line (the placeholder that keeps an empty last line visible).
 * @param {HTMLElement} cell
 * @returns {string}
 */
export function cellText(cell) {
  return cell.innerText.replace(/\n+$/u, "");
}

/**
 * @param {HTMLElement} view
 * @returns {number} the displayed height of the table, pixels
 */
export function shownTableHeight(view) {
  return gridOf(view).getBoundingClientRect().height;
}

/**
 * @param {string} className
 * @param {Record<string, string>} data
 * @returns {HTMLDivElement}
 */
function part(className, data = {}) {
  const element = document.createElement("div");
  element.className = className;
  Object.assign(element.dataset, data);
  return element;
}

/**
 * Builds a table's view (not yet on a page): its cells with their texts, the frame and grip it is
 * moved by, and a grip on every border between two columns or two rows.
 * @param {import("../../model/tables.js").TableRecord} record
 * @returns {HTMLElement}
 */
export function buildTableView(record) {
  const view = createElementView(record, { map: TABLE_MAP, className: "table-element", handles: [...HANDLES] });
  const grid = part("table-grid");
  grid.setAttribute("role", "grid");
  record.cells.forEach((cells, row) =>
    cells.forEach((cell, col) => {
      const element = part("table-cell", { row: String(row), col: String(col) });
      element.contentEditable = "plaintext-only";
      element.spellcheck = false;
      element.setAttribute("role", "gridcell");
      element.textContent = String(cell.text ?? "");
      grid.append(element);
    }),
  );
  const grip = part("table-move-grip");
  grip.title = "Drag to move the table";
  view.prepend(part("table-frame"), grid, grip);
  const columns = record.cells[0]?.length ?? 0;
  for (let col = 0; col < columns - 1; col += 1)
    view.append(part("table-border table-col-border", { col: String(col) }));
  for (let row = 0; row < record.cells.length - 1; row += 1) {
    view.append(part("table-border table-row-border", { row: String(row) }));
  }
  return view;
}

/**
 * Puts the border grips on the borders as displayed: columns where the record puts them, rows
 * where the grid shows them (a row may be taller than its record while its text needs it).
 * @param {HTMLElement} view
 * @param {number[]} widthsPx
 */
function placeBorderGrips(view, widthsPx) {
  let left = 0;
  for (const [col, width] of widthsPx.entries()) {
    left += width;
    const grip = /** @type {HTMLElement | null} */ (
      view.querySelector(`:scope > .table-col-border[data-col="${col}"]`)
    );
    if (grip) grip.style.left = `${left}px`;
  }
  const top = gridOf(view).getBoundingClientRect().top;
  for (const grip of view.querySelectorAll(":scope > .table-row-border")) {
    const element = /** @type {HTMLElement} */ (grip);
    const cell = cellAt(view, Number(element.dataset.row), 0);
    if (cell) element.style.top = `${cell.getBoundingClientRect().bottom - top}px`;
  }
}

/**
 * Lays a table's view out from its record at a zoom.
 * @param {HTMLElement} view
 * @param {import("../../model/tables.js").TableRecord} record
 * @param {number} zoom
 */
export function layoutTable(view, record, zoom) {
  const widths = columnWidths(record).map((width) => width * zoom);
  const heights = rowHeights(record).map((height) => height * zoom);
  const border = (Number.isFinite(record.borderWidth) ? record.borderWidth : TABLE_BORDER_WIDTH) * zoom;
  Object.assign(view.style, {
    left: `${record.x * zoom}px`,
    top: `${record.y * zoom}px`,
    width: `${widths.reduce((sum, width) => sum + width, 0)}px`,
  });
  view.style.setProperty("--table-border-width", `${border}px`);
  view.style.setProperty("--table-border-color", record.borderColor || TABLE_BORDER_COLOR);
  view.style.setProperty("--table-cell-padding-x", `${CELL_PADDING_X * zoom + border}px`);
  view.style.setProperty("--table-cell-padding-bottom", `${CELL_PADDING_Y * zoom}px`);
  const sizePx = record.fontSize * zoom;
  view.style.setProperty(
    "--table-cell-padding-top",
    `${cellTopPaddingPx(record, faceMetrics(record.fontFamily, sizePx), zoom)}px`,
  );
  const grid = gridOf(view);
  grid.style.font = cssFont(record.fontFamily, sizePx);
  grid.style.lineHeight = "1.2";
  grid.style.gridTemplateColumns = widths.map((width) => `${width}px`).join(" ");
  grid.style.gridTemplateRows = heights.map((height) => `minmax(${height}px, auto)`).join(" ");
  if (view.isConnected) placeBorderGrips(view, widths);
}
