/**
 * Direct manipulation of element views, shared by every kind: pressing selects, a move of more
 * than 5 pixels drags (with the rest of a multi-selection, onto other pages, snapping to the page's
 * other elements), handles resize and the rotation handle turns. Each gesture takes one undo
 * snapshot when it starts and writes its result into the record; geometry here is in screen pixels.
 */
import { moveRecordToPage, resizeBox, writeViewBox } from "../../model/elements.js";
import { session } from "../../model/session.js";
import { snapBox } from "../../model/snapping.js";
import { clampIntoPage, rotatedAngle } from "../../model/text_boxes.js";
import { getPageViews, pageContainer } from "../dom.js";
import { saveUndoState } from "../history.js";
import { keepsEmptyList, kindOfView, layoutAllViews, layoutView, pageOf, recordOf } from "./element_views.js";
import { deleteElements } from "./element_removal.js";
import {
  clearSelection,
  getSelectedElement,
  getSelectedElements,
  selectElement,
  toggleInSelection,
} from "./selection.js";

const DRAG_START_PX = 5;
const MOVED_PX = 3;
const JUST_DRAGGED_MS = 50;

/** @type {{end: () => void} | null} the gesture running between a press and its release */
let gesture = null;
let justDragged = false;

/** @returns {boolean} whether a drag ended within the last 50 ms (its click is not a click) */
export function wasJustDragged() {
  return justDragged;
}

/** @returns {boolean} whether a drag, resize or rotation is running */
export function gestureRunning() {
  return gesture !== null;
}

function markChanged() {
  session.hasUnsavedChanges = true;
}

/**
 * Runs a pointer gesture until release with document-level listeners.
 * @param {(event: PointerEvent) => void} move
 * @param {(event: PointerEvent) => void} release
 */
export function follow(move, release) {
  document.body.classList.add("element-gesture");
  const end = () => {
    document.removeEventListener("pointermove", move);
    document.removeEventListener("pointerup", up);
    document.removeEventListener("pointercancel", up);
    document.body.classList.remove("element-gesture");
    gesture = null;
  };
  const up = (/** @type {PointerEvent} */ event) => {
    end();
    release(event);
  };
  document.addEventListener("pointermove", move);
  document.addEventListener("pointerup", up);
  document.addEventListener("pointercancel", up);
  gesture = { end };
}

/**
 * Shows alignment guides on a page (screen pixels), replacing the previous ones.
 * @param {HTMLElement} page
 * @param {{x: number[], y: number[]}} guides
 */
export function showGuides(page, guides) {
  removeGuides();
  for (const [axis, positions] of Object.entries(guides)) {
    for (const position of positions) {
      const guide = document.createElement("div");
      guide.className = `snap-guide snap-guide-${axis}`;
      guide.style[axis === "x" ? "left" : "top"] = `${position}px`;
      page.append(guide);
    }
  }
}

export function removeGuides() {
  for (const guide of document.querySelectorAll(".snap-guide")) guide.remove();
}

/**
 * @param {HTMLElement} view
 * @returns {import("../../model/elements.js").Box} the view's unrotated box on its page
 */
export function boxOfView(view) {
  // The style holds the exact values the layout wrote; offsets are rounded to whole pixels, and a
  // drag would round the element's size with them.
  const exact = (value, rounded) => {
    const number = Number.parseFloat(value);
    return Number.isFinite(number) ? number : rounded;
  };
  return {
    left: exact(view.style.left, view.offsetLeft),
    top: exact(view.style.top, view.offsetTop),
    width: exact(view.style.width, view.offsetWidth),
    height: exact(view.style.height, view.offsetHeight),
  };
}

/**
 * The boxes of the other elements a view snaps to.
 * @param {HTMLElement} view
 * @param {Set<HTMLElement>} [skip]
 */
function otherBoxes(view, skip = new Set()) {
  const page = /** @type {HTMLElement} */ (view.parentElement);
  return [...page.querySelectorAll(":scope > .overlay-element")]
    .filter((other) => other !== view && !skip.has(/** @type {HTMLElement} */ (other)))
    .filter((other) => other.getAttribute("data-kind") !== "highlights")
    .map((other) => boxOfView(/** @type {HTMLElement} */ (other)));
}

/**
 * Shows the guides of a box being resized (nothing moves: the pointer decides the size).
 * @param {HTMLElement} view
 */
export function showResizeGuides(view) {
  const page = /** @type {HTMLElement} */ (view.parentElement);
  showGuides(page, snapBox(boxOfView(view), otherBoxes(view)).guides);
}

/**
 * A dragged view's place: kept inside its page, snapped to the page's other elements.
 * @param {HTMLElement} view
 * @param {number} left wanted top-left, screen pixels
 * @param {number} top
 * @param {Set<HTMLElement>} group views moving with it (not snapped to)
 * @returns {{left: number, top: number}}
 */
function dragPlace(view, left, top, group) {
  const page = /** @type {HTMLElement} */ (view.parentElement);
  const { width, height } = boxOfView(view);
  const size = { width, height };
  const bounds = { width: page.clientWidth, height: page.clientHeight };
  const wanted = clampIntoPage(left, top, size, bounds);
  const snapped = snapBox({ ...wanted, ...size }, otherBoxes(view, group));
  showGuides(page, snapped.guides);
  return clampIntoPage(snapped.left, snapped.top, size, bounds);
}

/**
 * Writes a view's box into its record and lays the view out from it.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {import("../../model/elements.js").Box} box screen pixels
 */
export function storeViewBox(view, record, box) {
  writeViewBox(/** @type {string} */ (view.dataset.kind), record, box, session.currentZoom);
  layoutView(view, record);
}

/**
 * @param {PointerEvent} event
 * @returns {HTMLElement | undefined} the page view under the pointer
 */
function pageUnder(event) {
  return getPageViews().find((page) => {
    const box = page.getBoundingClientRect();
    return (
      event.clientX >= box.left && event.clientX < box.right && event.clientY >= box.top && event.clientY < box.bottom
    );
  });
}

/**
 * When the pointer is over another page, the element changes page: its record goes to the end of
 * that page's list and its view into that page.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {PointerEvent} event
 * @returns {HTMLElement} the page the element is on now
 */
function moveToPageUnder(view, record, event) {
  const current = /** @type {HTMLElement} */ (view.parentElement);
  const target = pageUnder(event);
  if (!target || target === current) return current;
  const map = /** @type {string} */ (view.dataset.kind);
  const options = { keepEmptyList: keepsEmptyList(map) };
  moveRecordToPage(session.maps[map], record, pageOf(view), Number(target.dataset.originalPage), options);
  target.append(view);
  document.dispatchEvent(new CustomEvent("corvexpdf-element-changed-page", { detail: { view } }));
  return target;
}

/**
 * A press on an element: a click selects (or, for kinds that want it, acts as a tap); a move of
 * more than 5 pixels drags it with the rest of the selection.
 * @param {HTMLElement} view
 * @param {PointerEvent} press
 */
function pressOnElement(view, press) {
  const record = recordOf(view);
  const kind = kindOfView(view);
  if (!record || !kind) return;
  const wasSelected = getSelectedElements().includes(view);
  const movable = kind.movable !== false;
  const startPage = /** @type {HTMLElement} */ (view.parentElement).getBoundingClientRect();
  // The pointer's offset from the view's top-left stays fixed, on this page and on any other.
  const offset = {
    x: press.clientX - startPage.left - view.offsetLeft,
    y: press.clientY - startPage.top - view.offsetTop,
  };
  const group = new Set(wasSelected ? getSelectedElements() : [view]);
  group.delete(view);
  const followers = [...group]
    .filter((other) => other.parentElement === view.parentElement)
    .map((other) => ({ view: other, record: recordOf(other), start: boxOfView(other) }));
  const start = boxOfView(view);
  let dragging = false;
  let moved = false;
  follow(
    (event) => {
      const dx = event.clientX - press.clientX;
      const dy = event.clientY - press.clientY;
      const distance = Math.hypot(dx, dy);
      if (distance > MOVED_PX) moved = true;
      if (!movable) return;
      if (!dragging && distance > DRAG_START_PX) {
        dragging = true;
        saveUndoState();
        view.classList.add("dragging");
        document.dispatchEvent(new CustomEvent("corvexpdf-element-drag-started", { detail: { view } }));
      }
      if (!dragging) return;
      const page =
        followers.length > 0 ? /** @type {HTMLElement} */ (view.parentElement) : moveToPageUnder(view, record, event);
      const frame = page.getBoundingClientRect();
      const place = dragPlace(view, event.clientX - frame.left - offset.x, event.clientY - frame.top - offset.y, group);
      storeViewBox(view, record, { ...boxOfView(view), left: place.left, top: place.top });
      const shift = { x: place.left - start.left, y: place.top - start.top };
      const bounds = { width: page.clientWidth, height: page.clientHeight };
      for (const follower of followers) {
        if (!follower.record) continue;
        const size = { width: follower.start.width, height: follower.start.height };
        const to = clampIntoPage(follower.start.left + shift.x, follower.start.top + shift.y, size, bounds);
        storeViewBox(follower.view, follower.record, { ...follower.start, ...to });
      }
    },
    () => {
      if (dragging) {
        removeGuides();
        view.classList.remove("dragging");
        markChanged();
        justDragged = true;
        setTimeout(() => (justDragged = false), JUST_DRAGGED_MS);
        if (followers.length === 0) selectElement(view);
        document.dispatchEvent(new CustomEvent("corvexpdf-element-moved", { detail: { view } }));
      } else if (!moved) {
        if (!wasSelected) selectElement(view);
        kind.onTap?.(view, record, wasSelected);
      }
    },
  );
}

/**
 * A press on a resize handle: the kind's own resize, or the shared rule.
 * @param {HTMLElement} view
 * @param {import("../../model/elements.js").Handle} handle
 * @param {PointerEvent} press
 */
function pressOnHandle(view, handle, press) {
  const record = recordOf(view);
  const kind = kindOfView(view);
  if (!record || !kind) return;
  saveUndoState();
  document.dispatchEvent(new CustomEvent("corvexpdf-element-drag-started", { detail: { view } }));
  const steps = kind.startResize
    ? kind.startResize(view, record, handle, press)
    : sharedResize(
        view,
        record,
        handle,
        typeof kind.resizeRule === "function" ? kind.resizeRule(record) : kind.resizeRule,
      );
  follow(
    (event) => {
      steps.move(event.clientX - press.clientX, event.clientY - press.clientY, event);
      showResizeGuides(view);
    },
    () => {
      removeGuides();
      steps.end();
      markChanged();
      selectElement(view);
      document.dispatchEvent(new CustomEvent("corvexpdf-element-moved", { detail: { view } }));
    },
  );
}

/**
 * @param {HTMLElement} view
 * @param {any} record
 * @param {import("../../model/elements.js").Handle} handle
 * @param {import("../../model/elements.js").ResizeRule | undefined} rule
 * @returns {import("./element_views.js").GestureSteps}
 */
function sharedResize(view, record, handle, rule = { keepAspectAtCorners: false, minWidth: 20, minHeight: 20 }) {
  const start = boxOfView(view);
  return {
    move: (dx, dy) => storeViewBox(view, record, resizeBox(start, handle, dx, dy, rule)),
    end: () => {},
  };
}

/**
 * A press on the rotation handle: the element turns about its centre while an indicator shows the
 * angle.
 * @param {HTMLElement} view
 * @param {PointerEvent} press
 */
function pressOnRotateHandle(view, press) {
  const record = recordOf(view);
  if (!record) return;
  saveUndoState();
  const frame = view.getBoundingClientRect();
  const centre = { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 };
  const start = record.rotation || 0;
  const indicator = document.createElement("div");
  indicator.className = "zoom-indicator rotation-indicator";
  view.append(indicator);
  document.dispatchEvent(new CustomEvent("corvexpdf-element-drag-started", { detail: { view } }));
  follow(
    (event) => {
      record.rotation = rotatedAngle(start, centre, press, { x: event.clientX, y: event.clientY });
      indicator.textContent = `${Math.round(record.rotation)}°`;
      layoutView(view, record);
    },
    () => {
      indicator.remove();
      markChanged();
      selectElement(view);
      document.dispatchEvent(new CustomEvent("corvexpdf-element-moved", { detail: { view } }));
    },
  );
}

/** @param {PointerEvent} event */
function onPagePointerDown(event) {
  const target = /** @type {HTMLElement} */ (event.target);
  const view = /** @type {HTMLElement | null} */ (target.closest?.(".page-view > .overlay-element") ?? null);
  if (!view) {
    const onControls = target.closest?.(".element-controls, .context-menu");
    if (!gesture && !onControls && !document.body.classList.contains("placing")) clearSelection();
    return;
  }
  if (event.button !== 0 || target.closest(".element-delete")) return;
  const kind = kindOfView(view);
  const record = recordOf(view);
  if (!kind || !record) return;
  if (target.closest(".rotate-handle")) {
    event.preventDefault();
    pressOnRotateHandle(view, event);
    return;
  }
  const grip = /** @type {HTMLElement | null} */ (target.closest(".resize-handle"));
  if (grip) {
    event.preventDefault();
    pressOnHandle(view, /** @type {any} */ (grip.dataset.handle), event);
    return;
  }
  if (kind.takesPress?.(view, record, event)) return;
  if (event.shiftKey) {
    event.preventDefault();
    toggleInSelection(view);
    return;
  }
  event.preventDefault();
  pressOnElement(view, event);
}

/** @param {MouseEvent} event */
function onDeleteButton(event) {
  const button = /** @type {HTMLElement} */ (event.target).closest?.(".page-view > .overlay-element > .element-delete");
  if (!button) return;
  event.stopPropagation();
  const view = /** @type {HTMLElement} */ (button.parentElement);
  const selected = getSelectedElements();
  deleteElements(selected.includes(view) ? selected : [view]);
}

/** Wires the page-level pointer handling of element views. */
export function initElementGestures() {
  pageContainer().addEventListener("pointerdown", onPagePointerDown);
  pageContainer().addEventListener("click", onDeleteButton);
  document.addEventListener("corvexpdf-zoom-changed", () => {
    layoutAllViews();
    const selected = getSelectedElement();
    if (selected) selectElement(selected);
  });
}
