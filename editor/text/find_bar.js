/**
 * The find bar: searches the text layers of the pages on screen as the query is typed, highlights
 * every match, steps through them with wrap-around and shows "current / count".
 *
 * While the bar is open its keys come before every other shortcut: Escape closes it, Enter goes to
 * the next match and Shift+Enter to the previous one. A page whose text layer is built while the
 * bar is open (it came near the view) is searched too, without moving the current match.
 */
import { session } from "../model/session.js";
import { getPageViews, pageContainer } from "../ui/dom.js";
import { pageLayersReady } from "../ui/lazy_render.js";
import {
  clearSearchHighlights,
  highlightSearchResults,
  scrollToSearchResult,
  textLayerSpans,
} from "./search_highlights.js";
import { performSearch } from "./search_matches.js";

/** @typedef {import("./search_matches.js").SearchResult} SearchResult */
/** @typedef {import("./search_matches.js").SearchPage} SearchPage */

/**
 * The search of the open find bar. Results live while the bar is open.
 * @type {{searchQuery: string, searchResults: SearchResult[], currentSearchIndex: number}}
 */
export const searchState = { searchQuery: "", searchResults: [], currentSearchIndex: -1 };

/** @type {MutationObserver | null} watches text layers becoming ready while the bar is open */
let layerWatcher = null;
let refreshQueued = false;

const bar = () => /** @type {HTMLElement} */ (document.getElementById("search-modal"));
const queryField = () => /** @type {HTMLInputElement} */ (document.getElementById("search-input"));

/** @returns {boolean} */
export function isFindBarOpen() {
  return !bar().hidden;
}

/**
 * What each text-layer span of a page contributes: its text, or nothing when it was edited.
 * @param {HTMLElement} view
 * @returns {string[]}
 */
function spanContributions(view) {
  const records = session.maps.whitedOutSpans[Number(view.dataset.originalPage)] ?? [];
  const edited = new Set(records.map((/** @type {{id: string}} */ record) => record.id));
  return textLayerSpans(view).map((span) => (edited.has(span.dataset.spanId ?? "") ? "" : (span.textContent ?? "")));
}

/** @returns {SearchPage[]} the pages whose text layer is built, in display order */
function searchablePages() {
  return getPageViews()
    .map((view, index) => ({ view, pageNum: index + 1 }))
    .filter(({ view }) => pageLayersReady(view))
    .map(({ view, pageNum }) => ({ pageNum, pageContainer: view, spanTexts: spanContributions(view) }));
}

/** Shows the counter and enables the arrows. */
export function updateSearchUI() {
  const { searchQuery, searchResults, currentSearchIndex } = searchState;
  const counter = /** @type {HTMLElement} */ (document.getElementById("search-results-count"));
  if (searchQuery === "") counter.textContent = "";
  else if (searchResults.length === 0) counter.textContent = "0 / 0";
  else counter.textContent = `${currentSearchIndex + 1} / ${searchResults.length}`;
  for (const id of ["search-prev-btn", "search-next-btn"]) {
    /** @type {HTMLButtonElement} */ (document.getElementById(id)).disabled = searchResults.length === 0;
  }
}

/**
 * Searches the pages for a query; the first match becomes the current one and is scrolled to.
 * @param {string} query
 */
export function runSearch(query) {
  clearSearchHighlights();
  searchState.searchQuery = query.trim();
  searchState.searchResults = performSearch(searchablePages(), searchState.searchQuery);
  searchState.currentSearchIndex = searchState.searchResults.length > 0 ? 0 : -1;
  highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
  scrollToSearchResult(searchState.searchResults[searchState.currentSearchIndex]);
  updateSearchUI();
}

/** Searches again after more pages' text came in; the current match stays current and in place. */
function refreshSearch() {
  refreshQueued = false;
  if (!isFindBarOpen() || searchState.searchQuery === "") return;
  const current = searchState.searchResults[searchState.currentSearchIndex];
  const results = performSearch(searchablePages(), searchState.searchQuery);
  const same = (/** @type {SearchResult} */ result) =>
    current !== undefined &&
    result.pageContainer === current.pageContainer &&
    result.begin.divIdx === current.begin.divIdx &&
    result.begin.offset === current.begin.offset;
  const kept = results.findIndex(same);
  searchState.searchResults = results;
  searchState.currentSearchIndex = kept !== -1 ? kept : results.length > 0 ? 0 : -1;
  highlightSearchResults(results, searchState.currentSearchIndex);
  updateSearchUI();
}

/** @param {number} step +1 or -1 */
function moveCurrent(step) {
  const count = searchState.searchResults.length;
  if (count === 0) return;
  searchState.currentSearchIndex = (searchState.currentSearchIndex + step + count) % count;
  highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
  scrollToSearchResult(searchState.searchResults[searchState.currentSearchIndex]);
  updateSearchUI();
}

/** Goes to the next match, from the last to the first. */
export const searchNext = () => moveCurrent(1);
/** Goes to the previous match, from the first to the last. */
export const searchPrev = () => moveCurrent(-1);

/** @param {boolean} open */
function showBar(open) {
  if (open) {
    // Just under the toolbar, however many rows it wraps to.
    const toolbar = document.getElementById("toolbar");
    const bottom = toolbar && toolbar.offsetParent !== null ? toolbar.getBoundingClientRect().bottom : 0;
    bar().style.top = `${Math.round(bottom) + 8}px`;
  }
  bar().hidden = !open;
  document.getElementById("search-mode")?.setAttribute("aria-pressed", String(open));
}

/**
 * Opens the find bar (or, when open, returns to its field): the field is focused with its text
 * selected, and searched when it holds a query other than the current one.
 */
export function openFindBar() {
  if (!session.currentPdf) return;
  showBar(true);
  const field = queryField();
  field.focus();
  field.select();
  layerWatcher ??= new MutationObserver(() => {
    if (refreshQueued) return;
    refreshQueued = true;
    requestAnimationFrame(refreshSearch);
  });
  layerWatcher.observe(pageContainer(), { subtree: true, attributes: true, attributeFilter: ["data-ready"] });
  if (field.value.trim() !== searchState.searchQuery) runSearch(field.value);
  else updateSearchUI();
}

/** Closes the find bar: highlights, results, the current match and the query are cleared. */
export function closeFindBar() {
  layerWatcher?.disconnect();
  clearSearchHighlights();
  searchState.searchQuery = "";
  searchState.searchResults = [];
  searchState.currentSearchIndex = -1;
  updateSearchUI();
  showBar(false);
}

/** The toolbar's Find button: opens the bar, or closes it when it is open. */
function toggleFindBar() {
  if (isFindBarOpen()) closeFindBar();
  else openFindBar();
}

/**
 * The bar's keys, ahead of every other listener while it is open. A dialog opened over the bar
 * keeps its own Escape and Enter, and Enter on one of the bar's own buttons presses that button.
 * @param {KeyboardEvent} event
 */
function onKeyDown(event) {
  if (!isFindBarOpen() || event.isComposing) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest("dialog, [role='dialog'], [role='alertdialog']")) return;
  if (event.key === "Escape") {
    closeFindBar();
  } else if (event.key === "Enter" && !(event.ctrlKey || event.metaKey || event.altKey)) {
    if (target?.closest("#search-modal button")) return;
    if (event.shiftKey) searchPrev();
    else searchNext();
  } else {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
}

/** Wires the toolbar button, the bar's field and buttons, and its keys. */
export function initFindBar() {
  document.getElementById("search-mode")?.addEventListener("click", toggleFindBar);
  queryField().addEventListener("input", () => {
    if (queryField().value.trim() !== searchState.searchQuery) runSearch(queryField().value);
  });
  document.getElementById("search-prev-btn")?.addEventListener("click", searchPrev);
  document.getElementById("search-next-btn")?.addEventListener("click", searchNext);
  document.getElementById("search-close-btn")?.addEventListener("click", closeFindBar);
  // The window's capture phase runs before any listener on the document or below it.
  window.addEventListener("keydown", onKeyDown, { capture: true });
  for (const name of ["corvexpdf-document-loaded", "corvexpdf-document-closed"]) {
    document.addEventListener(name, () => {
      if (isFindBarOpen()) closeFindBar();
    });
  }
}
