/**
 * Tables (the `tables` map): the Table tool with its size picker, the kind's place among the
 * element kinds, cell editing and the table controls. A click on a cell edits it with the caret
 * where it was pressed and a double click selects its text; Enter ends the editing, Tab goes on to
 * the next cell. When editing ends the text is stored, and a row whose text needs more room than
 * its height takes the height it is shown at. The table moves by its frame or the grip above it.
 */
import { loadFontFace } from "../text_display/font_faces.js";
import { generateId } from "../../model/ids.js";
import { session } from "../../model/session.js";
import { createTableRecord, growRowToFit, nextCell, tablePlacement } from "../../model/tables.js";
import { saveUndoState } from "../history.js";
import { activateTool } from "../modes.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { recordOf, registerElementKind } from "./element_views.js";
import { gestureRunning } from "./gestures.js";
import { clearSelection, getSelectedElement, getSelectedElements, selectElement } from "./selection.js";
import { startTableResize, wireBorderGrips } from "./table_borders.js";
import {
  createTableControls,
  createTableSizePicker,
  hideTableControls,
  showTableControls,
  showTableSizePicker,
} from "./table_controls.js";
import { buildTableView, cellAt, cellText, gridOf, layoutTable, TABLE_MAP } from "./table_view.js";

/** @type {HTMLElement | null} */
let controls = null;
/** @type {HTMLElement | null} */
let picker = null;

function markChanged() {
  session.hasUnsavedChanges = true;
}

/** @param {HTMLElement | null | undefined} view @returns {boolean} */
function isTableView(view) {
  return view?.dataset.kind === TABLE_MAP;
}

/** @param {HTMLElement} view @param {any} record */
function showControlsFor(view, record) {
  if (controls) showTableControls(controls, view, record);
}

function hideControls() {
  if (controls) hideTableControls(controls);
}

/**
 * Lays a table out again; the controls follow the selected one.
 * @param {HTMLElement} view
 * @param {any} [record]
 */
function relayout(view, record = recordOf(view)) {
  if (!record) return;
  layoutTable(view, record, session.currentZoom);
  if (view === getSelectedElement() && controls && !controls.hidden) showControlsFor(view, record);
}

/**
 * @param {HTMLElement} view
 * @returns {HTMLElement | null} the cell of this table being edited
 */
function editingCellOf(view) {
  const active = document.activeElement;
  return active instanceof HTMLElement && active.classList.contains("table-cell") && view.contains(active)
    ? active
    : null;
}

/** @param {HTMLElement} view */
function endEditing(view) {
  editingCellOf(view)?.blur();
}

/**
 * Starts editing a cell with the caret after its text.
 * @param {HTMLElement} view
 * @param {number} row
 * @param {number} col
 */
function editCell(view, row, col) {
  const cell = cellAt(view, row, col);
  if (!cell) return;
  cell.focus({ preventScroll: true });
  const range = document.createRange();
  range.selectNodeContents(cell);
  range.collapse(false);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/**
 * Editing of a cell ended: its text is stored, and its row takes the height the text needs when
 * that is more than the row has.
 * @param {HTMLElement} view
 * @param {HTMLElement} cell
 */
function finishCell(view, cell) {
  cell.classList.remove("editing");
  view.classList.remove("editing");
  const record = recordOf(view);
  const row = Number(cell.dataset.row);
  const stored = record?.cells[row]?.[Number(cell.dataset.col)];
  if (!record || !stored) return;
  const text = cellText(cell);
  // The cell shows exactly the stored text (no placeholder breaks), so the row grows only for it.
  if (cell.textContent !== text || cell.querySelector("br")) cell.textContent = text;
  if (stored.text !== text) {
    stored.text = text;
    markChanged();
  }
  if (growRowToFit(record, row, cell.getBoundingClientRect().height / session.currentZoom)) markChanged();
  relayout(view, record);
}

/**
 * Enter (without Shift) ends the editing; Tab ends it and edits the next cell (Shift+Tab the one
 * before), stopping after the last.
 * @param {HTMLElement} view
 * @param {HTMLElement} cell
 * @param {KeyboardEvent} event
 */
function onCellKey(view, cell, event) {
  if (event.isComposing) return;
  if ((event.key === "Enter" && !event.shiftKey) || event.key === "Escape") {
    event.preventDefault();
    cell.blur();
    return;
  }
  if (event.key !== "Tab") return;
  event.preventDefault();
  const record = recordOf(view);
  const next =
    record &&
    nextCell(record, Number(cell.dataset.row), Number(cell.dataset.col), {
      backwards: event.shiftKey,
    });
  cell.blur();
  if (next) editCell(view, next.row, next.col);
}

/**
 * Wires the editing of a view's cells.
 * @param {HTMLElement} view
 */
function wireCells(view) {
  const grid = gridOf(view);
  const cellOf = (/** @type {Event} */ event) =>
    event.target instanceof HTMLElement && event.target.classList.contains("table-cell") ? event.target : null;
  grid.addEventListener("focusin", (event) => {
    const cell = cellOf(event);
    if (!cell) return;
    cell.classList.add("editing");
    view.classList.add("editing");
  });
  grid.addEventListener("focusout", (event) => {
    const cell = cellOf(event);
    if (cell) finishCell(view, cell);
  });
  grid.addEventListener("keydown", (event) => {
    const cell = cellOf(event);
    if (cell) onCellKey(view, cell, event);
  });
  // The border grips follow a row that grows while its text is typed.
  grid.addEventListener("input", () => relayout(view));
  grid.addEventListener("dblclick", (event) => {
    const cell = cellOf(event);
    if (!cell) return;
    event.preventDefault();
    window.getSelection()?.selectAllChildren(cell);
  });
}

/**
 * Builds the view of a table record on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderTable(record, pageView) {
  const view = buildTableView(record);
  wireCells(view);
  wireBorderGrips(view, () => endEditing(view));
  pageView.append(view);
  layoutTable(view, record, session.currentZoom);
  // The fallback face shows until the table's own is usable; then the cells are laid out again.
  void loadFontFace(record.fontFamily, "regular").then(() => {
    if (view.isConnected) relayout(view);
  });
  return view;
}

/**
 * The Table tool's pick: a table of that size centred in the visible part of the page that fills
 * most of the view, selected.
 * @param {number} rows
 * @param {number} cols
 * @returns {any | null} the new record
 */
export function insertTable(rows, cols) {
  const visible = getMostVisibleEditorPage();
  if (!visible) return null;
  const { pageView, visibleRect } = visible;
  const page = pageView.getBoundingClientRect();
  const relative = { left: visibleRect.left - page.left, top: visibleRect.top - page.top, width: visibleRect.width };
  const place = tablePlacement(relative, cols, session.currentZoom);
  const record = createTableRecord({ id: generateId(), ...place, rows, cols });
  saveUndoState();
  (session.maps[TABLE_MAP][Number(pageView.dataset.originalPage)] ??= []).push(record);
  markChanged();
  const view = renderTable(record, pageView);
  selectElement(view);
  return record;
}

/**
 * A change from the table controls, applied to the selected table.
 * @param {Partial<import("./table_controls.js").TableStyle>} change
 */
function applyStyleChange(change) {
  const view = getSelectedElement();
  const record = view && isTableView(view) ? recordOf(view) : null;
  if (!view || !record) return;
  Object.assign(record, change);
  markChanged();
  relayout(view, record);
  if ("fontFamily" in change) {
    void loadFontFace(record.fontFamily, "regular").then(() => {
      if (view.isConnected) relayout(view);
    });
  }
}

/**
 * A press outside a table ends the editing of its cells; outside the selected table (and its
 * controls) in the pages' area, it also ends the table's selection. Presses on the toolbar keep
 * the selection, so that buttons acting on the selected element still find it.
 * @param {PointerEvent} event
 */
function onPressAnywhere(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target || target.closest(".table-controls, .context-menu")) return;
  const active = document.activeElement;
  const editedCell = active instanceof HTMLElement && active.classList.contains("table-cell") ? active : null;
  if (editedCell && !editedCell.closest(".overlay-element")?.contains(target)) editedCell.blur();
  const selected = getSelectedElement();
  if (!isTableView(selected) || selected?.contains(target) || gestureRunning()) return;
  const onPages = target.closest("#editor-viewport") && !target.closest(".page-view > .overlay-element");
  if (onPages) clearSelection();
}

/**
 * Presses inside a cell go to the cell (the caret), after selecting the table; Shift-presses join
 * the multi-selection as on any element.
 * @param {HTMLElement} view
 * @param {any} _record
 * @param {PointerEvent} event
 * @returns {boolean}
 */
function takesPress(view, _record, event) {
  if (event.shiftKey || !(event.target instanceof Element) || !event.target.closest(".table-cell")) return false;
  if (getSelectedElement() !== view || getSelectedElements().length > 1) selectElement(view);
  return true;
}

registerElementKind({
  map: TABLE_MAP,
  label: "table",
  render: renderTable,
  layout(view, record, zoom) {
    layoutTable(view, record, zoom);
    if (view === getSelectedElement() && controls && !controls.hidden) showControlsFor(view, record);
  },
  startResize(view, record, handle) {
    endEditing(view);
    hideControls();
    return startTableResize(view, record, handle);
  },
  takesPress,
  onSelect: showControlsFor,
  onDeselect(view) {
    hideControls();
    endEditing(view);
  },
});

/** Leaves the Table tool: back to the select tool. */
function leaveTableMode() {
  activateTool("default-mode");
}

/** Wires the Table tool, its size picker and the table controls. */
export function initTables() {
  const panels = document.getElementById("element-tool-panels") ?? document.body;
  picker = createTableSizePicker((rows, cols) => {
    leaveTableMode();
    insertTable(rows, cols);
  });
  controls = createTableControls(applyStyleChange);
  panels.append(picker, controls);
  document.addEventListener("corvexpdf-tool-activated", (event) => {
    if (/** @type {CustomEvent} */ (event).detail.tool === "table-mode" && picker) showTableSizePicker(picker);
  });
  document.addEventListener("corvexpdf-modes-reset", () => {
    if (picker) picker.hidden = true;
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && picker && !picker.hidden) leaveTableMode();
  });
  document.addEventListener("pointerdown", onPressAnywhere, true);
  document.addEventListener("corvexpdf-selection-changed", () => {
    const selected = getSelectedElement();
    const record = isTableView(selected) && getSelectedElements().length === 1 ? recordOf(selected) : null;
    if (selected && record) showControlsFor(selected, record);
    else hideControls();
  });
  document.addEventListener("corvexpdf-element-drag-started", (event) => {
    const view = /** @type {CustomEvent} */ (event).detail.view;
    if (!isTableView(view)) return;
    hideControls();
    endEditing(view);
  });
}
