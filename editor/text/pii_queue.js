/**
 * The sensitive-data queue in the editor: reading the pages' text for the scan, queueing approved
 * matches (the scan's "Redact Selected" and the find bar's Redact buttons), the white preview masks
 * that hide queued text at once, and the text-box texts the export draws in place of the boxes
 * that queued matches cut into.
 */
import { session } from "../model/session.js";
import { getPageViews } from "../ui/dom.js";
import { pageLayersReady } from "../ui/lazy_render.js";
import { piiState } from "./pii_state.js";
import {
  annotationTextOverrides,
  boxEntryKey,
  buildPiiScanTextModel,
  mergeQueued,
  queueEntriesOf,
  textEntryKey,
} from "./pii_scan.js";
import { textLayerSpans } from "./search_highlights.js";
import { syncEditedTextMasksForPage } from "./text_masks.js";

/** @typedef {import("./pii_scan.js").PiiScanResult} PiiScanResult */
/** @typedef {import("./pii_scan.js").PiiScanPage} PiiScanPage */
/** @typedef {import("./pii_scan.js").PiiTextModel} PiiTextModel */

/**
 * @param {HTMLElement} view
 * @returns {boolean} whether the page shows a page of the document (not an inserted blank page)
 */
export function isDocumentPage(view) {
  const originalPage = Number(view.dataset.originalPage);
  const pageCount = /** @type {any} */ (session.currentPdf)?.numPages ?? 0;
  return view.dataset.isBlank !== "true" && originalPage >= 1 && originalPage <= pageCount;
}

/**
 * The pages with a text layer, in original page order, as the scan reads them: every span with
 * its text as built (edited and masked spans too), and the page's text boxes.
 * @returns {PiiScanPage[]}
 */
export function readPiiScanPages() {
  const edited = (/** @type {number} */ page) =>
    new Set((session.maps.whitedOutSpans[page] ?? []).map((/** @type {{id: string}} */ record) => record.id));
  return getPageViews()
    .filter((view) => isDocumentPage(view) && pageLayersReady(view))
    .sort((a, b) => Number(a.dataset.originalPage) - Number(b.dataset.originalPage))
    .map((view) => {
      const pageNum = Number(view.dataset.originalPage);
      const editedIds = edited(pageNum);
      const spans = textLayerSpans(view).map((span) => ({
        spanId: span.dataset.spanId ?? "",
        text: span.textContent ?? "",
        textItemId: Number(span.dataset.textItemId),
        edited: span.dataset.edited === "true" || editedIds.has(span.dataset.spanId ?? ""),
      }));
      const annotationItems = (session.maps.annotations[pageNum] ?? []).map(
        (/** @type {{id: string, text?: string}} */ record) => ({ annotationId: record.id, text: record.text ?? "" }),
      );
      return { pageNum, pageContainer: view, spans, annotationItems };
    });
}

/** @returns {PiiTextModel} the text model of the pages on screen */
export function readPiiScanTextModel() {
  const model = buildPiiScanTextModel(readPiiScanPages());
  console.log(
    "[PII] text model",
    model.pages.map((page) => ({ page: page.pageNum, preview: page.pageText.slice(0, 80) })),
  );
  return model;
}

/**
 * Offsets into a span's text as a DOM range, whatever pieces (search highlights) its text is in.
 * @param {HTMLElement} span
 * @param {number} start
 * @param {number} end
 * @returns {Range | null}
 */
function rangeInSpan(span, start, end) {
  const walker = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let position = 0;
  let started = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (!started && start <= position + length) {
      range.setStart(node, Math.max(0, start - position));
      started = true;
    }
    if (started && end <= position + length) {
      range.setEnd(node, Math.max(0, end - position));
      return range;
    }
    position += length;
  }
  return null;
}

/**
 * The screen rectangles of the matched part of one span, relative to the page; the whole span's
 * rectangle when the text gives none.
 * @param {HTMLElement} span
 * @param {number} start
 * @param {number} end
 * @param {DOMRect} pageBox
 * @returns {number[][]} [left, top, right, bottom] each
 */
function maskRectsOfSpan(span, start, end, pageBox) {
  const range = end > start ? rangeInSpan(span, start, end) : null;
  let boxes = range ? [...range.getClientRects()].filter((box) => box.width > 0 && box.height > 0) : [];
  if (boxes.length === 0) boxes = [span.getBoundingClientRect()];
  return boxes.map((box) => [
    box.left - pageBox.left,
    box.top - pageBox.top,
    box.right - pageBox.left,
    box.bottom - pageBox.top,
  ]);
}

/** @param {number[]} rect @returns {string} */
const maskKey = (rect) => rect.map((value) => String(Math.round(value * 100) / 100)).join("|");

/**
 * Masks the matched text of page-text results at once: their spans are flagged masked (they no
 * longer take part in the find bar's search) and white rectangles cover the matched text.
 * @param {PiiScanResult[]} results
 */
export function applyPiiPreviewMasks(results) {
  /** @type {Set<HTMLElement>} */
  const touched = new Set();
  for (const result of results) {
    const view = result.pageContainer;
    if (result.sourceType !== "pdf-text" || !result.begin || !result.end || !view?.isConnected) continue;
    const spans = textLayerSpans(view);
    const pageBox = view.getBoundingClientRect();
    const masks = (piiState.piiMaskRects[result.pageNum] ??= []);
    for (let divIdx = result.begin.divIdx; divIdx <= result.end.divIdx && divIdx < spans.length; divIdx += 1) {
      const span = spans[divIdx];
      span.dataset.piiMasked = "true";
      const length = span.textContent?.length ?? 0;
      const start = divIdx === result.begin.divIdx ? result.begin.offset : 0;
      const end = divIdx === result.end.divIdx ? Math.min(result.end.offset, length) : length;
      for (const rect of maskRectsOfSpan(span, start, end, pageBox)) {
        const key = maskKey(rect);
        if (masks.some((mask) => mask.key === key)) continue;
        masks.push({ id: span.dataset.spanId ?? "", rect, key, zoom: session.currentZoom });
      }
    }
    touched.add(view);
  }
  for (const view of touched) syncEditedTextMasksForPage(view);
}

/**
 * Queues the approved results for removal on export and masks the page-text ones.
 * @param {PiiScanResult[]} results
 * @returns {number} how many entries were added to the queues
 */
export function queuePiiRedactions(results) {
  const { text, boxes } = queueEntriesOf(results);
  piiState.pendingPiiRedactions = mergeQueued(piiState.pendingPiiRedactions, text, textEntryKey);
  piiState.pendingPiiAnnotationRedactions = mergeQueued(piiState.pendingPiiAnnotationRedactions, boxes, boxEntryKey);
  applyPiiPreviewMasks(results.filter((result) => result.approved && result.sourceType === "pdf-text"));
  if (text.length + boxes.length > 0) session.hasUnsavedChanges = true;
  return text.length + boxes.length;
}

/**
 * The texts the export draws for the text boxes that queued matches cut into.
 * @param {Record<number, {id: string, text?: string}[]>} annotationsMap text boxes by page
 * @returns {Record<string, string>} new text by text box id
 */
export function buildPendingPiiAnnotationTextOverrides(annotationsMap) {
  return annotationTextOverrides(piiState.pendingPiiAnnotationRedactions, annotationsMap);
}
