/**
 * The sensitive-data scan over a text model of the pages, without the DOM.
 *
 * The model joins each page's text-layer spans with a one-space separator where two words would
 * otherwise run together (no separator after or before whitespace, a hyphen, an at sign, a full
 * stop or a slash, so that "jane@" + "example.com" stays one address). Page texts follow each other
 * without anything between them in the document text, where a match's occurrence number is counted.
 *
 * Edited and masked spans keep their text in the model, so positions and occurrence counts stay
 * those of the document's own text; a match touching an edited span is not reported.
 */
import { patternsOf } from "./pii_patterns.js";
import { findSpansForMatch, foldCase, matchStarts, spanEnds } from "./search_matches.js";

/** @typedef {import("./pii_patterns.js").PiiCategory} PiiCategory */
/** @typedef {import("./search_matches.js").SpanPosition} SpanPosition */
/** @typedef {import("./pii_state.js").QueuedTextRedaction} QueuedTextRedaction */
/** @typedef {import("./pii_state.js").QueuedBoxRedaction} QueuedBoxRedaction */

/**
 * @typedef {object} PiiScanSpan a text-layer span as read from the page
 * @property {string} spanId
 * @property {string} text
 * @property {number} textItemId the page's text item the span shows
 * @property {boolean} edited
 */
/**
 * @typedef {object} PiiScanPage
 * @property {number} pageNum original page number
 * @property {any} [pageContainer] the page's view
 * @property {PiiScanSpan[]} spans in text-layer order
 * @property {{annotationId: string, text: string}[]} annotationItems the page's text boxes
 */
/**
 * @typedef {PiiScanSpan & {divIdx: number, separatorAfter: string}} PiiTextItem
 */
/**
 * @typedef {object} PiiPageModel
 * @property {number} pageNum
 * @property {any} pageContainer
 * @property {PiiTextItem[]} textItems
 * @property {{annotationId: string, text: string}[]} annotationItems text boxes with non-blank text
 * @property {string} pageText
 * @property {number} globalStartIndex where the page text starts in the document text
 */
/** @typedef {{pages: PiiPageModel[], documentText: string}} PiiTextModel */
/**
 * @typedef {object} PiiScanResult
 * @property {string} id
 * @property {"pdf-text" | "annotation"} sourceType
 * @property {string} categoryId
 * @property {string} categoryLabel
 * @property {string} matchedText
 * @property {number} pageNum original page number
 * @property {any} pageContainer
 * @property {SpanPosition} [begin]
 * @property {SpanPosition} [end]
 * @property {number} globalStartIndex
 * @property {number} [occurrence] 1-based, in the document text
 * @property {{page: number, itemIndex: number}} [target] the one text item holding the match
 * @property {string} [annotationId]
 * @property {number} [annotationStartIndex]
 * @property {number} [annotationLength]
 * @property {string} replacement
 * @property {boolean} approved
 */

const JOINING_CHARACTERS = /[\s\-@./]/;

/**
 * @param {string} before the text of one span
 * @param {string} after the text of the next
 * @returns {string} what goes between them in the page text
 */
export function separatorBetween(before, after) {
  if (before === "" || after === "") return "";
  return JOINING_CHARACTERS.test(before.at(-1) ?? "") || JOINING_CHARACTERS.test(after[0]) ? "" : " ";
}

/**
 * The text model of the pages, in the order given (original page order).
 * @param {PiiScanPage[]} pages
 * @returns {PiiTextModel}
 */
export function buildPiiScanTextModel(pages) {
  let documentText = "";
  const models = pages.map(({ pageNum, pageContainer = null, spans, annotationItems }) => {
    // Empty spans (line ends) stand between nothing: the separator joins the texts around them.
    const textItems = spans.map((span, divIdx) => {
      const next = span.text === "" ? undefined : spans.slice(divIdx + 1).find((other) => other.text !== "");
      return { ...span, divIdx, separatorAfter: next ? separatorBetween(span.text, next.text) : "" };
    });
    const pageText = textItems.map((item) => item.text + item.separatorAfter).join("");
    const globalStartIndex = documentText.length;
    documentText += pageText;
    const boxes = annotationItems.filter((item) => typeof item.text === "string" && item.text.trim() !== "");
    return { pageNum, pageContainer, textItems, annotationItems: boxes, pageText, globalStartIndex };
  });
  return { pages: models, documentText };
}

/**
 * Every sensitive text one pattern finds in a text: the whole match, or the pattern's group placed
 * at its last occurrence inside the match. Blank texts and those the category refuses are left out.
 * @param {string} text
 * @param {import("./pii_patterns.js").PiiPattern} pattern
 * @param {PiiCategory} category
 * @returns {{start: number, text: string}[]}
 */
export function sensitiveTextsIn(text, pattern, category) {
  const found = [];
  // matchAll works on a copy of the expression, so the shared patterns keep no position.
  for (const match of text.matchAll(pattern.regex)) {
    if (match[0] === "") continue;
    const sensitive = pattern.group === undefined ? match[0] : match[pattern.group];
    if (sensitive === undefined || sensitive.trim() === "") continue;
    if (category.validate && !category.validate(sensitive)) continue;
    const start = (match.index ?? 0) + match[0].lastIndexOf(sensitive);
    found.push({ start, text: sensitive });
  }
  return found;
}

/**
 * The text item that alone holds a match, when its text holds the matched text exactly once:
 * the rewrite then deletes exactly there instead of counting occurrences.
 * @param {PiiPageModel} page
 * @param {SpanPosition} begin
 * @param {SpanPosition} end
 * @param {string} matchedText
 * @returns {{page: number, itemIndex: number} | undefined}
 */
function soleItemTarget(page, begin, end, matchedText) {
  if (begin.divIdx !== end.divIdx) return undefined;
  const item = page.textItems[begin.divIdx];
  if (end.offset > item.text.length || !Number.isInteger(item.textItemId)) return undefined;
  const copies = matchStarts(foldCase(item.text), foldCase(matchedText)).length;
  return copies === 1 ? { page: page.pageNum, itemIndex: item.textItemId } : undefined;
}

let resultCounter = 0;
/** @param {string} categoryId @returns {string} */
const nextResultId = (categoryId) => `pii-${categoryId}-${(resultCounter += 1)}`;

/**
 * @param {PiiPageModel} page
 * @param {string} categoryId
 * @param {PiiCategory} category
 * @returns {PiiScanResult[]} the category's matches in the page's own text
 */
function pageTextMatches(page, categoryId, category) {
  const ends = spanEnds(page.textItems.map((item) => item.text + item.separatorAfter));
  /** @type {PiiScanResult[]} */
  const results = [];
  for (const pattern of patternsOf(category)) {
    for (const { start, text } of sensitiveTextsIn(page.pageText, pattern, category)) {
      const spans = findSpansForMatch(ends, start, start + text.length);
      if (!spans) continue;
      const touched = page.textItems.slice(spans.begin.divIdx, spans.end.divIdx + 1);
      if (touched.some((item) => item.edited)) continue;
      const result = {
        id: nextResultId(categoryId),
        sourceType: /** @type {const} */ ("pdf-text"),
        categoryId,
        categoryLabel: category.label,
        matchedText: text,
        pageNum: page.pageNum,
        pageContainer: page.pageContainer,
        begin: spans.begin,
        end: spans.end,
        globalStartIndex: page.globalStartIndex + start,
        replacement: "",
        approved: true,
      };
      const target = soleItemTarget(page, spans.begin, spans.end, text);
      results.push(target ? { ...result, target } : result);
    }
  }
  return results;
}

/**
 * @param {PiiPageModel} page
 * @param {string} categoryId
 * @param {PiiCategory} category
 * @returns {PiiScanResult[]} the category's matches in the page's text boxes
 */
function textBoxMatches(page, categoryId, category) {
  /** @type {PiiScanResult[]} */
  const results = [];
  for (const { annotationId, text: boxText } of page.annotationItems) {
    for (const pattern of patternsOf(category)) {
      for (const { start, text } of sensitiveTextsIn(boxText, pattern, category)) {
        results.push({
          id: nextResultId(categoryId),
          sourceType: "annotation",
          categoryId,
          categoryLabel: category.label,
          matchedText: text,
          pageNum: page.pageNum,
          pageContainer: page.pageContainer,
          annotationId,
          annotationStartIndex: start,
          annotationLength: text.length,
          // After every page-text result.
          globalStartIndex: Number.MAX_SAFE_INTEGER - (page.pageNum * 100000 + start),
          replacement: "",
          approved: true,
        });
      }
    }
  }
  return results;
}

/**
 * Every match of a category in the model: page text first, then the text boxes, page by page.
 * @param {PiiTextModel} model
 * @param {string} categoryId
 * @param {PiiCategory} category
 * @returns {PiiScanResult[]}
 */
export function findPiiMatchesForCategory(model, categoryId, category) {
  return model.pages.flatMap((page) => [
    ...pageTextMatches(page, categoryId, category),
    ...textBoxMatches(page, categoryId, category),
  ]);
}

/**
 * Numbers each page-text result's occurrence: how many copies of its text (ignoring case, counted
 * without overlap from the start of the document text) start at or before it. Every literal copy
 * counts, also those no pattern matched, as the rewrite counts them.
 * @param {PiiScanResult[]} results changed in place
 * @param {string} documentText
 * @returns {PiiScanResult[]} the same results
 */
export function assignPiiDocumentOccurrences(results, documentText) {
  const folded = foldCase(documentText);
  /** @type {Map<string, number[]>} */
  const startsByText = new Map();
  for (const result of results) {
    if (result.sourceType !== "pdf-text") continue;
    const needle = foldCase(result.matchedText);
    let starts = startsByText.get(needle);
    if (!starts) {
      starts = [];
      for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + needle.length)) {
        starts.push(at);
      }
      startsByText.set(needle, starts);
    }
    result.occurrence = starts.filter((start) => start <= result.globalStartIndex).length;
  }
  return results;
}

/** @param {PiiScanResult} result @returns {string} what makes two results the same match */
function resultKey(result) {
  const text = foldCase(result.matchedText);
  return result.sourceType === "annotation"
    ? `box|${result.annotationId}|${result.annotationStartIndex}|${text}`
    : `page|${result.pageNum}|${result.globalStartIndex}|${text}`;
}

/**
 * Drops the matches found twice (by two categories, or two patterns of one); the first one wins.
 * @param {PiiScanResult[]} results
 * @returns {PiiScanResult[]}
 */
export function dedupePiiResults(results) {
  const seen = new Set();
  return results.filter((result) => {
    const key = resultKey(result);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * Leaves out the results already waiting in the queues: page text by occurrence and text, text
 * boxes by box, start and text.
 * @param {PiiScanResult[]} results
 * @param {{pendingPiiRedactions: QueuedTextRedaction[], pendingPiiAnnotationRedactions: QueuedBoxRedaction[]}} queues
 * @returns {PiiScanResult[]}
 */
export function withoutQueuedPiiRedactions(results, queues) {
  const queuedText = new Set(queues.pendingPiiRedactions.map((entry) => `${entry.occurrence}|${foldCase(entry.text)}`));
  const queuedBoxes = new Set(
    queues.pendingPiiAnnotationRedactions.map(
      (entry) => `${entry.annotationId}|${entry.startIndex}|${foldCase(entry.text)}`,
    ),
  );
  return results.filter((result) =>
    result.sourceType === "annotation"
      ? !queuedBoxes.has(`${result.annotationId}|${result.annotationStartIndex}|${foldCase(result.matchedText)}`)
      : !queuedText.has(`${result.occurrence}|${foldCase(result.matchedText)}`),
  );
}

/**
 * The queue entries of the approved results. A page-text result without an occurrence takes its
 * place among the results of the same text; one without a positive occurrence is left out.
 * @param {PiiScanResult[]} results
 * @returns {{text: QueuedTextRedaction[], boxes: QueuedBoxRedaction[]}}
 */
export function queueEntriesOf(results) {
  const approved = results.filter((result) => result.approved);
  const pageResults = approved.filter((result) => result.sourceType === "pdf-text");
  const positionAmongSame = (/** @type {PiiScanResult} */ result) =>
    results
      .filter(
        (other) => other.sourceType === "pdf-text" && foldCase(other.matchedText) === foldCase(result.matchedText),
      )
      .sort((a, b) => a.globalStartIndex - b.globalStartIndex)
      .indexOf(result) + 1;
  /** @type {QueuedTextRedaction[]} */
  const text = [];
  for (const result of pageResults) {
    const occurrence = result.occurrence ?? positionAmongSame(result);
    if (!(occurrence > 0)) continue;
    text.push({
      id: result.id,
      text: result.matchedText,
      pageNum: result.pageNum,
      occurrence,
      replacement: result.replacement,
      categoryId: result.categoryId,
      categoryLabel: result.categoryLabel,
      ...(result.target ? { target: result.target } : {}),
    });
  }
  const boxes = approved
    .filter((result) => result.sourceType === "annotation")
    .map((result) => ({
      id: result.id,
      annotationId: String(result.annotationId),
      pageNum: result.pageNum,
      startIndex: Number(result.annotationStartIndex),
      length: Number(result.annotationLength),
      text: result.matchedText,
      replacement: result.replacement,
      categoryId: result.categoryId,
      categoryLabel: result.categoryLabel,
    }));
  return { text, boxes };
}

/**
 * Adds entries to a queue; an entry replaces an older one with the same key.
 * @template T
 * @param {T[]} queue
 * @param {T[]} entries
 * @param {(entry: T) => string} keyOf
 * @returns {T[]} the new queue
 */
export function mergeQueued(queue, entries, keyOf) {
  const replaced = new Set(entries.map(keyOf));
  return [...queue.filter((entry) => !replaced.has(keyOf(entry))), ...entries];
}

/** @param {QueuedTextRedaction} entry @returns {string} */
export const textEntryKey = (entry) => `${entry.pageNum}|${entry.occurrence}|${foldCase(entry.text)}`;
/** @param {QueuedBoxRedaction} entry @returns {string} */
export const boxEntryKey = (entry) =>
  `${entry.annotationId}|${entry.startIndex}|${entry.length}|${foldCase(entry.text)}`;

/**
 * The texts the export draws in place of the text boxes that hold queued matches: each box's
 * matches are cut out from the last to the first, so earlier positions stay right.
 * @param {QueuedBoxRedaction[]} queue
 * @param {Record<number, {id: string, text?: string}[]>} annotationsMap text boxes by page
 * @returns {Record<string, string>} new text by text box id
 */
export function annotationTextOverrides(queue, annotationsMap) {
  /** @type {Map<string, QueuedBoxRedaction[]>} */
  const byBox = new Map();
  for (const entry of queue) {
    if (!byBox.has(entry.annotationId)) byBox.set(entry.annotationId, []);
    byBox.get(entry.annotationId)?.push(entry);
  }
  const boxes = new Map(
    Object.values(annotationsMap)
      .flat()
      .map((record) => [record.id, record]),
  );
  /** @type {Record<string, string>} */
  const overrides = {};
  for (const [annotationId, entries] of byBox) {
    const text = boxes.get(annotationId)?.text;
    if (typeof text !== "string") continue;
    overrides[annotationId] = [...entries]
      .sort((a, b) => b.startIndex - a.startIndex)
      .reduce(
        (current, entry) =>
          current.slice(0, entry.startIndex) +
          (entry.replacement ?? "") +
          current.slice(entry.startIndex + entry.length),
        text,
      );
  }
  return overrides;
}
