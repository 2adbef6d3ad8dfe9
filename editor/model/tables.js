/**
 * Tables (the `tables` map): the record a picked size creates, where it lands, and the arithmetic
 * of its resizes. A table's column widths are the widths of its first row's cells and a row's
 * height is the height of its first cell; every change here keeps all cells of a column at one
 * width and all cells of a row at one height. Sizes are base units unless named otherwise.
 */

export const TABLE_CELL_WIDTH = 80;
export const TABLE_CELL_HEIGHT = 28;
export const TABLE_FONT_SIZE = 12;
export const TABLE_BORDER_WIDTH = 1;
export const TABLE_BORDER_COLOR = "#d1d5db";
export const TABLE_FONT_FAMILY = "helvetica";
/** The size picker offers up to this many rows and columns. */
export const TABLE_PICKER_SIZE = 8;
/** The narrowest a column and the lowest a row may become by dragging a border between two. */
export const MIN_COLUMN_WIDTH = 20;
export const MIN_ROW_HEIGHT = 21;
/** A table resized by a handle keeps at least this share of its size at the press, per axis. */
export const MIN_TABLE_SCALE = 0.2;
/** Inside a cell, the text starts this far right of its left edge (plus the border width)… */
export const CELL_PADDING_X = 8;
/** …and its first baseline lies this far (plus the font size) below the cell's top. */
export const CELL_PADDING_Y = 4;
export const TABLE_LINE_HEIGHT = 1.2;
/** A row grows only when its text needs more than this much more height (layout rounding). */
const ROW_GROWTH_TOLERANCE = 0.05;
/** Where a new table goes below the visible top of its page, base units. */
const PLACEMENT_TOP = 50;

/**
 * @typedef {{text: string, width: number, height: number}} TableCell
 * @typedef {object} TableRecord
 * @property {string} id
 * @property {number} x
 * @property {number} y
 * @property {number} rotation
 * @property {number} rows
 * @property {number} cols
 * @property {TableCell[][]} cells
 * @property {string} fontFamily
 * @property {number} fontSize
 * @property {number} borderWidth
 * @property {string} borderColor
 * @typedef {{x: number, y: number, widths: number[], heights: number[]}} TableGeometry
 */

/**
 * A new table of empty 80 × 28 cells.
 * @param {{id: string, x: number, y: number, rows: number, cols: number}} options
 * @returns {TableRecord}
 */
export function createTableRecord({ id, x, y, rows, cols }) {
  return {
    id,
    x,
    y,
    rotation: 0,
    rows,
    cols,
    cells: Array.from({ length: rows }, () =>
      Array.from({ length: cols }, () => ({ text: "", width: TABLE_CELL_WIDTH, height: TABLE_CELL_HEIGHT })),
    ),
    fontFamily: TABLE_FONT_FAMILY,
    fontSize: TABLE_FONT_SIZE,
    borderWidth: TABLE_BORDER_WIDTH,
    borderColor: TABLE_BORDER_COLOR,
  };
}

/**
 * Where a new table goes in the visible part of a page: centred horizontally, 50 units below the
 * visible top.
 * @param {{left: number, top: number, width: number}} visible relative to the page, screen pixels
 * @param {number} cols
 * @param {number} zoom
 * @returns {{x: number, y: number}}
 */
export function tablePlacement(visible, cols, zoom) {
  const left = visible.left + visible.width / 2 - (cols * TABLE_CELL_WIDTH * zoom) / 2;
  const top = visible.top + PLACEMENT_TOP * zoom;
  return { x: left / zoom, y: top / zoom };
}

/**
 * @param {{cells: TableCell[][]}} table
 * @returns {number[]} the column widths (from the first row)
 */
export function columnWidths(table) {
  return (table.cells[0] ?? []).map((cell) => Number(cell.width) || TABLE_CELL_WIDTH);
}

/**
 * @param {{cells: TableCell[][]}} table
 * @returns {number[]} the row heights (each row's first cell)
 */
export function rowHeights(table) {
  return table.cells.map((row) => Number(row[0]?.height) || TABLE_CELL_HEIGHT);
}

/** @param {number[]} sizes @returns {number} */
function total(sizes) {
  return sizes.reduce((sum, size) => sum + size, 0);
}

/**
 * @param {{x: number, y: number, cells: TableCell[][]}} table
 * @returns {TableGeometry}
 */
export function tableGeometry(table) {
  return { x: table.x, y: table.y, widths: columnWidths(table), heights: rowHeights(table) };
}

/**
 * Writes a geometry into a table: its position, every cell's width from its column and height from
 * its row.
 * @param {{x: number, y: number, cells: TableCell[][]}} table changed in place
 * @param {TableGeometry} geometry
 */
export function applyTableGeometry(table, { x, y, widths, heights }) {
  table.x = x;
  table.y = y;
  table.cells.forEach((row, rowIndex) =>
    row.forEach((cell, colIndex) => {
      cell.width = widths[colIndex] ?? cell.width;
      cell.height = heights[rowIndex] ?? cell.height;
    }),
  );
}

/**
 * A table resized by a handle: every column width and row height scaled by the new size ÷ the size
 * at the press (at least 0.2 per axis); the left and top handles move the table so that the
 * opposite edges stay.
 * @param {TableGeometry} start the geometry at the press
 * @param {import("./elements.js").Handle} handle
 * @param {number} dx pointer movement since the press, base units
 * @param {number} dy
 * @returns {TableGeometry}
 */
export function scaledTable(start, handle, dx, dy) {
  const width = total(start.widths);
  const height = total(start.heights);
  const west = handle.includes("w");
  const east = handle.includes("e");
  const north = handle.startsWith("n");
  const south = handle.startsWith("s");
  const grownWidth = width + (east ? dx : west ? -dx : 0);
  const grownHeight = height + (south ? dy : north ? -dy : 0);
  const fx = width > 0 ? Math.max(MIN_TABLE_SCALE, grownWidth / width) : 1;
  const fy = height > 0 ? Math.max(MIN_TABLE_SCALE, grownHeight / height) : 1;
  return {
    x: west ? start.x + width - width * fx : start.x,
    y: north ? start.y + height - height * fy : start.y,
    widths: start.widths.map((size) => size * fx),
    heights: start.heights.map((size) => size * fy),
  };
}

/**
 * Moves the border after one entry of a list of sizes by delta, taking from or giving to the next
 * entry so that the sum stays; each of the two keeps at least the minimum. The last entry's far
 * border does not move.
 * @param {number[]} sizes
 * @param {number} index the entry whose far border moves
 * @param {number} delta base units (positive: the entry grows)
 * @param {number} minimum
 * @returns {number[] | null} the new sizes, or null when that border does not move
 */
function movedBorder(sizes, index, delta, minimum) {
  if (!Number.isInteger(index) || index < 0 || index >= sizes.length - 1) return null;
  const pair = sizes[index] + sizes[index + 1];
  if (pair < 2 * minimum) return null;
  const first = Math.min(pair - minimum, Math.max(minimum, sizes[index] + delta));
  const next = [...sizes];
  next[index] = first;
  next[index + 1] = pair - first;
  return next;
}

/**
 * The column widths after dragging the right border of a column (the table keeps its width; each
 * of the two columns keeps at least 20 units).
 * @param {number[]} widths
 * @param {number} col
 * @param {number} delta
 * @returns {number[] | null} null for the last column's right border
 */
export function movedColumnBorder(widths, col, delta) {
  return movedBorder(widths, col, delta, MIN_COLUMN_WIDTH);
}

/**
 * The row heights after dragging the bottom border of a row (the table keeps its height; each of
 * the two rows keeps at least 21 units).
 * @param {number[]} heights
 * @param {number} row
 * @param {number} delta
 * @returns {number[] | null} null for the last row's bottom border
 */
export function movedRowBorder(heights, row, delta) {
  return movedBorder(heights, row, delta, MIN_ROW_HEIGHT);
}

/**
 * After editing a cell: when its content is taller than its row, the whole row takes that height.
 * @param {{cells: TableCell[][]}} table changed in place
 * @param {number} row
 * @param {number} shownHeight the cell's displayed height ÷ zoom
 * @returns {boolean} whether the row grew
 */
export function growRowToFit(table, row, shownHeight) {
  const cells = table.cells[row];
  if (!cells?.length || !(shownHeight > (Number(cells[0].height) || 0) + ROW_GROWTH_TOLERANCE)) return false;
  for (const cell of cells) cell.height = shownHeight;
  return true;
}

/**
 * The cell Tab goes on to: the next one to the right, then the first of the next row; none after
 * the last cell. With `backwards` (Shift+Tab) the other way.
 * @param {{cells: TableCell[][]}} table
 * @param {number} row
 * @param {number} col
 * @param {{backwards?: boolean}} [options]
 * @returns {{row: number, col: number} | null}
 */
export function nextCell(table, row, col, { backwards = false } = {}) {
  const flat = table.cells.flatMap((cells, r) => cells.map((_, c) => ({ row: r, col: c })));
  const index = flat.findIndex((cell) => cell.row === row && cell.col === col);
  if (index < 0) return null;
  return flat[index + (backwards ? -1 : 1)] ?? null;
}

/**
 * @param {unknown} value what the font size control holds
 * @returns {number} the size, 12 when it is not a positive number
 */
export function acceptedTableFontSize(value) {
  const size = Number.parseFloat(String(value));
  return Number.isFinite(size) && size > 0 ? size : TABLE_FONT_SIZE;
}

/**
 * @param {unknown} value what the border width control holds
 * @returns {number} the width, 1 when it is not a number of at least 0
 */
export function acceptedBorderWidth(value) {
  const width = Number.parseFloat(String(value));
  return Number.isFinite(width) && width >= 0 ? width : TABLE_BORDER_WIDTH;
}

/**
 * Where a cell's first line sits: the padding above it (screen pixels) that puts its baseline 4
 * units plus the font size below the cell's top, as the written file places it. The line box of
 * line height 1.2 puts the baseline at the half-leading plus the ascent, both rounded as browsers
 * lay text out at whole pixels.
 * @param {{fontSize: number}} table
 * @param {{ascent: number, descent: number}} face the displayed face's ascent and descent, pixels
 * @param {number} zoom
 * @returns {number} at least 0
 */
export function cellTopPaddingPx(table, face, zoom) {
  const sizePx = table.fontSize * zoom;
  const ascent = Math.round(face.ascent);
  const descent = Math.round(face.descent);
  const baselineInLine = Math.floor((TABLE_LINE_HEIGHT * sizePx - (ascent + descent)) / 2 + ascent + 1 / 128);
  return Math.max(0, (CELL_PADDING_Y + table.fontSize) * zoom - baselineInLine);
}
