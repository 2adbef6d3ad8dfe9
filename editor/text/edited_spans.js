/**
 * Edited spans become deletion requests at export. Every edited span asks for its text to be
 * deleted from the page content; the request names the exact text item the user clicked (`target`),
 * and, for when the item cannot be found, which occurrence of the text in the document it is.
 *
 * Occurrences are counted in the document text of the pages on screen, in original page order: the
 * trimmed texts of the spans, joined without separators. The span's text is searched from the start
 * without overlaps, case-insensitively; its occurrence is the hit that starts where the span starts.
 */
import { session } from "../model/session.js";
import { generateId } from "../model/ids.js";
import { getPageViews } from "../ui/dom.js";
import { piiState } from "./pii_state.js";
import { foldCase } from "./search_matches.js";

/**
 * @typedef {{spanId: string, text: string, textItemId?: number | string, edited: boolean}} SpanEntry
 * @typedef {{originalPage: number, spans: SpanEntry[]}} SpanPage
 * @typedef {object} EditedSpanRequest
 * @property {string} spanId
 * @property {string} text the span's text, trimmed
 * @property {number} pageNum original page number
 * @property {number} occurrence 1-based
 * @property {number} totalOccurrences
 * @property {string} replacement always empty: the text is deleted
 * @property {{page: number, itemIndex: number}} [target] the text item the span shows
 */

/**
 * @param {string} text
 * @param {string} needle not empty
 * @returns {number[]} the starts of the needle in the text, each hit skipping the ones it overlaps
 */
export function nonOverlappingHits(text, needle) {
  const starts = [];
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) starts.push(at);
  return starts;
}

/**
 * Turns the edited spans of the pages on screen into deletion requests, in document order.
 * @param {SpanPage[]} pages the pages on screen (any order; pages not on screen are absent)
 * @returns {EditedSpanRequest[]}
 */
export function processEditedSpans(pages) {
  let documentText = "";
  /** @type {{span: SpanEntry, text: string, start: number, page: number}[]} */
  const candidates = [];
  for (const { originalPage, spans } of [...pages].sort((a, b) => a.originalPage - b.originalPage)) {
    for (const span of spans) {
      const text = String(span.text ?? "").trim();
      if (text === "") continue;
      const start = documentText.length;
      documentText += text;
      if (span.edited) candidates.push({ span, text, start, page: originalPage });
    }
  }
  const foldedText = foldCase(documentText);
  return candidates.map(({ span, text, start, page }) => {
    const hits = nonOverlappingHits(foldedText, foldCase(text));
    let occurrence = hits.indexOf(start) + 1;
    if (occurrence === 0) {
      console.warn(`JS: No exact match found for span ${span.spanId} at index ${start}. Using first occurrence.`);
      occurrence = 1;
    }
    /** @type {EditedSpanRequest} */
    const request = {
      spanId: span.spanId,
      text,
      pageNum: page,
      occurrence,
      totalOccurrences: hits.length,
      replacement: "",
    };
    const itemIndex = Number(span.textItemId);
    if (span.textItemId !== undefined && span.textItemId !== "" && Number.isInteger(itemIndex) && itemIndex >= 0) {
      request.target = { page, itemIndex };
    }
    return request;
  });
}

/**
 * The spans of a text layer: those that carry a span id, or all its spans when none does.
 * @param {Element | null} textLayer
 * @returns {HTMLElement[]}
 */
export function getTextLayerSpans(textLayer) {
  if (!textLayer) return [];
  const tagged = textLayer.querySelectorAll("span[data-span-id]");
  return /** @type {HTMLElement[]} */ ([...(tagged.length > 0 ? tagged : textLayer.querySelectorAll("span"))]);
}

/**
 * @param {HTMLElement} view a page view
 * @returns {SpanPage} its spans as processEditedSpans reads them; a span without an id gets one
 */
function spanPageOf(view) {
  const originalPage = Number(view.dataset.originalPage);
  const recorded = new Set((session.maps.whitedOutSpans?.[originalPage] ?? []).map((record) => record.id));
  const spans = getTextLayerSpans(view.querySelector(":scope > .textLayer")).map((span) => {
    span.dataset.spanId ||= generateId();
    return {
      spanId: span.dataset.spanId,
      text: span.textContent ?? "",
      textItemId: span.dataset.textItemId,
      edited: span.dataset.edited === "true" || recorded.has(span.dataset.spanId),
    };
  });
  return { originalPage, spans };
}

/**
 * The deletion requests of every edited span on the pages on screen whose text layer is built.
 * @returns {EditedSpanRequest[]}
 */
export function editedSpanRequests() {
  return processEditedSpans(getPageViews().map(spanPageOf));
}

/**
 * @param {Record<number, unknown[]> | undefined} map
 * @returns {boolean} whether any page of the map holds a record
 */
function anyRecord(map) {
  return Object.values(map ?? {}).some((records) => Array.isArray(records) && records.length > 0);
}

/**
 * Whether the export has the document's own text to change: an edited span or a queued
 * sensitive-data redaction (of page text or of a text box).
 * @returns {boolean}
 */
export function hasPendingTextEdits() {
  return (
    anyRecord(session.maps.whitedOutSpans) ||
    piiState.pendingPiiRedactions.length > 0 ||
    piiState.pendingPiiAnnotationRedactions.length > 0 ||
    document.querySelector(".page-view > .textLayer span[data-edited='true']") !== null
  );
}

/**
 * Whether the export will remove content: a redaction box, a queued sensitive-data redaction, or an
 * edited span anywhere. What reads the output (conversions) must then read the exported bytes.
 * @returns {boolean}
 */
export function hasPendingRedactions() {
  return anyRecord(session.maps.blackBoxes) || hasPendingTextEdits();
}
