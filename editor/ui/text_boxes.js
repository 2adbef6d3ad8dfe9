/**
 * Text boxes on the page: the Text tool, the box views (a transparent text field in the box's
 * display face), selecting, editing, dragging, resizing, rotating and deleting. Every gesture writes its
 * result into the record (base units = screen pixels ÷ zoom); views are rebuilt from records.
 */
import { cssFont, loadFontFace, measureTextMetrics } from "../export/font_faces.js";
import { variantOf } from "../model/font_manifest.js";
import { generateId } from "../model/ids.js";
import { session } from "../model/session.js";
import { snapBox } from "../model/snapping.js";
import {
  attachLiveView,
  autoSizedBox,
  clampIntoPage,
  createTextBoxRecord,
  defaultTextStyle,
  displayedFontPx,
  resizeTextBox,
  rotatedAngle,
  textBoxPlacement,
} from "../model/text_boxes.js";
import { getPageViews, isTypingTarget, pageContainer } from "./dom.js";
import { hideTextControls, initTextControls, setTextControls, showTextControls } from "./text_controls.js";
import { getMostVisibleEditorPage } from "./viewport.js";

const DRAG_START_PX = 5;
const MOVED_PX = 3;
const JUST_DRAGGED_MS = 50;
const HANDLES = ["nw", "ne", "sw", "se", "w", "e"];

/** @type {HTMLElement | null} the selected element's view */
let selectedView = null;
/** @type {{end: () => void} | null} the gesture running between a press and its release */
let gesture = null;
let justDragged = false;

/** @param {HTMLElement} view @returns {number} */
function pageOf(view) {
  return Number(/** @type {HTMLElement} */ (view.parentElement)?.dataset.originalPage);
}

/**
 * The record a view shows, looked up under its page by id.
 * @param {HTMLElement} view
 * @returns {any | null}
 */
function recordOf(view) {
  const page = pageOf(view);
  const record = session.maps.annotations[page]?.find((entry) => entry.id === view.dataset.elementId);
  if (!record) console.warn("[TextBox] no record for", view.dataset.elementId, "on page", page);
  return record ?? null;
}

/** @param {HTMLElement} view @returns {HTMLTextAreaElement} */
function fieldOf(view) {
  return /** @type {HTMLTextAreaElement} */ (view.querySelector(":scope > textarea"));
}

function markChanged() {
  session.hasUnsavedChanges = true;
}

/**
 * Lays a view out from its record at the current zoom.
 * @param {HTMLElement} view
 * @param {any} record
 */
function applyRecord(view, record) {
  const zoom = session.currentZoom;
  const field = fieldOf(view);
  Object.assign(view.style, {
    left: `${record.x * zoom}px`,
    top: `${record.y * zoom}px`,
    width: `${record.width * zoom}px`,
    height: `${record.height * zoom}px`,
    transform: record.rotation ? `rotate(${record.rotation}deg)` : "",
  });
  const weight = record.fontWeight === "bold" ? "bold" : "normal";
  const style = record.fontStyle === "italic" ? "italic" : "normal";
  field.style.font = cssFont(record.fontFamily, displayedFontPx(record.fontSize, zoom), weight, style);
  field.style.lineHeight = "1.2";
  field.style.color = record.color;
  field.style.textDecoration = record.textDecoration === "underline" ? "underline" : "none";
  if (field.value !== record.text) field.value = record.text;
}

/**
 * Fits the box to its text (Part of typing, font and size changes) and stores the size.
 * @param {HTMLElement} view
 * @param {any} record
 */
function autoSize(view, record) {
  const zoom = session.currentZoom;
  const field = fieldOf(view);
  const fontPx = displayedFontPx(record.fontSize, zoom);
  const measured = measureTextMetrics(field.value, record.fontFamily, fontPx, record.fontWeight, record.fontStyle);
  const widthPx = record.manuallyResized ? record.width * zoom : Math.max(measured.width, 1);
  view.style.width = `${widthPx}px`;
  view.style.height = "0px";
  const borders = field.offsetHeight - field.clientHeight;
  const contentHeightPx = field.scrollHeight + borders;
  const size = autoSizedBox(record, { widthPx, measuredWidthPx: measured.width, contentHeightPx, zoom });
  record.width = size.width / zoom;
  record.height = size.height / zoom;
  applyRecord(view, record);
  if (view === selectedView) showTextControls(view);
}

/**
 * Loads the box's face (the fallbacks show until then) and fits the box again once it is usable.
 * @param {HTMLElement} view
 * @param {any} record
 */
function loadFaceThenFit(view, record) {
  void loadFontFace(record.fontFamily, variantOf(record.fontWeight, record.fontStyle)).then(() => {
    if (view.isConnected && recordOf(view) === record) autoSize(view, record);
  });
}

/**
 * Builds the view of a text box record on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderAnnotation(record, pageView) {
  const view = document.createElement("div");
  view.className = "overlay-element text-box";
  view.dataset.elementId = record.id;
  view.dataset.kind = "annotations";
  const field = document.createElement("textarea");
  field.className = "text-box-field";
  field.spellcheck = false;
  field.readOnly = true;
  field.setAttribute("aria-label", "Text box");
  field.value = record.text;
  view.append(field);
  for (const handle of HANDLES) {
    const grip = document.createElement("div");
    grip.className = `resize-handle handle-${handle}`;
    grip.dataset.handle = handle;
    view.append(grip);
  }
  const turn = document.createElement("div");
  turn.className = "rotate-handle";
  turn.title = "Rotate";
  view.append(turn);
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "element-delete";
  remove.title = "Delete";
  remove.textContent = "×";
  remove.addEventListener("click", (event) => {
    event.stopPropagation();
    deleteTextBox(view);
  });
  view.append(remove);

  field.addEventListener("input", () => {
    const current = recordOf(view);
    if (!current) return;
    current.text = field.value;
    markChanged();
    autoSize(view, current);
  });
  field.addEventListener("blur", () => leaveEditing(view));
  view.addEventListener("dblclick", (event) => {
    if (event.target instanceof HTMLElement && event.target.closest(".resize-handle, .rotate-handle, .element-delete"))
      return;
    selectElement(view);
    enterEditing(view, true);
  });

  pageView.append(view);
  attachLiveView(record, field);
  applyRecord(view, record);
  // A box is shown as it was stored; only an edit fits it to its text again.
  void loadFontFace(record.fontFamily, variantOf(record.fontWeight, record.fontStyle));
  return view;
}

/**
 * Builds the views of a page's text boxes (on load and reload).
 * @param {HTMLElement} pageView
 */
export function renderPageTextBoxes(pageView) {
  for (const view of pageView.querySelectorAll(":scope > .text-box")) view.remove();
  for (const record of session.maps.annotations[Number(pageView.dataset.originalPage)] ?? []) {
    renderAnnotation(record, pageView);
  }
}

/** @param {HTMLElement} view @param {boolean} selectAll */
function enterEditing(view, selectAll) {
  const field = fieldOf(view);
  view.classList.add("editing");
  field.readOnly = false;
  field.focus({ preventScroll: true });
  if (selectAll) field.select();
}

/**
 * Editing ends when the field loses focus; a box left empty goes away.
 * @param {HTMLElement} view
 */
function leaveEditing(view) {
  const field = fieldOf(view);
  view.classList.remove("editing");
  field.readOnly = true;
  if (field.value.trim() === "" && view.isConnected) removeTextBox(view);
}

/**
 * Selects a view and shows its controls filled from its record.
 * @param {HTMLElement} view
 */
export function selectElement(view) {
  if (selectedView && selectedView !== view) clearSelection();
  selectedView = view;
  view.classList.add("selected");
  const record = recordOf(view);
  if (!record) return;
  setTextControls({
    fontSize: record.fontSize,
    fontFamily: record.fontFamily,
    color: record.color,
    fontWeight: record.fontWeight,
    fontStyle: record.fontStyle,
    textDecoration: record.textDecoration,
  });
  showTextControls(view);
}

export function clearSelection() {
  if (selectedView) {
    selectedView.classList.remove("selected");
    if (selectedView.classList.contains("editing")) fieldOf(selectedView).blur();
  }
  selectedView = null;
  hideTextControls();
}

/** @returns {HTMLElement | null} */
export function getSelectedElement() {
  return selectedView?.isConnected ? selectedView : null;
}

/**
 * Removes a box's record and view (no history entry: used for boxes left empty).
 * @param {HTMLElement} view
 */
function removeTextBox(view) {
  const list = session.maps.annotations[pageOf(view)];
  const index = list?.findIndex((record) => record.id === view.dataset.elementId) ?? -1;
  if (index >= 0) list.splice(index, 1);
  if (view === selectedView) {
    selectedView = null;
    hideTextControls();
  }
  view.remove();
}

/**
 * The delete button, the Delete key and Backspace.
 * @param {HTMLElement} view
 */
function deleteTextBox(view) {
  removeTextBox(view);
  markChanged();
}

/** Deletes the selected element, if any. */
export function deleteSelectedElement() {
  const view = getSelectedElement();
  if (view) deleteTextBox(view);
}

/**
 * The Text tool: a new box in the visible part of the page that fills most of the view, its text
 * selected so that typing replaces it.
 * @returns {any | null} the new record
 */
export function insertTextboxInViewport() {
  const style = defaultTextStyle(window.innerWidth);
  setTextControls(style);
  const visible = getMostVisibleEditorPage();
  if (!visible) return null;
  const { pageView, visibleRect } = visible;
  const page = pageView.getBoundingClientRect();
  const zoom = session.currentZoom;
  const relative = { left: visibleRect.left - page.left, top: visibleRect.top - page.top, width: visibleRect.width };
  const record = createTextBoxRecord({ id: generateId(), ...textBoxPlacement(relative, zoom), ...style });
  const originalPage = Number(pageView.dataset.originalPage);
  (session.maps.annotations[originalPage] ??= []).push(record);
  markChanged();
  const view = renderAnnotation(record, pageView);
  selectElement(view);
  enterEditing(view, true);
  return record;
}

/**
 * A change from the text controls, applied to the selected box.
 * @param {Partial<import("../model/text_boxes.js").TextStyle>} change
 */
function applyStyleChange(change) {
  const view = getSelectedElement();
  const record = view && recordOf(view);
  if (!view || !record) return;
  Object.assign(record, change);
  markChanged();
  applyRecord(view, record);
  autoSize(view, record);
  if ("fontFamily" in change || "fontWeight" in change || "fontStyle" in change) loadFaceThenFit(view, record);
}

/**
 * Runs a pointer gesture until release with document-level listeners.
 * @param {(event: PointerEvent) => void} move
 * @param {(event: PointerEvent) => void} release
 */
function follow(move, release) {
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
function showGuides(page, guides) {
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

function removeGuides() {
  for (const guide of document.querySelectorAll(".snap-guide")) guide.remove();
}

/**
 * A dragged view's place: kept inside its page, snapped to the page's other elements.
 * @param {HTMLElement} view
 * @param {number} left wanted top-left, screen pixels
 * @param {number} top
 * @returns {{left: number, top: number}}
 */
function dragPlace(view, left, top) {
  const page = /** @type {HTMLElement} */ (view.parentElement);
  const size = { width: view.offsetWidth, height: view.offsetHeight };
  const bounds = { width: page.clientWidth, height: page.clientHeight };
  const wanted = clampIntoPage(left, top, size, bounds);
  const others = [...page.querySelectorAll(":scope > .overlay-element")]
    .filter((other) => other !== view)
    .map((other) => {
      const element = /** @type {HTMLElement} */ (other);
      return {
        left: element.offsetLeft,
        top: element.offsetTop,
        width: element.offsetWidth,
        height: element.offsetHeight,
      };
    });
  const snapped = snapBox({ ...wanted, ...size }, others);
  showGuides(page, snapped.guides);
  return clampIntoPage(snapped.left, snapped.top, size, bounds);
}

/**
 * When the pointer is over another page, the box changes page: its record goes to the end of that
 * page's list and its view into that page.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {PointerEvent} event
 * @returns {HTMLElement} the page the box is on now
 */
function moveToPageUnder(view, record, event) {
  const current = /** @type {HTMLElement} */ (view.parentElement);
  const target = getPageViews().find((page) => {
    const box = page.getBoundingClientRect();
    return (
      event.clientX >= box.left && event.clientX < box.right && event.clientY >= box.top && event.clientY < box.bottom
    );
  });
  if (!target || target === current) return current;
  const source = session.maps.annotations[pageOf(view)] ?? [];
  const index = source.indexOf(record);
  if (index >= 0) source.splice(index, 1);
  (session.maps.annotations[Number(target.dataset.originalPage)] ??= []).push(record);
  target.append(view);
  return target;
}

/**
 * A press on a box: a click selects or enters editing; a move of more than 5 pixels drags.
 * @param {HTMLElement} view
 * @param {PointerEvent} press
 */
function pressOnBox(view, press) {
  const record = recordOf(view);
  if (!record) return;
  const wasSelected = view === selectedView;
  const startPage = /** @type {HTMLElement} */ (view.parentElement).getBoundingClientRect();
  // The pointer's offset from the view's top-left stays fixed, on this page and on any other.
  const offset = {
    x: press.clientX - startPage.left - view.offsetLeft,
    y: press.clientY - startPage.top - view.offsetTop,
  };
  let dragging = false;
  let moved = false;
  follow(
    (event) => {
      const dx = event.clientX - press.clientX;
      const dy = event.clientY - press.clientY;
      const distance = Math.hypot(dx, dy);
      if (distance > MOVED_PX) moved = true;
      if (!dragging && distance > DRAG_START_PX) {
        dragging = true;
        view.classList.add("dragging");
        hideTextControls();
      }
      if (!dragging) return;
      const page = moveToPageUnder(view, record, event);
      const frame = page.getBoundingClientRect();
      const place = dragPlace(view, event.clientX - frame.left - offset.x, event.clientY - frame.top - offset.y);
      record.x = place.left / session.currentZoom;
      record.y = place.top / session.currentZoom;
      applyRecord(view, record);
    },
    () => {
      if (dragging) {
        removeGuides();
        view.classList.remove("dragging");
        markChanged();
        justDragged = true;
        setTimeout(() => (justDragged = false), JUST_DRAGGED_MS);
        selectElement(view);
      } else if (!moved) {
        if (!wasSelected) selectElement(view);
        else if (!view.classList.contains("editing")) enterEditing(view, true);
      }
    },
  );
}

/**
 * A press on a resize handle.
 * @param {HTMLElement} view
 * @param {import("../model/text_boxes.js").TextBoxHandle} handle
 * @param {PointerEvent} press
 */
function pressOnHandle(view, handle, press) {
  const record = recordOf(view);
  if (!record) return;
  const zoom = session.currentZoom;
  const start = { left: view.offsetLeft, top: view.offsetTop, width: view.offsetWidth, height: view.offsetHeight };
  const startFontPx = record.fontSize * zoom;
  hideTextControls();
  follow(
    (event) => {
      const { box, fontPx } = resizeTextBox(
        start,
        startFontPx,
        handle,
        event.clientX - press.clientX,
        event.clientY - press.clientY,
        zoom,
      );
      Object.assign(record, {
        x: box.left / zoom,
        y: box.top / zoom,
        width: box.width / zoom,
        height: box.height / zoom,
        fontSize: fontPx / zoom,
        manuallyResized: true,
      });
      // Side handles re-fit the height to the content at the new width.
      if (handle === "e" || handle === "w") autoSize(view, record);
      else applyRecord(view, record);
    },
    () => {
      markChanged();
      selectElement(view);
    },
  );
}

/**
 * A press on the rotation handle: the box turns about its centre while an indicator shows the angle.
 * @param {HTMLElement} view
 * @param {PointerEvent} press
 */
function pressOnRotateHandle(view, press) {
  const record = recordOf(view);
  if (!record) return;
  const frame = view.getBoundingClientRect();
  const centre = { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 };
  const start = record.rotation || 0;
  const indicator = document.createElement("div");
  indicator.className = "zoom-indicator rotation-indicator";
  view.append(indicator);
  hideTextControls();
  follow(
    (event) => {
      record.rotation = rotatedAngle(start, centre, press, { x: event.clientX, y: event.clientY });
      indicator.textContent = `${Math.round(record.rotation)}°`;
      applyRecord(view, record);
    },
    () => {
      indicator.remove();
      markChanged();
      selectElement(view);
    },
  );
}

/** @param {PointerEvent} event */
function onPagePointerDown(event) {
  const target = /** @type {HTMLElement} */ (event.target);
  const view = /** @type {HTMLElement | null} */ (target.closest?.(".overlay-element.text-box") ?? null);
  if (!view) {
    if (!gesture) clearSelection();
    return;
  }
  if (event.button !== 0 || target.closest(".element-delete")) return;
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
  // A box being edited keeps presses in its text for the caret.
  if (view.classList.contains("editing") && target instanceof HTMLTextAreaElement) return;
  pressOnBox(view, event);
}

/** @param {KeyboardEvent} event */
function onKeyDown(event) {
  if (event.key !== "Delete" && event.key !== "Backspace") return;
  if (isTypingTarget(event.target) || !getSelectedElement()) return;
  event.preventDefault();
  deleteSelectedElement();
}

/** Lays every box out again at the new zoom. */
function onZoomChanged() {
  for (const pageView of getPageViews()) {
    for (const view of pageView.querySelectorAll(":scope > .text-box")) {
      const record = recordOf(/** @type {HTMLElement} */ (view));
      if (record) applyRecord(/** @type {HTMLElement} */ (view), record);
    }
  }
  const selected = getSelectedElement();
  if (selected) showTextControls(selected);
}

/** @returns {boolean} whether a drag ended within the last 50 ms (its click is not a click) */
export function wasJustDragged() {
  return justDragged;
}

/** Wires the Text tool, the text controls and the page-level pointer and key handling. */
export function initTextBoxes() {
  initTextControls(applyStyleChange);
  document.getElementById("text-mode")?.addEventListener("click", () => insertTextboxInViewport());
  pageContainer().addEventListener("pointerdown", onPagePointerDown);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("corvexpdf-zoom-changed", onZoomChanged);
}
