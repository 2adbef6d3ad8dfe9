/**
 * Finding a query in the pages' own text, without the DOM: each page is the list of its text-layer
 * spans' texts, joined without separators. Every occurrence is a match, overlapping ones included,
 * and each match is mapped back to the spans it starts and ends in, as {divIdx, offset} positions
 * that the highlights, and replacing or redacting a match, work from.
 *
 * A span whose text is no longer the document's (edited, or masked for redaction) takes part with
 * an empty text, so the span indexes of the others stay those of the text layer.
 */

/** @typedef {{divIdx: number, offset: number}} SpanPosition  offset in UTF-16 units of the span's text */
/**
 * @typedef {object} SearchResult
 * @property {number} pageNum display page number
 * @property {any} pageContainer the page's view
 * @property {SpanPosition} begin where the match starts
 * @property {SpanPosition} end where it ends (offset exclusive)
 * @property {string} query the query that found it
 */
/**
 * @typedef {object} SearchPage
 * @property {number} pageNum display page number
 * @property {any} pageContainer the page's view
 * @property {string[]} spanTexts what each text-layer span contributes, in span order
 */

/**
 * Lower-cases a text character by character, keeping every character that would change length
 * (such as "İ", which lower-cases to two units), so offsets in the result are offsets in the text.
 * @param {string} text
 * @returns {string}
 */
export function foldCase(text) {
  let folded = "";
  for (const character of text) {
    const lower = character.toLowerCase();
    folded += lower.length === character.length ? lower : character;
  }
  return folded;
}

/**
 * @param {string} text
 * @param {string} query not empty
 * @returns {number[]} every start of the query in the text, overlapping ones included
 */
export function matchStarts(text, query) {
  const starts = [];
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + 1)) starts.push(at);
  return starts;
}

/**
 * @param {string[]} spanTexts
 * @returns {number[]} where each span's text ends in the page text
 */
export function spanEnds(spanTexts) {
  let position = 0;
  return spanTexts.map((text) => (position += text.length));
}

/**
 * @param {number[]} ends ascending
 * @param {(end: number) => boolean} reached
 * @returns {number} the first index whose end has been reached, ends.length when none
 */
function firstSpanWhere(ends, reached) {
  let low = 0;
  let high = ends.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (reached(ends[middle])) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * Maps a match of the page text to its spans: it starts in the first span that ends after its
 * start, and ends in the first span that ends at or after its end.
 * @param {number[]} ends the spans' end positions (spanEnds)
 * @param {number} matchStart
 * @param {number} matchEnd exclusive
 * @returns {{begin: SpanPosition, end: SpanPosition} | null} null when the match lies outside the spans
 */
export function findSpansForMatch(ends, matchStart, matchEnd) {
  const first = firstSpanWhere(ends, (end) => end > matchStart);
  const last = firstSpanWhere(ends, (end) => end >= matchEnd);
  if (first >= ends.length || last >= ends.length || matchEnd <= matchStart) return null;
  const startOf = (/** @type {number} */ index) => (index === 0 ? 0 : ends[index - 1]);
  return {
    begin: { divIdx: first, offset: matchStart - startOf(first) },
    end: { divIdx: last, offset: matchEnd - startOf(last) },
  };
}

/**
 * Finds the query in every page, in page order and then in text order.
 * @param {SearchPage[]} pages in display order
 * @param {string} query trimmed here; an empty query finds nothing
 * @param {{caseSensitive?: boolean}} [options] the find bar never matches case
 * @returns {SearchResult[]}
 */
export function performSearch(pages, query, { caseSensitive = false } = {}) {
  const trimmed = query.trim();
  if (trimmed === "") return [];
  const fold = caseSensitive ? (/** @type {string} */ text) => text : foldCase;
  const needle = fold(trimmed);
  /** @type {SearchResult[]} */
  const results = [];
  for (const { pageNum, pageContainer, spanTexts } of pages) {
    const ends = spanEnds(spanTexts);
    for (const start of matchStarts(fold(spanTexts.join("")), needle)) {
      const spans = findSpansForMatch(ends, start, start + needle.length);
      if (spans) results.push({ pageNum, pageContainer, ...spans, query: trimmed });
    }
  }
  return results;
}
