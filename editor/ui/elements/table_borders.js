/**
 * Resizing a table: its corner handles scale every column and row, and the grips on the borders
 * between two columns (or two rows) move that border, the table keeping its width (or height). A
 * border move that would make the table taller, because text in a narrowed cell wraps again, is
 * refused: the border stays at the last place that did not. Each resize takes one undo snapshot
 * when it starts.
 */
import { session } from "../../model/session.js";
import {
  applyTableGeometry,
  movedColumnBorder,
  movedRowBorder,
  scaledTable,
  tableGeometry,
} from "../../model/tables.js";
import { saveUndoState } from "../history.js";
import { recordOf } from "./element_views.js";
import { follow } from "./gestures.js";
import { getSelectedElement, selectElement } from "./selection.js";
import { layoutTable, shownTableHeight } from "./table_view.js";

/** Heights within this many pixels count as the same (layout rounds to fractions of a pixel). */
const SAME_HEIGHT_PX = 0.5;

/**
 * The resize of a corner handle: every column width and row height scaled by the handle's
 * movement, the opposite corner staying.
 * @param {HTMLElement} view
 * @param {import("../../model/tables.js").TableRecord} record
 * @param {import("../../model/elements.js").Handle} handle
 * @returns {import("./element_views.js").GestureSteps}
 */
export function startTableResize(view, record, handle) {
  const zoom = session.currentZoom;
  const start = tableGeometry(record);
  return {
    move(dx, dy) {
      applyTableGeometry(record, scaledTable(start, handle, dx / zoom, dy / zoom));
      layoutTable(view, record, zoom);
    },
    end() {},
  };
}

/**
 * A press on a border grip: the border follows the pointer until release.
 * @param {HTMLElement} view
 * @param {HTMLElement} grip
 * @param {PointerEvent} press
 * @param {() => void} endEditing
 */
function pressOnBorder(view, grip, press, endEditing) {
  const record = recordOf(view);
  if (!record) return;
  endEditing();
  if (getSelectedElement() !== view) selectElement(view);
  saveUndoState();
  document.dispatchEvent(new CustomEvent("corvexpdf-element-drag-started", { detail: { view } }));
  const zoom = session.currentZoom;
  const column = grip.dataset.col !== undefined;
  const index = Number(column ? grip.dataset.col : grip.dataset.row);
  const start = tableGeometry(record);
  const startHeight = shownTableHeight(view);
  let accepted = start;
  follow(
    (event) => {
      const delta = column ? (event.clientX - press.clientX) / zoom : (event.clientY - press.clientY) / zoom;
      const sizes = column
        ? movedColumnBorder(start.widths, index, delta)
        : movedRowBorder(start.heights, index, delta);
      if (!sizes) return;
      const wanted = column ? { ...start, widths: sizes } : { ...start, heights: sizes };
      applyTableGeometry(record, wanted);
      layoutTable(view, record, zoom);
      if (shownTableHeight(view) > startHeight + SAME_HEIGHT_PX) {
        applyTableGeometry(record, accepted);
        layoutTable(view, record, zoom);
        return;
      }
      accepted = wanted;
    },
    () => {
      session.hasUnsavedChanges = true;
      selectElement(view);
      document.dispatchEvent(new CustomEvent("corvexpdf-element-moved", { detail: { view } }));
    },
  );
}

/**
 * Makes a table view's border grips draggable. Their presses never reach the page's element
 * gestures (which would move the table).
 * @param {HTMLElement} view
 * @param {() => void} endEditing ends the editing of a cell of this table
 */
export function wireBorderGrips(view, endEditing) {
  view.addEventListener("pointerdown", (event) => {
    const grip = /** @type {HTMLElement | null} */ (
      event.target instanceof Element ? event.target.closest(".table-border") : null
    );
    if (!grip || grip.parentElement !== view) return;
    event.stopPropagation();
    event.preventDefault();
    if (event.button !== 0) return;
    pressOnBorder(view, grip, event, endEditing);
  });
}
