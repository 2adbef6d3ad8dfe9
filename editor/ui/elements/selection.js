/**
 * The selection: one primary element view, and the views of a multi-selection made with Shift.
 * Selecting tells the element's kind, which shows its controls; every change is announced with
 * "corvexpdf-selection-changed" so other panels can hide theirs.
 */
import { kindOfView, recordOf } from "./element_views.js";

/** @type {HTMLElement | null} */
let primary = null;
/** @type {Set<HTMLElement>} views of a multi-selection (empty with a single selection) */
const multi = new Set();

function announce() {
  document.dispatchEvent(new CustomEvent("corvexpdf-selection-changed", { detail: { view: primary } }));
}

/** @param {HTMLElement} view */
function unmark(view) {
  view.classList.remove("selected", "multi-selected");
  kindOfView(view)?.onDeselect?.(view);
}

/**
 * Makes a view the one selected element and shows its controls.
 * @param {HTMLElement} view
 */
export function selectElement(view) {
  if (primary !== view || multi.size > 0) clearSelection({ quiet: true });
  primary = view;
  view.classList.add("selected");
  const record = recordOf(view);
  if (record) kindOfView(view)?.onSelect?.(view, record);
  announce();
}

/**
 * Shift-press: toggles a view in the multi-selection; a single selection joins it first.
 * @param {HTMLElement} view
 */
export function toggleInSelection(view) {
  if (primary && multi.size === 0 && primary !== view) {
    multi.add(primary);
    primary.classList.add("multi-selected");
    kindOfView(primary)?.onDeselect?.(primary);
  }
  if (multi.has(view)) {
    multi.delete(view);
    unmark(view);
    if (primary === view) primary = [...multi][0] ?? null;
  } else {
    multi.add(view);
    view.classList.add("selected", "multi-selected");
    primary ??= view;
  }
  if (multi.size === 1) {
    const [only] = multi;
    multi.clear();
    only.classList.remove("multi-selected");
    primary = only;
    const record = recordOf(only);
    if (record) kindOfView(only)?.onSelect?.(only, record);
  }
  announce();
}

/**
 * Selects several views, the first one primary (Ctrl+A).
 * @param {HTMLElement[]} views
 */
export function selectElements(views) {
  clearSelection({ quiet: true });
  if (views.length === 1) return selectElement(views[0]);
  for (const view of views) {
    multi.add(view);
    view.classList.add("selected", "multi-selected");
  }
  primary = views[0] ?? null;
  announce();
}

/**
 * Clears every selection.
 * @param {{quiet?: boolean}} [options] quiet: no announcement (a new selection follows at once)
 */
export function clearSelection({ quiet = false } = {}) {
  const had = primary !== null || multi.size > 0;
  for (const view of multi) unmark(view);
  if (primary && !multi.has(primary)) unmark(primary);
  multi.clear();
  primary = null;
  if (had && !quiet) announce();
}

/** @returns {HTMLElement | null} the primary selected view, if it is still on a page */
export function getSelectedElement() {
  if (primary && !primary.isConnected) clearSelection();
  return primary;
}

/** @returns {HTMLElement[]} every selected view: the multi-selection, or the one selected */
export function getSelectedElements() {
  const views = multi.size > 0 ? [...multi] : primary ? [primary] : [];
  return views.filter((view) => view.isConnected);
}

/**
 * Forgets a view that left the page.
 * @param {HTMLElement} view
 */
export function forgetView(view) {
  const wasSelected = primary === view || multi.has(view);
  multi.delete(view);
  if (primary === view) {
    unmark(view);
    primary = multi.size > 0 ? [...multi][0] : null;
  }
  if (wasSelected) announce();
}
