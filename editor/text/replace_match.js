/**
 * Replacing one match of the find bar. The spans that hold the match become edited spans (white,
 * masked, recorded in `whitedOutSpans` with the match's bounds), so their original text is deleted
 * on export, and a text box over them holds their text with the match replaced, in the face, size
 * and colour of the text it replaces. The box is not focused: the find bar keeps the keys.
 *
 * Several replacements in the same spans make one box (see replacement_text.js): when a match lies
 * in spans that an earlier replacement already turned into a box, and that box still holds the
 * text it was given, the box is replaced by one holding both replacements, over the spans of both.
 * A box edited by hand since, or taken away by undo, is left alone; the match then gets a box of
 * its own. A match overlapping text that was already replaced replaces nothing.
 */
import { session } from "../model/session.js";
import { findRecord } from "../model/elements.js";
import { layoutView, viewById } from "../ui/elements/element_views.js";
import { removeElement } from "../ui/elements/element_removal.js";
import { saveUndoState } from "../ui/history.js";
import { loadFontFace } from "../ui/text_display/font_faces.js";
import {
  EDIT_BOX_LIFT_PX,
  addEditTextBox,
  addEditedSpanRecord,
  markSpanEdited,
  measureEditBox,
  rectInPage,
  spanTextStyleNow,
} from "./edit_existing_text.js";
import { combineReplacement } from "./replacement_text.js";
import { textLayerSpans } from "./search_highlights.js";
import { syncEditedTextMasksForPage } from "./text_masks.js";

/**
 * A group of replacements and the box that shows it (null when its text was blank).
 * @typedef {import("./replacement_text.js").ReplacementGroup & {boxId: string | null, text: string}} ShownGroup
 */

/** @type {WeakMap<HTMLElement, ShownGroup[]>} per page view, as long as the view exists */
const groupsByPage = new WeakMap();

/** @typedef {[number, number, number, number]} EdgeRect */

/**
 * @param {EdgeRect[]} rects
 * @returns {EdgeRect} the smallest rectangle holding them all
 */
function unionRect(rects) {
  return [
    Math.min(...rects.map((rect) => rect[0])),
    Math.min(...rects.map((rect) => rect[1])),
    Math.max(...rects.map((rect) => rect[2])),
    Math.max(...rects.map((rect) => rect[3])),
  ];
}

/**
 * The page's groups that are still shown as they were made: their spans still edited, their box
 * still there with the text it was given.
 * @param {HTMLElement} pageView
 * @param {HTMLElement[]} spans the page's text-layer spans
 * @returns {ShownGroup[]}
 */
function liveGroups(pageView, spans) {
  const page = Number(pageView.dataset.originalPage);
  return (groupsByPage.get(pageView) ?? []).filter((group) => {
    const spansEdited = spans.slice(group.first, group.last + 1).some((span) => span.dataset.edited === "true");
    if (!spansEdited) return false;
    if (group.boxId === null) return true;
    return findRecord(session.maps.annotations, page, group.boxId)?.text === group.text;
  });
}

/**
 * Fits a box to its text again once its face is loaded, unless it changed meanwhile.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {import("./edit_existing_text.js").SpanTextStyle} style
 */
function fitWhenFaceLoads(view, record, style) {
  const { text } = record;
  void loadFontFace(style.font.fontFamily, style.font.variant).then(() => {
    if (!view.isConnected || record.text !== text || record.manuallyResized) return;
    Object.assign(record, measureEditBox(text, style.font, record.fontSize));
    layoutView(view, record);
  });
}

/**
 * Replaces one search result.
 * @param {import("./search_matches.js").SearchResult} result
 * @param {string} replacement may be empty: the match is then deleted
 * @param {{snapshot?: boolean}} [options] snapshot: take an undo snapshot first (a batch run that
 *   takes its own passes false)
 * @returns {boolean} whether it replaced: false when the page or its spans are gone, or the match
 *   overlaps text already replaced
 */
export function replaceMatch(result, replacement, { snapshot = true } = {}) {
  const pageView = result?.pageContainer;
  if (!(pageView instanceof HTMLElement) || !pageView.isConnected) return false;
  const { begin, end } = result;
  const spans = textLayerSpans(pageView);
  if (!spans[begin.divIdx] || !spans[end.divIdx] || end.divIdx < begin.divIdx) return false;
  const live = liveGroups(pageView, spans);
  const spanTexts = spans.map((span) => span.textContent ?? "");
  const combined = combineReplacement(spanTexts, live, { begin, end, replacement: String(replacement ?? "") });
  if (!combined) return false;

  if (snapshot) saveUndoState();
  const page = Number(pageView.dataset.originalPage);
  const matched = spans.slice(begin.divIdx, end.divIdx + 1);
  const bounds = unionRect(matched.map((span) => rectInPage(span, pageView)));
  for (const span of matched) {
    markSpanEdited(span);
    addEditedSpanRecord(page, {
      id: span.dataset.spanId ?? "",
      text: span.textContent ?? "",
      rect: bounds,
      textItemId: span.dataset.textItemId,
    });
  }
  syncEditedTextMasksForPage(pageView);
  session.hasUnsavedChanges = true;
  for (const group of combined.joined) {
    const shown = /** @type {ShownGroup} */ (group);
    const view = shown.boxId === null ? null : viewById(shown.boxId);
    if (view) removeElement(view);
  }

  /** @type {ShownGroup} */
  const group = { first: combined.first, last: combined.last, edits: combined.edits, boxId: null, text: combined.text };
  if (combined.text.trim() !== "") {
    const covered = spans.slice(combined.first, combined.last + 1).map((span) => rectInPage(span, pageView));
    const [left, top] = combined.joined.length > 0 ? unionRect(covered) : bounds;
    const style = spanTextStyleNow(spans[combined.first], pageView);
    const { record, view } = addEditTextBox(pageView, {
      text: combined.text,
      left,
      top: top - EDIT_BOX_LIFT_PX,
      style,
    });
    group.boxId = record.id;
    fitWhenFaceLoads(view, record, style);
  }
  const others = (groupsByPage.get(pageView) ?? []).filter((known) => !combined.joined.includes(known));
  groupsByPage.set(pageView, [...others, group]);
  return true;
}
