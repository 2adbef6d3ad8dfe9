/**
 * Removing elements: the delete button, the keys and the context menu delete the selection after
 * one undo snapshot; a text box left empty goes without one.
 */
import { removeRecord } from "../../model/elements.js";
import { session } from "../../model/session.js";
import { saveUndoState } from "../history.js";
import { keepsEmptyList, kindOfView, pageOf } from "./element_views.js";
import { forgetView, getSelectedElements } from "./selection.js";

/**
 * Removes a view and its record (no history entry).
 * @param {HTMLElement} view
 */
export function removeElement(view) {
  const map = /** @type {string} */ (view.dataset.kind);
  const id = view.dataset.elementId ?? "";
  const page = pageOf(view);
  const removed = removeRecord(session.maps[map], page, id, { keepEmptyList: keepsEmptyList(map) });
  if (!removed) console.warn(`[Elements] no ${map} record`, id, "on page", page);
  forgetView(view);
  view.remove();
  kindOfView(view)?.onRemoved?.(view, removed);
  document.dispatchEvent(new CustomEvent("corvexpdf-element-removed", { detail: { map, id, page } }));
}

/**
 * Deletes views and their records after one undo snapshot.
 * @param {HTMLElement[]} views
 */
export function deleteElements(views) {
  const present = views.filter((view) => view.isConnected);
  if (present.length === 0) return;
  saveUndoState();
  for (const view of present) removeElement(view);
  session.hasUnsavedChanges = true;
}

/** Deletes the selection (several elements with a multi-selection). */
export function deleteSelectedElement() {
  deleteElements(getSelectedElements());
}
