/**
 * Editing the document's own text. In the edit-text mode a click on a span of a page's text layer
 * makes it an edited span: it is painted white and masked, its record in `whitedOutSpans` asks the
 * export to delete its text from the page content, and a text box holding the same text, in a
 * look-alike face at the same size and colour, opens at its place to be edited. A second click on
 * an edited span only puts its record back when an undo took it away.
 *
 * The text box and the record are independent: a box emptied or deleted leaves the span edited, so
 * its original text is still deleted on export.
 */
import { generateId } from "../model/ids.js";
import { CSS_UNITS } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { MIN_TEXT_BOX_WIDTH_PX, TEXT_BOX_LINE_HEIGHT, displayedFontPx } from "../model/text_boxes.js";
import { pageContainer } from "../ui/dom.js";
import { selectElement } from "../ui/elements/selection.js";
import { renderAnnotation } from "../ui/elements/text_box.js";
import { saveUndoState } from "../ui/history.js";
import { getActiveTool } from "../ui/modes.js";
import { measureTextMetrics } from "../ui/text_display/font_faces.js";
import {
  chooseExistingTextFont,
  resolveExistingTextEditFont,
  resolvePdfjsFontMetadata,
  splitFontFamilies,
} from "./edit_font.js";
import { resolveEditedTextSourceColor } from "./span_color.js";
import { initEditedTextMasks, syncEditedTextMasksForPage } from "./text_masks.js";

/** An edit box opens this many page pixels above the text it replaces, so its first line sits on it. */
export const EDIT_BOX_LIFT_PX = 3;

/** @typedef {[number, number, number, number]} EdgeRect [left, top, right, bottom] */

/**
 * @param {Element} element
 * @param {HTMLElement} pageView
 * @returns {EdgeRect} the element's box relative to the page, in page pixels at the current zoom
 */
export function rectInPage(element, pageView) {
  const page = pageView.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  return [box.left - page.left, box.top - page.top, box.right - page.left, box.bottom - page.top];
}

/**
 * @param {HTMLElement} span a text-layer span
 * @returns {number} the size of its text in points: its displayed size over its layer's scale factor
 */
export function spanFontSize(span) {
  const layer = span.closest(".textLayer") ?? span;
  const factor = Number.parseFloat(getComputedStyle(layer).getPropertyValue("--total-scale-factor"));
  const size = Number.parseFloat(getComputedStyle(span).fontSize);
  return size / (Number.isFinite(factor) && factor > 0 ? factor : CSS_UNITS);
}

/**
 * Paints a span white and flags it edited.
 * @param {HTMLElement} span
 */
export function markSpanEdited(span) {
  span.dataset.edited = "true";
  span.style.opacity = "1";
}

/**
 * Adds a span's edited-span record under its page unless one is there already.
 * @param {number} page original page number
 * @param {{id: string, text: string, rect: EdgeRect, textItemId?: string}} record textItemId: the
 *   span's text item, which gives a rebuilt text layer's span the record's id back
 * @returns {boolean} whether it was added
 */
export function addEditedSpanRecord(page, record) {
  const records = (session.maps.whitedOutSpans[page] ??= []);
  if (records.some((existing) => existing.id === record.id)) return false;
  // The zoom the rectangle was taken at lets the masks follow later zoom changes.
  records.push({ ...record, zoom: session.currentZoom });
  return true;
}

/**
 * @param {{width: number, height: number}} measured the text's metrics at the box's size, base units
 * @param {number} fontSize points
 * @returns {{width: number, height: number}} the edit box's size in base units: at least 50 wide
 *   and one font size high
 */
export function editBoxSize(measured, fontSize) {
  return {
    width: Math.max(measured.width, MIN_TEXT_BOX_WIDTH_PX),
    height: Math.max(measured.height, fontSize * CSS_UNITS),
  };
}

/**
 * @param {string} text
 * @param {import("./edit_font.js").EditFont} font
 * @param {number} fontSize points
 * @returns {{width: number, height: number}} base units
 */
export function measureEditBox(text, font, fontSize) {
  const px = displayedFontPx(fontSize, 1);
  return editBoxSize(measureTextMetrics(text, font.fontFamily, px, font.fontWeight, font.fontStyle), fontSize);
}

/** @typedef {{font: import("./edit_font.js").EditFont, color: string, fontSize: number}} SpanTextStyle */

/**
 * @param {HTMLElement} span
 * @returns {[string[], import("../model/font_table.js").FontRecord | null]} what decides its face:
 *   its displayed families and its font's record in the session font table
 */
function fontSourcesOf(span) {
  return [splitFontFamilies(getComputedStyle(span).fontFamily), resolvePdfjsFontMetadata(span.dataset.fontId)];
}

/**
 * The face, size and colour of the text under a span, the face loaded (Helvetica when it cannot be).
 * @param {HTMLElement} span
 * @param {HTMLElement} pageView
 * @returns {Promise<SpanTextStyle>}
 */
export async function spanTextStyle(span, pageView) {
  const font = await resolveExistingTextEditFont(...fontSourcesOf(span));
  return { font, color: resolveEditedTextSourceColor(span, pageView).color, fontSize: spanFontSize(span) };
}

/**
 * The same as spanTextStyle without waiting for the face to load.
 * @param {HTMLElement} span
 * @param {HTMLElement} pageView
 * @returns {SpanTextStyle}
 */
export function spanTextStyleNow(span, pageView) {
  const font = chooseExistingTextFont(...fontSourcesOf(span));
  return { font, color: resolveEditedTextSourceColor(span, pageView).color, fontSize: spanFontSize(span) };
}

/**
 * Adds a text box over page text that is being replaced.
 * @param {HTMLElement} pageView
 * @param {{text: string, left: number, top: number, style: SpanTextStyle}} box
 *   left and top: where the box goes, page pixels at the current zoom
 * @returns {{record: any, view: HTMLElement}}
 */
export function addEditTextBox(pageView, { text, left, top, style }) {
  const { font, color, fontSize } = style;
  const zoom = session.currentZoom;
  const record = {
    id: generateId(),
    x: left / zoom,
    y: top / zoom,
    ...measureEditBox(text, font, fontSize),
    text,
    fontSize,
    color,
    fontFamily: font.fontFamily,
    fontWeight: font.fontWeight,
    fontStyle: font.fontStyle,
    textDecoration: "none",
    rotation: 0,
    manuallyResized: false,
    lineHeight: TEXT_BOX_LINE_HEIGHT,
  };
  (session.maps.annotations[Number(pageView.dataset.originalPage)] ??= []).push(record);
  session.hasUnsavedChanges = true;
  return { record, view: renderAnnotation(record, pageView) };
}

/**
 * Selects a box and puts the caret at the end of its text.
 * @param {HTMLElement} view
 */
function startEditing(view) {
  const field = /** @type {HTMLTextAreaElement | null} */ (view.querySelector(":scope > textarea"));
  if (!field) return;
  selectElement(view);
  view.classList.add("editing");
  field.readOnly = false;
  field.focus({ preventScroll: true });
  field.setSelectionRange(field.value.length, field.value.length);
}

/**
 * The first click on a span: snapshot, white span, record and masks at once; the box once its face
 * is loaded.
 * @param {HTMLElement} span
 * @param {HTMLElement} pageView
 * @returns {Promise<any | null>} the new box's record
 */
async function editSpan(span, pageView) {
  const page = Number(pageView.dataset.originalPage);
  const rect = rectInPage(span, pageView);
  const text = span.textContent ?? "";
  saveUndoState();
  markSpanEdited(span);
  session.hasUnsavedChanges = true;
  addEditedSpanRecord(page, { id: span.dataset.spanId ?? "", text, rect, textItemId: span.dataset.textItemId });
  syncEditedTextMasksForPage(pageView);
  const style = await spanTextStyle(span, pageView);
  // Undone, or the document changed, while the face loaded: no box.
  if (!pageView.isConnected || span.dataset.edited !== "true") return null;
  const { record, view } = addEditTextBox(pageView, { text, left: rect[0], top: rect[1] - EDIT_BOX_LIFT_PX, style });
  startEditing(view);
  return record;
}

/**
 * A click on a span already edited puts its record back when it is missing; no box, no snapshot.
 * @param {HTMLElement} span
 * @param {HTMLElement} pageView
 */
function reclaimEditedSpan(span, pageView) {
  const page = Number(pageView.dataset.originalPage);
  const added = addEditedSpanRecord(page, {
    id: span.dataset.spanId ?? "",
    text: span.textContent ?? "",
    rect: rectInPage(span, pageView),
    textItemId: span.dataset.textItemId,
  });
  if (added) session.hasUnsavedChanges = true;
  syncEditedTextMasksForPage(pageView);
}

/** @param {MouseEvent} event */
function onClick(event) {
  if (getActiveTool() !== "edit-text-mode" || event.button !== 0) return;
  const target = /** @type {HTMLElement} */ (event.target);
  const span = /** @type {HTMLElement | null} */ (target.closest?.(".page-view > .textLayer span[data-span-id]"));
  const pageView = /** @type {HTMLElement | null} */ (span?.closest(".page-view") ?? null);
  if (!span || !pageView || !session.currentPdf) return;
  event.preventDefault();
  if (span.dataset.edited === "true") {
    reclaimEditedSpan(span, pageView);
    return;
  }
  editSpan(span, pageView).catch((/** @type {unknown} */ error) => console.error("[Edit text]", error));
}

/** Wires clicks on the pages' text in the edit-text mode, and the masks. */
export function initEditExistingText() {
  pageContainer().addEventListener("click", onClick);
  initEditedTextMasks();
}
