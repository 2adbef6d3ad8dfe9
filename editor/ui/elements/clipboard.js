/**
 * Copy, paste and duplicate of elements. The clipboard holds a copy of one record with its kind and
 * source page; a paste lands on the page that was right-clicked, else the page filling most of the
 * view, 20 units right and down when that is the source page.
 */
import { isCopyable, pastedRecord } from "../../model/elements.js";
import { structuralCopy } from "../../model/history.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";
import { saveUndoState } from "../history.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { pageOf, recordOf, renderElement } from "./element_views.js";
import { getSelectedElement, selectElement } from "./selection.js";

/** @type {{map: string, record: any, sourcePage: number, automationStepId: string | null} | null} */
let clipboard = null;

/** The time of the last paste: two pastes in one millisecond would otherwise share an id. */
let lastPasteMs = 0;

/** @returns {number} milliseconds since the epoch, later than any earlier paste */
function pasteTime() {
  lastPasteMs = Math.max(Date.now(), lastPasteMs + 1);
  return lastPasteMs;
}

/** @returns {boolean} whether there is something to paste */
export function hasClipboard() {
  return clipboard !== null;
}

/**
 * @param {HTMLElement | null} view
 * @returns {typeof clipboard} a clipboard entry for the view's element, when its kind is copied
 */
function clipOf(view) {
  const map = view?.dataset.kind ?? "";
  if (!view || !isCopyable(map)) return null;
  const record = recordOf(view);
  if (!record) return null;
  return {
    map,
    record: structuralCopy(record),
    sourcePage: pageOf(view),
    automationStepId: record.automationStepId ?? null,
  };
}

/** Copies the selected element. @returns {boolean} whether something was copied */
export function copySelectedElement() {
  const clip = clipOf(getSelectedElement());
  if (clip) clipboard = clip;
  return clip !== null;
}

/**
 * @param {NonNullable<typeof clipboard>} clip
 * @param {HTMLElement} pageView
 * @returns {HTMLElement | null} the new view
 */
function pasteOnto(clip, pageView) {
  const page = Number(pageView.dataset.originalPage);
  saveUndoState();
  const record = pastedRecord(clip, page, { now: pasteTime(), copy: structuralCopy });
  (session.maps[clip.map][page] ??= []).push(record);
  session.hasUnsavedChanges = true;
  const view = renderElement(clip.map, record, pageView);
  if (view) selectElement(view);
  if (clip.automationStepId) {
    document.dispatchEvent(
      new CustomEvent("corvexpdf-workflow-element-added", { detail: { stepId: clip.automationStepId, id: record.id } }),
    );
  }
  return view;
}

/**
 * Pastes the clipboard.
 * @param {HTMLElement | null} [targetPage] the right-clicked page; else the most visible one
 * @returns {HTMLElement | null}
 */
export function pasteElement(targetPage = null) {
  if (!clipboard) return null;
  const pageView = targetPage ?? getMostVisibleEditorPage()?.pageView ?? getPageViews()[0];
  return pageView ? pasteOnto(clipboard, pageView) : null;
}

/** Copy and paste on the same page, the clipboard left as it was. @returns {HTMLElement | null} */
export function duplicateSelectedElement() {
  const view = getSelectedElement();
  const clip = clipOf(view);
  const pageView = /** @type {HTMLElement | null} */ (view?.closest(".page-view") ?? null);
  return clip && pageView ? pasteOnto(clip, pageView) : null;
}
