/**
 * The views of overlay elements: every kind registers how its view is built and laid out, and
 * this module builds the shell they share (handles, rotation handle, delete button), finds a
 * view's record, lays every view out again at a new zoom and rebuilds all of them from the maps.
 */
import { ALWAYS_LISTED_KINDS } from "../../model/document_state.js";
import { findRecord, viewBoxOf } from "../../model/elements.js";
import { SNAPSHOT_MAPS } from "../../model/history.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";

/**
 * @typedef {import("../../model/elements.js").Handle} Handle
 * @typedef {import("../../model/elements.js").Box} Box
 * @typedef {import("../../model/elements.js").ResizeRule} ResizeRule
 * @typedef {{move: (dx: number, dy: number, event: PointerEvent) => void, end: () => void}} GestureSteps
 */

/**
 * @typedef {object} ElementKind how one kind of element shows and behaves
 * @property {string} map the per-page map holding its records
 * @property {string} label what a log line calls it
 * @property {(record: any, pageView: HTMLElement) => HTMLElement} render builds the view (with
 *   createElementView), appends it to the page and lays it out
 * @property {(view: HTMLElement, record: any, zoom: number) => void} [layout] places the view from
 *   its record; the default puts the record's box (and rotation) at the zoom
 * @property {boolean} [movable] dragged by a press on it (default true)
 * @property {ResizeRule | ((record: any) => ResizeRule)} [resizeRule] for the shared resize of its handles
 * @property {(view: HTMLElement, record: any, handle: Handle, press: PointerEvent) => GestureSteps} [startResize]
 *   a resize of its own (instead of the shared rule)
 * @property {(view: HTMLElement, record: any, event: PointerEvent) => boolean} [takesPress] true when
 *   the kind keeps a press for itself (a caret in text being edited)
 * @property {(view: HTMLElement, record: any, wasSelected: boolean) => void} [onTap] a press released
 *   without moving
 * @property {(view: HTMLElement, record: any) => void} [onSelect] shows the kind's controls
 * @property {(view: HTMLElement) => void} [onDeselect]
 * @property {(view: HTMLElement, record: any) => void} [onRemoved] after its view left the page
 */

/** @type {Map<string, ElementKind>} */
const kinds = new Map();

/**
 * The order views are rebuilt in, which is their stacking order on the page: the maps the history
 * restores, without the edited-text masks. Comments are not rebuilt: their icons stay through undo
 * and redo.
 */
const RENDER_ORDER = SNAPSHOT_MAPS.filter((map) => map !== "whitedOutSpans");

/** @param {ElementKind} kind */
export function registerElementKind(kind) {
  kinds.set(kind.map, kind);
}

/**
 * @param {string} map
 * @returns {ElementKind | undefined}
 */
export function kindOf(map) {
  return kinds.get(map);
}

/**
 * @param {HTMLElement} view
 * @returns {ElementKind | undefined}
 */
export function kindOfView(view) {
  return kinds.get(view.dataset.kind ?? "");
}

/**
 * @param {HTMLElement} view
 * @returns {number} the original page number of the page the view is on
 */
export function pageOf(view) {
  return Number(/** @type {HTMLElement | null} */ (view.closest(".page-view"))?.dataset.originalPage);
}

/**
 * The record a view shows, looked up by id under its page; a missing one is warned about.
 * @param {HTMLElement} view
 * @returns {any | null}
 */
export function recordOf(view) {
  const map = view.dataset.kind ?? "";
  const page = pageOf(view);
  const record = findRecord(session.maps[map], page, view.dataset.elementId ?? "");
  if (!record) console.warn(`[Elements] no ${map} record`, view.dataset.elementId, "on page", page);
  return record;
}

/**
 * @param {string} map
 * @returns {boolean} whether every page keeps a list for this kind, empty or not
 */
export function keepsEmptyList(map) {
  return ALWAYS_LISTED_KINDS.includes(map);
}

/**
 * The shell of a view: its class, id and kind, the resize handles it names, the rotation handle
 * and the delete button. Handles show while the view is selected.
 * @param {any} record
 * @param {{map: string, className: string, handles?: Handle[], rotatable?: boolean, deletable?: boolean}} options
 * @returns {HTMLDivElement}
 */
export function createElementView(record, { map, className, handles = [], rotatable = false, deletable = true }) {
  const view = document.createElement("div");
  view.className = `overlay-element ${className}`;
  view.dataset.elementId = String(record.id ?? "");
  view.dataset.kind = map;
  for (const handle of handles) {
    const grip = document.createElement("div");
    grip.className = `resize-handle handle-${handle}`;
    grip.dataset.handle = handle;
    view.append(grip);
  }
  if (rotatable) {
    const turn = document.createElement("div");
    turn.className = "rotate-handle";
    turn.title = "Rotate";
    view.append(turn);
  }
  if (deletable) {
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "element-delete";
    remove.title = "Delete";
    remove.textContent = "×";
    view.append(remove);
  }
  return view;
}

/**
 * The default layout: the record's box at the zoom, turned by its rotation about its centre.
 * @param {HTMLElement} view
 * @param {string} map
 * @param {any} record
 * @param {number} zoom
 */
export function placeView(view, map, record, zoom) {
  const box = viewBoxOf(map, record, zoom);
  Object.assign(view.style, {
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    transform: record.rotation ? `rotate(${record.rotation}deg)` : "",
  });
}

/**
 * Lays a view out from its record at the current zoom.
 * @param {HTMLElement} view
 * @param {any} [record]
 */
export function layoutView(view, record = recordOf(view)) {
  const kind = kindOfView(view);
  if (!kind || !record) return;
  if (kind.layout) kind.layout(view, record, session.currentZoom);
  else placeView(view, kind.map, record, session.currentZoom);
}

/**
 * Builds the view of one record on a page.
 * @param {string} map
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement | null}
 */
export function renderElement(map, record, pageView) {
  const kind = kinds.get(map);
  if (!kind) return null;
  try {
    return kind.render(record, pageView);
  } catch (error) {
    console.error(`[Elements] ${kind.label} ${record?.id} on page ${pageView.dataset.originalPage}:`, error);
    return null;
  }
}

/**
 * Builds the views of every record of some kinds on a page, replacing the ones there.
 * @param {HTMLElement} pageView
 * @param {string[]} [maps]
 */
export function renderPageElements(pageView, maps = RENDER_ORDER) {
  const page = Number(pageView.dataset.originalPage);
  for (const map of maps) {
    for (const view of pageView.querySelectorAll(`:scope > .overlay-element[data-kind="${map}"]`)) view.remove();
  }
  for (const map of maps) {
    if (!kinds.has(map)) continue;
    for (const record of session.maps[map]?.[page] ?? []) renderElement(map, record, pageView);
  }
  document.dispatchEvent(new CustomEvent("corvexpdf-page-elements-rendered", { detail: { pageView } }));
}

/** Removes every element view (comments stay) and builds them again from the maps. */
export function rerenderAnnotations() {
  for (const pageView of getPageViews()) renderPageElements(pageView);
}

/** Lays every element view out again (after a zoom change). */
export function layoutAllViews() {
  for (const view of document.querySelectorAll(".page-view > .overlay-element")) {
    layoutView(/** @type {HTMLElement} */ (view));
  }
}

/**
 * @param {string} id
 * @returns {HTMLElement | null} the view of the element with this id
 */
export function viewById(id) {
  return document.querySelector(`.page-view > .overlay-element[data-element-id="${CSS.escape(id)}"]`);
}
