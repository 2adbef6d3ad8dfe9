/**
 * Text boxes (the `annotations` map): the Text tool and the double click on empty page area that
 * places a box at the pointer, the box view (a transparent text field in the box's display face),
 * editing on the second click, resizing by corners (box and font together) and sides (width), and
 * the text controls of the selected box.
 */
import { cssFont, loadFontFace, measureTextMetrics } from "../text_display/font_faces.js";
import { getActualTextLines } from "../text_display/text_lines.js";
import { variantOf } from "../../model/font_manifest.js";
import { generateId } from "../../model/ids.js";
import { session } from "../../model/session.js";
import {
  attachLiveView,
  autoSizedBox,
  autoSizedWidth,
  createTextBoxRecord,
  defaultTextStyle,
  displayedFontPx,
  resizeTextBox,
  shownFontSize,
  textBoxPlacement,
  textBoxPlacementAt,
  textRotationOrigin,
} from "../../model/text_boxes.js";
import { saveUndoState } from "../history.js";
import { getActiveTool } from "../modes.js";
import { hideTextControls, initTextControls, setTextControls, showTextControls } from "../text_controls.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { createElementView, kindOfView, recordOf, registerElementKind } from "./element_views.js";
import { removeElement } from "./element_removal.js";
import { getSelectedElement, selectElement } from "./selection.js";

const MAP = "annotations";
const HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se", "w", "e"]);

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
  view.style.transformOrigin = record.rotation ? rotationOrigin(field, record, weight, style) : "";
}

/**
 * @param {HTMLTextAreaElement} field laid out in the box's face
 * @param {any} record
 * @param {string} weight
 * @param {string} style
 * @returns {string} the CSS transform origin of a turned box: the middle of its text block
 */
function rotationOrigin(field, record, weight, style) {
  const fontPx = displayedFontPx(record.fontSize, session.currentZoom);
  const { lines } = getActualTextLines(field);
  const shown = lines.length > 0 ? lines : [field.value];
  // measureTextMetrics reports the widest line plus its 10-pixel margin, and the face's ascent plus
  // descent as its line height.
  const measured = shown.map((line) => measureTextMetrics(line, record.fontFamily, fontPx, weight, style));
  const widestLinePx = Math.max(0, ...measured.map((metrics) => metrics.width - 10));
  const lineHeightPx = 1.2 * fontPx;
  const halfLeadingPx = (lineHeightPx - measured[0].lineHeight) / 2;
  const origin = textRotationOrigin({ widestLinePx, lineCount: shown.length, lineHeightPx, halfLeadingPx });
  return `${origin.x}px ${origin.y}px`;
}

/**
 * The width a box is laid out at: its own once resized by hand; else its widest line, up to the
 * page's right edge, where its text wraps.
 * @param {HTMLElement} view
 * @param {any} record
 * @returns {number} screen pixels
 */
function layoutWidth(view, record) {
  const zoom = session.currentZoom;
  if (record.manuallyResized) return record.width * zoom;
  const fontPx = displayedFontPx(record.fontSize, zoom);
  const text = fieldOf(view).value;
  const measured = measureTextMetrics(text, record.fontFamily, fontPx, record.fontWeight, record.fontStyle);
  const page = view.parentElement;
  const roomPx = page ? page.clientWidth - record.x * zoom : Infinity;
  return autoSizedWidth(measured.width, roomPx, zoom);
}

/**
 * Fits the box to its text (on typing, font and size changes) and stores the size.
 * @param {HTMLElement} view
 * @param {any} record
 */
function autoSize(view, record) {
  const zoom = session.currentZoom;
  const field = fieldOf(view);
  const widthPx = layoutWidth(view, record);
  view.style.width = `${widthPx}px`;
  view.style.height = "0px";
  const borders = field.offsetHeight - field.clientHeight;
  const contentHeightPx = field.scrollHeight + borders;
  const size = autoSizedBox(record, { widthPx, contentHeightPx, zoom });
  record.width = size.width / zoom;
  record.height = size.height / zoom;
  applyRecord(view, record);
  if (view === getSelectedElement()) showTextControls(view);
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
  const view = createElementView(record, { map: MAP, className: "text-box", handles: [...HANDLES], rotatable: true });
  const field = document.createElement("textarea");
  field.className = "text-box-field";
  field.spellcheck = false;
  field.readOnly = true;
  field.setAttribute("aria-label", "Text box");
  field.value = record.text;
  view.prepend(field);

  field.addEventListener("input", () => {
    const current = recordOf(view);
    if (!current) return;
    current.text = field.value;
    markChanged();
    autoSize(view, current);
  });
  field.addEventListener("blur", () => leaveEditing(view));
  field.addEventListener("keydown", (event) => {
    if (event.key === "Escape") field.blur();
  });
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
  if (field.value.trim() === "" && view.isConnected) removeElement(view);
}

/**
 * Adds a new box to a page, selected and in editing state with its text selected, so that typing
 * replaces it.
 * @param {HTMLElement} pageView
 * @param {{x: number, y: number, width?: number}} placement base units
 * @param {import("../../model/text_boxes.js").TextStyle} style
 * @returns {any} the new record
 */
function addTextBox(pageView, placement, style) {
  const record = createTextBoxRecord({ id: generateId(), x: placement.x, y: placement.y, ...style });
  if (placement.width !== undefined) record.width = placement.width;
  const originalPage = Number(pageView.dataset.originalPage);
  saveUndoState();
  (session.maps.annotations[originalPage] ??= []).push(record);
  markChanged();
  const view = renderAnnotation(record, pageView);
  selectElement(view);
  enterEditing(view, true);
  return record;
}

/** The Text tool starts every box in the default style. @returns {import("../../model/text_boxes.js").TextStyle} */
function resetTextStyle() {
  const style = defaultTextStyle(window.innerWidth);
  setTextControls(style);
  return style;
}

/**
 * The Text tool: a new box in the visible part of the page that fills most of the view.
 * @returns {any | null} the new record
 */
export function insertTextboxInViewport() {
  const style = resetTextStyle();
  const visible = getMostVisibleEditorPage();
  if (!visible) return null;
  const { pageView, visibleRect } = visible;
  const page = pageView.getBoundingClientRect();
  const relative = { left: visibleRect.left - page.left, top: visibleRect.top - page.top, width: visibleRect.width };
  return addTextBox(pageView, textBoxPlacement(relative, session.currentZoom), style);
}

/** Parts of a page view that show no element, control or page text of their own. */
const EMPTY_PAGE_AREA = ".page-view, .page-view > .page-raster, .page-view > .textLayer, .page-view > .annotationLayer";

/**
 * A double click on empty page area with the select tool places a box with its top-left at the
 * pointer (kept on the page).
 * @param {MouseEvent} event
 * @returns {any | null} the new record
 */
function insertTextboxAtPointer(event) {
  const target = /** @type {HTMLElement} */ (event.target);
  const pageView = /** @type {HTMLElement | null} */ (target.closest?.(".page-view") ?? null);
  const tool = getActiveTool();
  const selecting = tool === null || tool === "default-mode";
  if (!pageView || !session.currentPdf || !selecting || !target.matches(EMPTY_PAGE_AREA)) return null;
  if (document.body.classList.contains("placing")) return null;
  const style = resetTextStyle();
  const frame = pageView.getBoundingClientRect();
  const point = { x: event.clientX - frame.left, y: event.clientY - frame.top };
  const page = { width: pageView.clientWidth, height: pageView.clientHeight };
  return addTextBox(pageView, textBoxPlacementAt(point, page, style.fontSize, session.currentZoom), style);
}

/**
 * A change from the text controls, applied to the selected box.
 * @param {Partial<import("../../model/text_boxes.js").TextStyle>} change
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
 * A resize by a handle: corners scale box and font together, sides change the width and re-fit
 * the height to the content.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {import("../../model/text_boxes.js").TextBoxHandle} handle
 * @returns {import("./element_views.js").GestureSteps}
 */
function startTextBoxResize(view, record, handle) {
  const zoom = session.currentZoom;
  const start = { left: view.offsetLeft, top: view.offsetTop, width: view.offsetWidth, height: view.offsetHeight };
  const startFontPx = record.fontSize * zoom;
  hideTextControls();
  return {
    move(dx, dy) {
      const { box, fontPx } = resizeTextBox(start, startFontPx, handle, dx, dy, zoom);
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
    end() {
      // The size control shows two decimals: the box keeps the size it shows.
      record.fontSize = shownFontSize(record.fontSize);
      applyRecord(view, record);
    },
  };
}

/** Lays a box out; the controls follow the selected one. @param {HTMLElement} view @param {any} record */
function layoutTextBox(view, record) {
  applyRecord(view, record);
  if (view === getSelectedElement()) showTextControls(view);
}

registerElementKind({
  map: MAP,
  label: "text box",
  render: renderAnnotation,
  layout: layoutTextBox,
  startResize: (view, record, handle) => startTextBoxResize(view, record, /** @type {any} */ (handle)),
  // A box being edited keeps presses in its text for the caret.
  takesPress: (view, _record, event) => view.classList.contains("editing") && event.target === fieldOf(view),
  onTap(view, _record, wasSelected) {
    if (wasSelected && !view.classList.contains("editing")) enterEditing(view, true);
  },
  onSelect(view, record) {
    setTextControls({
      fontSize: record.fontSize,
      fontFamily: record.fontFamily,
      color: record.color,
      fontWeight: record.fontWeight,
      fontStyle: record.fontStyle,
      textDecoration: record.textDecoration,
    });
    showTextControls(view);
  },
  onDeselect(view) {
    hideTextControls();
    if (view.classList.contains("editing")) fieldOf(view).blur();
  },
});

/** Wires the Text tool and the text controls. */
export function initTextBoxes() {
  initTextControls(applyStyleChange);
  document.getElementById("text-mode")?.addEventListener("click", () => insertTextboxInViewport());
  document.getElementById("pdf-container")?.addEventListener("dblclick", (event) => {
    if (insertTextboxAtPointer(event)) event.preventDefault();
  });
  document.addEventListener("corvexpdf-element-drag-started", (event) => {
    const view = /** @type {CustomEvent} */ (event).detail.view;
    if (kindOfView(view)?.map === MAP) hideTextControls();
  });
}
