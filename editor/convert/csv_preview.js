/**
 * The preview of the table extractor's CSV text: the text is split at empty lines into tables
 * ("Table n" title, then CSV rows), header rows are told apart from data rows, and at most ten
 * data rows of each table are shown. The reading is pure; `renderCsvPreview` builds the DOM.
 */

/** Data rows shown per table; the rest is counted in a caption. */
export const PREVIEW_DATA_ROWS = 10;

/**
 * @typedef {object} PreviewTable
 * @property {string} title
 * @property {string[][]} headerRows each as wide as the table's first row
 * @property {string[][]} dataRows at most PREVIEW_DATA_ROWS
 * @property {number} moreRows data rows not shown
 */

/**
 * @typedef {{tables: PreviewTable[]} | {notice: {title: string, message: string}}} Preview
 */

export const NO_TABLES_DETECTED = {
  title: "No Tables Found",
  message: "No tabular data was detected in this PDF document.",
};
export const NO_TABLES_EXTRACTED = {
  title: "No Tables Found",
  message: "No tabular data could be extracted from this PDF.",
};
export const NO_VALID_TABLES = {
  title: "No Valid Tables",
  message: "The extracted data could not be formatted as tables.",
};

/**
 * Reads CSV rows: quoted values may hold commas, line feeds and doubled quotation marks; a line
 * feed outside quotes ends a row. Values are trimmed.
 * @param {string} text
 * @returns {string[][]}
 */
export function parseCsvRows(text) {
  /** @type {string[][]} */
  const rows = [];
  /** @type {string[]} */
  let row = [];
  let value = "";
  let quoted = false;
  const endValue = () => {
    row.push(value.trim());
    value = "";
  };
  const endRow = () => {
    endValue();
    rows.push(row);
    row = [];
  };
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (quoted) {
      if (char !== '"') value += char;
      else if (text[index + 1] === '"') {
        value += '"';
        index += 1;
      } else quoted = false;
    } else if (char === '"') quoted = true;
    else if (char === ",") endValue();
    else if (char === "\n") endRow();
    else if (char !== "\r") value += char;
  }
  if (value !== "" || row.length > 0) endRow();
  return rows;
}

/**
 * @param {string[]} row
 * @param {number} index 0 for the table's first row
 * @returns {boolean} whether the row reads as a header row
 */
function looksLikeHeader(row, index) {
  if (index === 0) return true;
  const empty = row.filter((value) => value === "").length;
  if (empty > row.length / 2) return true;
  const first = row[0] ?? "";
  return first === "" || !/^[+-]?\.?\d/.test(first);
}

/**
 * How many rows from the top are header rows: the first row, and each next row while it is
 * mostly empty, starts empty, or does not start with a number.
 * @param {string[][]} rows
 * @returns {number} at least 1 when there are rows
 */
export function headerRowCount(rows) {
  let count = 0;
  while (count < rows.length && looksLikeHeader(rows[count], count)) count += 1;
  return Math.max(count, Math.min(1, rows.length));
}

/**
 * @param {string[]} row
 * @param {number} width
 * @returns {string[]} the row cut or padded with empty cells to `width`
 */
function fitRow(row, width) {
  return Array.from({ length: width }, (_, index) => row[index] ?? "");
}

/**
 * @param {string} block one table's text: a title line, then CSV
 * @returns {PreviewTable | null} null for a block of one line
 */
function previewTable(block) {
  const lineEnd = block.indexOf("\n");
  if (lineEnd < 0) return null;
  const rows = parseCsvRows(block.slice(lineEnd + 1));
  if (rows.length === 0) return null;
  const width = rows[0].length;
  const headers = headerRowCount(rows);
  const data = rows.slice(headers);
  return {
    title: block.slice(0, lineEnd).trim(),
    headerRows: rows.slice(0, headers).map((row) => fitRow(row, width)),
    dataRows: data.slice(0, PREVIEW_DATA_ROWS).map((row) => fitRow(row, width)),
    moreRows: Math.max(0, data.length - PREVIEW_DATA_ROWS),
  };
}

/**
 * @param {string} csvText the extractor's CSV text
 * @returns {Preview}
 */
export function buildCsvPreview(csvText) {
  const text = String(csvText ?? "").replace(/\r\n?/g, "\n");
  if (text.trim() === "") return { notice: NO_TABLES_DETECTED };
  const blocks = text
    .split(/\n[ \t]*\n/)
    .map((block) => block.trim())
    .filter((block) => block !== "");
  if (blocks.length === 0) return { notice: NO_TABLES_EXTRACTED };
  const tables = blocks.map(previewTable).filter((table) => table !== null);
  return tables.length > 0 ? { tables } : { notice: NO_VALID_TABLES };
}

/** @param {number} count @returns {string} the caption under a cut table */
export function moreRowsCaption(count) {
  return `... and ${count} more row${count === 1 ? "" : "s"}`;
}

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
 * A table cell whose value's line feeds show as line breaks.
 * @param {"th" | "td"} tag
 * @param {string} value
 * @returns {HTMLElement}
 */
function cell(tag, value) {
  const node = element(tag);
  value.split("\n").forEach((line, index) => {
    if (index > 0) node.append(document.createElement("br"));
    node.append(line);
  });
  return node;
}

/**
 * @param {PreviewTable} table
 * @returns {HTMLElement}
 */
function tableSection(table) {
  const section = element("section", "csv-preview-table");
  section.append(element("h4", "csv-preview-title", table.title));
  const grid = element("table");
  const head = element("thead");
  for (const row of table.headerRows) head.append(rowOf("th", row));
  const body = element("tbody");
  for (const row of table.dataRows) body.append(rowOf("td", row));
  grid.append(head, body);
  section.append(grid);
  if (table.moreRows > 0) section.append(element("p", "csv-preview-more", moreRowsCaption(table.moreRows)));
  return section;
}

/**
 * @param {"th" | "td"} tag
 * @param {string[]} values
 * @returns {HTMLElement}
 */
function rowOf(tag, values) {
  const row = element("tr");
  for (const value of values) row.append(cell(tag, value));
  return row;
}

/**
 * Shows the preview of CSV text in a container (its previous content replaced).
 * @param {HTMLElement} container
 * @param {string} csvText
 */
export function renderCsvPreview(container, csvText) {
  const preview = buildCsvPreview(csvText);
  if ("notice" in preview) {
    const notice = element("div", "csv-preview-notice");
    notice.append(element("h3", "", preview.notice.title), element("p", "", preview.notice.message));
    container.replaceChildren(notice);
    return;
  }
  container.replaceChildren(...preview.tables.map(tableSection));
}
