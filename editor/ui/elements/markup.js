/**
 * Text markups (the `highlights` map): the highlight, strikethrough and underline modes, their
 * colour pickers, the drag over a page's text that makes a markup, and the markup's view (one
 * element covering its rectangles, a child per rectangle).
 */
import { generateId } from "../../model/ids.js";
import {
  HIGHLIGHT_COLORS,
  LINE_COLORS,
  MARKUP_DRAG_THRESHOLD_PX,
  coveredText,
  createMarkupRecord,
  markupBounds,
  markupMark,
  markupType,
  opaqueColor,
} from "../../model/markups.js";
import { session } from "../../model/session.js";
import { pageContainer } from "../dom.js";
import { saveUndoState } from "../history.js";
import { ensurePageLayers, pageLayersReady } from "../lazy_render.js";
import { createElementView, layoutView, recordOf, registerElementKind } from "./element_views.js";
import { follow } from "./gestures.js";
import { getSelectedElement } from "./selection.js";

const MAP = "highlights";
/** The markup type each mode makes. */
const MODE_TYPES = {
  "highlight-mode": "highlight",
  "strikethrough-mode": "strikethrough",
  "underline-mode": "underline",
};
const HIGHLIGHT_NAMES = ["Yellow", "Green", "Cyan", "Pink", "Orange"];
const LINE_NAMES = ["Red", "Black", "Blue", "Green", "Orange"];

/** The pickers' current colours. */
const colors = { highlight: HIGHLIGHT_COLORS[0], line: LINE_COLORS[0] };
/** @type {string | null} the markup type of the active mode */
let activeType = null;

/** @param {string} type @returns {boolean} */
function isLineType(type) {
  return type === "strikethrough" || type === "underline";
}

/**
 * Places a markup view over its rectangles and each rectangle's mark inside it.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {number} zoom
 */
function layoutMarkup(view, record, zoom) {
  const bounds = markupBounds(record);
  if (!bounds) return;
  const type = markupType(record);
  Object.assign(view.style, {
    left: `${bounds.x * zoom}px`,
    top: `${bounds.y * zoom}px`,
    width: `${bounds.width * zoom}px`,
    height: `${bounds.height * zoom}px`,
  });
  const parts = view.querySelectorAll(":scope > .markup-rect");
  record.rects.forEach((rect, index) => {
    const part = /** @type {HTMLElement | undefined} */ (parts[index]);
    if (!part) return;
    const mark = markupMark(type, rect);
    // The rectangle is what a click selects; the mark inside it is what shows.
    const left = Math.min(rect.x, mark.x);
    const top = Math.min(rect.y, mark.y);
    Object.assign(part.style, {
      left: `${(left - bounds.x) * zoom}px`,
      top: `${(top - bounds.y) * zoom}px`,
      width: `${(Math.max(rect.x + rect.width, mark.x + mark.width) - left) * zoom}px`,
      height: `${(Math.max(rect.y + rect.height, mark.y + mark.height) - top) * zoom}px`,
    });
    const shown = /** @type {HTMLElement} */ (part.firstElementChild);
    Object.assign(shown.style, {
      left: `${(mark.x - left) * zoom}px`,
      top: `${(mark.y - top) * zoom}px`,
      width: `${mark.width * zoom}px`,
      height: `${mark.height * zoom}px`,
      background: type === "highlight" ? record.color : opaqueColor(record.color),
    });
  });
}

/**
 * Builds the view of a markup record on its page; a markup without rectangles gets none.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement | null}
 */
export function renderMarkup(record, pageView) {
  if (!Array.isArray(record.rects) || record.rects.length === 0) return null;
  const type = markupType(record);
  const view = createElementView(record, { map: MAP, className: `markup markup-${type}` });
  view.title = record.text ?? "";
  for (let index = 0; index < record.rects.length; index += 1) {
    const part = document.createElement("div");
    part.className = "markup-rect";
    const mark = document.createElement("div");
    mark.className = "markup-mark";
    part.append(mark);
    view.insertBefore(part, view.lastChild);
  }
  pageView.append(view);
  layoutMarkup(view, record, session.currentZoom);
  return view;
}

/**
 * The text spans of a page as boxes in base units of its display frame, in document order.
 * @param {HTMLElement} pageView
 * @returns {import("../../model/markups.js").SpanBox[]}
 */
function spanBoxes(pageView) {
  const frame = pageView.getBoundingClientRect();
  const zoom = session.currentZoom;
  return [...pageView.querySelectorAll(":scope > .textLayer span[data-span-id]")].map((span) => {
    const box = span.getBoundingClientRect();
    return {
      left: (box.left - frame.left) / zoom,
      top: (box.top - frame.top) / zoom,
      width: box.width / zoom,
      height: box.height / zoom,
      text: span.textContent ?? "",
    };
  });
}

/**
 * Shows what a drag would cover.
 * @param {HTMLElement} pageView
 * @param {string} type
 * @param {import("../../model/markups.js").Rect[]} rects base units
 */
function showPreview(pageView, type, rects) {
  let preview = /** @type {HTMLElement | null} */ (pageView.querySelector(":scope > .markup-preview"));
  if (!preview) {
    preview = document.createElement("div");
    preview.className = `markup-preview markup-preview-${type}`;
    pageView.append(preview);
  }
  const zoom = session.currentZoom;
  const color = type === "highlight" ? colors.highlight : colors.line;
  preview.replaceChildren(
    ...rects.map((rect) => {
      const mark = markupMark(type, rect);
      const box = document.createElement("div");
      box.className = "markup-preview-rect";
      Object.assign(box.style, {
        left: `${mark.x * zoom}px`,
        top: `${mark.y * zoom}px`,
        width: `${mark.width * zoom}px`,
        height: `${mark.height * zoom}px`,
        background: color,
      });
      return box;
    }),
  );
}

function removePreviews() {
  for (const preview of document.querySelectorAll(".markup-preview")) preview.remove();
}

/**
 * Makes the markup a drag over a page's text covers (after an undo snapshot) and shows it.
 * @param {HTMLElement} pageView
 * @param {string} type "highlight", "strikethrough" or "underline"
 * @param {{x: number, y: number}} start base units
 * @param {{x: number, y: number}} end
 * @param {import("../../model/markups.js").SpanBox[]} [spans] the page's spans (read when not given)
 * @returns {any | null} the new record, or null when the drag covered no text
 */
export function finalizeMarkup(pageView, type, start, end, spans = spanBoxes(pageView)) {
  removePreviews();
  const { rects, text } = coveredText(spans, start, end);
  if (rects.length === 0) return null;
  const color = type === "highlight" ? colors.highlight : colors.line;
  const record = createMarkupRecord({ id: generateId(), type, color, rects, text });
  saveUndoState();
  (session.maps.highlights[Number(pageView.dataset.originalPage)] ??= []).push(record);
  session.hasUnsavedChanges = true;
  renderMarkup(record, pageView);
  return record;
}

/**
 * A press on a page's text in a markup mode: a drag that shows what it covers and makes the
 * markup on release, when the pointer moved more than 5 pixels.
 * @param {PointerEvent} press
 */
function onPress(press) {
  const type = activeType;
  const target = /** @type {HTMLElement} */ (press.target);
  const pageView = /** @type {HTMLElement | null} */ (target.closest?.(".page-view"));
  if (!type || press.button !== 0 || !pageView || !target.closest(".page-view > .textLayer")) return;
  press.preventDefault();
  window.getSelection()?.removeAllRanges();
  // A page reached a moment ago may not have its text spans yet: they are built now.
  const readyAtPress = pageLayersReady(pageView);
  let spans = readyAtPress ? spanBoxes(pageView) : [];
  const spansBuilt = readyAtPress
    ? null
    : ensurePageLayers(pageView).then(() => {
        spans = spanBoxes(pageView);
      });
  const at = (/** @type {PointerEvent} */ event) => {
    const frame = pageView.getBoundingClientRect();
    const zoom = session.currentZoom;
    return { x: (event.clientX - frame.left) / zoom, y: (event.clientY - frame.top) / zoom };
  };
  const start = at(press);
  const moved = (/** @type {PointerEvent} */ event) =>
    Math.hypot(event.clientX - press.clientX, event.clientY - press.clientY) > MARKUP_DRAG_THRESHOLD_PX;
  follow(
    (event) => {
      if (moved(event)) showPreview(pageView, type, coveredText(spans, start, at(event)).rects);
    },
    (event) => {
      window.getSelection()?.removeAllRanges();
      const end = at(event);
      const finish = () => {
        if (activeType === type) finalizeMarkup(pageView, type, start, end, spans);
        else removePreviews();
      };
      if (!moved(event) || activeType !== type) removePreviews();
      else if (spansBuilt) void spansBuilt.then(finish);
      else finish();
    },
  );
}

/**
 * A row of colour swatches.
 * @param {{id: string, label: string, colors: readonly string[], names: string[], current: string,
 *   choose: (color: string) => void}} options
 * @returns {HTMLElement}
 */
function createSwatchPicker({ id, label, colors: offered, names, current, choose }) {
  const picker = document.createElement("div");
  picker.id = id;
  picker.className = "tool-picker markup-picker";
  picker.setAttribute("role", "toolbar");
  picker.setAttribute("aria-label", label);
  picker.hidden = true;
  const buttons = offered.map((color, index) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "color-swatch";
    button.dataset.color = color;
    button.title = names[index];
    button.style.background = color;
    button.setAttribute("aria-pressed", String(color === current));
    button.addEventListener("click", () => {
      for (const other of buttons) other.setAttribute("aria-pressed", String(other === button));
      choose(color);
    });
    return button;
  });
  picker.append(...buttons);
  // Choosing a colour keeps the selection it may apply to.
  picker.addEventListener("pointerdown", (event) => event.stopPropagation());
  return picker;
}

/** @param {string} color a line colour: new strikethroughs and underlines, and the selected one */
function chooseLineColor(color) {
  colors.line = color;
  const view = getSelectedElement();
  if (view?.dataset.kind !== MAP) return;
  const record = recordOf(view);
  if (!record || !isLineType(markupType(record))) return;
  record.color = color;
  session.hasUnsavedChanges = true;
  layoutView(view, record);
}

/** Shows the pickers the active mode and the selection call for. */
function updatePickers() {
  const selected = getSelectedElement();
  const record = selected?.dataset.kind === MAP ? recordOf(selected) : null;
  const lineSelected = Boolean(record && isLineType(markupType(record)));
  const highlightPicker = document.getElementById("highlight-color-picker");
  const linePicker = document.getElementById("line-color-picker");
  if (highlightPicker) highlightPicker.hidden = activeType !== "highlight";
  if (linePicker) linePicker.hidden = !(activeType && isLineType(activeType)) && !lineSelected;
}

registerElementKind({
  map: MAP,
  label: "markup",
  render: renderMarkup,
  layout: layoutMarkup,
  movable: false,
});

/** Wires the markup modes, their pickers and the drag over page text. */
export function initMarkups() {
  document.getElementById("element-tool-panels")?.append(
    createSwatchPicker({
      id: "highlight-color-picker",
      label: "Highlight colour",
      colors: HIGHLIGHT_COLORS,
      names: HIGHLIGHT_NAMES,
      current: colors.highlight,
      choose: (color) => (colors.highlight = color),
    }),
    createSwatchPicker({
      id: "line-color-picker",
      label: "Line colour",
      colors: LINE_COLORS,
      names: LINE_NAMES,
      current: colors.line,
      choose: chooseLineColor,
    }),
  );
  pageContainer().addEventListener("pointerdown", onPress);
  // The drag is the markup's own: no text selection starts on the page's text.
  pageContainer().addEventListener("selectstart", (event) => {
    const target = /** @type {Node} */ (event.target);
    const element = target instanceof Element ? target : target.parentElement;
    if (activeType && element?.closest(".textLayer")) event.preventDefault();
  });
  document.addEventListener("corvexpdf-tool-activated", (event) => {
    activeType = MODE_TYPES[/** @type {CustomEvent} */ (event).detail.tool] ?? null;
    updatePickers();
  });
  document.addEventListener("corvexpdf-modes-reset", () => {
    activeType = null;
    removePreviews();
    for (const id of ["highlight-color-picker", "line-color-picker"]) {
      const picker = document.getElementById(id);
      if (picker) picker.hidden = true;
    }
  });
  document.addEventListener("corvexpdf-selection-changed", updatePickers);
}
