/**
 * Drawing search results into the pages' text layers. A span that holds a match has its text
 * rebuilt as plain pieces and "highlight" pieces (PDF.js's viewer styles draw them); a match over
 * several spans is a "highlight begin" piece, whole spans marked "highlight middle", and a
 * "highlight end" piece. The current result's pieces are also "selected". The span's text itself
 * never changes, so span indexes and offsets stay valid while highlights are shown.
 */

/** @typedef {import("./search_matches.js").SearchResult} SearchResult */
/** @typedef {{start: number, end: number, className: string}} PieceRange */

const HIGHLIGHT_CLASSES = ["highlight", "middle", "selected"];

/**
 * @param {HTMLElement} pageContainer a page view
 * @returns {HTMLElement[]} the page's text-layer spans in order (one per text item)
 */
export function textLayerSpans(pageContainer) {
  return [...pageContainer.querySelectorAll(":scope > .textLayer span[data-span-id]")];
}

/** Removes every search highlight: pieces go back to plain text and middle spans lose their mark. */
export function clearSearchHighlights() {
  const marked = document.querySelectorAll(".page-view > .textLayer .highlight");
  for (const element of marked) {
    const span = /** @type {HTMLElement} */ (element);
    if (span.dataset.spanId !== undefined) {
      span.classList.remove(...HIGHLIGHT_CLASSES);
    } else if (span.parentElement?.isConnected) {
      // The plain and highlight pieces become one text node again.
      const owner = span.parentElement;
      owner.replaceChildren(document.createTextNode(owner.textContent ?? ""));
    }
  }
}

/**
 * @param {string} text
 * @param {PieceRange[]} ranges sorted by start; where two overlap, the earlier keeps the overlap
 * @returns {Node[]} plain text nodes and highlight pieces that together read `text`
 */
function piecesOf(text, ranges) {
  /** @type {Node[]} */
  const nodes = [];
  let position = 0;
  for (const { start, end, className } of ranges) {
    const from = Math.max(start, position);
    if (from >= end) continue;
    if (from > position) nodes.push(document.createTextNode(text.slice(position, from)));
    const piece = document.createElement("span");
    piece.className = className;
    piece.textContent = text.slice(from, end);
    nodes.push(piece);
    position = end;
  }
  if (position < text.length) nodes.push(document.createTextNode(text.slice(position)));
  return nodes;
}

/**
 * @param {SearchResult[]} results of one page
 * @param {SearchResult | undefined} current
 * @param {HTMLElement[]} spans
 * @returns {Map<number, PieceRange[]>} the piece ranges of each span index
 */
function pieceRangesBySpan(results, current, spans) {
  /** @type {Map<number, PieceRange[]>} */
  const bySpan = new Map();
  const add = (/** @type {number} */ divIdx, /** @type {PieceRange} */ range) => {
    if (!bySpan.has(divIdx)) bySpan.set(divIdx, []);
    bySpan.get(divIdx)?.push(range);
  };
  const sorted = [...results].sort((a, b) => a.begin.divIdx - b.begin.divIdx || a.begin.offset - b.begin.offset);
  for (const result of sorted) {
    const { begin, end } = result;
    const suffix = result === current ? " selected" : "";
    if (begin.divIdx === end.divIdx) {
      add(begin.divIdx, { start: begin.offset, end: end.offset, className: `highlight${suffix}` });
      continue;
    }
    const beginLength = spans[begin.divIdx].textContent?.length ?? 0;
    add(begin.divIdx, { start: begin.offset, end: beginLength, className: `highlight begin${suffix}` });
    for (let divIdx = begin.divIdx + 1; divIdx < end.divIdx; divIdx += 1) {
      spans[divIdx].classList.add("highlight", "middle", ...(suffix ? ["selected"] : []));
    }
    add(end.divIdx, { start: 0, end: end.offset, className: `highlight end${suffix}` });
  }
  return bySpan;
}

/**
 * Draws the results (after removing the old highlights); results whose page or spans are gone are
 * left out.
 * @param {SearchResult[]} results
 * @param {number} currentIndex the selected result, -1 when none
 */
export function highlightSearchResults(results, currentIndex) {
  clearSearchHighlights();
  const current = results[currentIndex];
  /** @type {Map<HTMLElement, SearchResult[]>} */
  const byPage = new Map();
  for (const result of results) {
    if (!result.pageContainer.isConnected) continue;
    if (!byPage.has(result.pageContainer)) byPage.set(result.pageContainer, []);
    byPage.get(result.pageContainer)?.push(result);
  }
  for (const [pageContainer, pageResults] of byPage) {
    const spans = textLayerSpans(pageContainer);
    const drawable = pageResults.filter((result) => result.end.divIdx < spans.length);
    for (const [divIdx, ranges] of pieceRangesBySpan(drawable, current, spans)) {
      const span = spans[divIdx];
      span.replaceChildren(...piecesOf(span.textContent ?? "", ranges));
    }
  }
}

/**
 * Scrolls the current result's first piece (or its span) smoothly to the centre of the view.
 * @param {SearchResult | undefined} result
 */
export function scrollToSearchResult(result) {
  if (!result?.pageContainer.isConnected) return;
  const selected = result.pageContainer.querySelector(":scope > .textLayer .highlight.selected");
  const target = selected ?? textLayerSpans(result.pageContainer)[result.begin.divIdx];
  target?.scrollIntoView({ behavior: "smooth", block: "center", inline: "center" });
}
