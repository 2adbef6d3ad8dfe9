/**
 * The find bar: searches the text layers of the pages on screen as the query is typed, highlights
 * every match, steps through them with wrap-around and shows "current / count". Its replace bar
 * replaces the current match or every match (the spans become edited and a text box holds their
 * new text); its Redact buttons queue the current match or every match for removal on export.
 *
 * While the bar is open its keys come before every other shortcut: Escape closes it, Enter goes to
 * the next match and Shift+Enter to the previous one; in the replace field Enter replaces the
 * current match and Shift+Enter every match. A page whose text layer is built while the bar is open
 * (it came near the view) is searched too, without moving the current match.
 */
import { session } from "../model/session.js";
import { getPageViews, pageContainer } from "../ui/dom.js";
import { pageLayersReady } from "../ui/lazy_render.js";
import { showToast } from "../ui/toast.js";
import { waitForAllTextLayers } from "./pii_dialog.js";
import { buildCustomPiiCategory } from "./pii_patterns.js";
import { queuePiiRedactions, readPiiScanTextModel } from "./pii_queue.js";
import { assignPiiDocumentOccurrences, findPiiMatchesForCategory, withoutQueuedPiiRedactions } from "./pii_scan.js";
import { piiState } from "./pii_state.js";
import { replaceMatch } from "./replace_match.js";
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
 * @type {{searchQuery: string, searchResults: SearchResult[], currentSearchIndex: number,
 *   replaceMode: boolean, caseSensitive: boolean}}
 */
export const searchState = {
  searchQuery: "",
  searchResults: [],
  currentSearchIndex: -1,
  replaceMode: false,
  caseSensitive: false,
};

/** @type {MutationObserver | null} watches text layers becoming ready while the bar is open */
let layerWatcher = null;
let refreshQueued = false;

const bar = () => /** @type {HTMLElement} */ (document.getElementById("search-modal"));
const queryField = () => /** @type {HTMLInputElement} */ (document.getElementById("search-input"));
const replaceField = () => /** @type {HTMLInputElement} */ (document.getElementById("replace-input"));

/** @returns {boolean} */
export function isFindBarOpen() {
  return !bar().hidden;
}

/**
 * What each text-layer span of a page contributes: its text, or nothing when it was edited or is
 * masked for a queued redaction.
 * @param {HTMLElement} view
 * @returns {string[]}
 */
function spanContributions(view) {
  const records = session.maps.whitedOutSpans[Number(view.dataset.originalPage)] ?? [];
  const edited = new Set(records.map((/** @type {{id: string}} */ record) => record.id));
  return textLayerSpans(view).map((span) =>
    edited.has(span.dataset.spanId ?? "") || span.dataset.piiMasked === "true" ? "" : (span.textContent ?? ""),
  );
}

/** @returns {SearchPage[]} the pages whose text layer is built, in display order */
function searchablePages() {
  return getPageViews()
    .map((view, index) => ({ view, pageNum: index + 1 }))
    .filter(({ view }) => pageLayersReady(view))
    .map(({ view, pageNum }) => ({ pageNum, pageContainer: view, spanTexts: spanContributions(view) }));
}

/** @param {string} id @param {boolean} enabled */
function enable(id, enabled) {
  const control = /** @type {HTMLButtonElement | null} */ (document.getElementById(id));
  if (control) control.disabled = !enabled;
}

/** Replace and Redact act on the current match; Replace All and Redact All on every match. */
export function updateReplaceButtonStates() {
  const { searchQuery, searchResults, currentSearchIndex } = searchState;
  const some = searchQuery !== "" && searchResults.length > 0;
  const current = some && searchResults[currentSearchIndex] !== undefined;
  enable("replace-btn", current);
  enable("search-redact-btn", current);
  enable("replace-all-btn", some);
  enable("search-redact-all-btn", some);
}

/** Shows the counter and enables the arrows and the buttons. */
export function updateSearchUI() {
  const { searchQuery, searchResults, currentSearchIndex } = searchState;
  const counter = /** @type {HTMLElement} */ (document.getElementById("search-results-count"));
  if (searchQuery === "") counter.textContent = "";
  else if (searchResults.length === 0) counter.textContent = "0 / 0";
  else counter.textContent = `${currentSearchIndex + 1} / ${searchResults.length}`;
  for (const id of ["search-prev-btn", "search-next-btn"]) {
    /** @type {HTMLButtonElement} */ (document.getElementById(id)).disabled = searchResults.length === 0;
  }
  updateReplaceButtonStates();
}

/**
 * Searches the pages for a query; the first match becomes the current one and is scrolled to.
 * @param {string} query
 * @param {{caseSensitive?: boolean}} [options] the find bar never matches case; the batch run may
 * @returns {SearchResult[]} the results
 */
export function runSearch(query, { caseSensitive = false } = {}) {
  clearSearchHighlights();
  searchState.searchQuery = query.trim();
  searchState.caseSensitive = caseSensitive;
  searchState.searchResults = performSearch(searchablePages(), searchState.searchQuery, { caseSensitive });
  searchState.currentSearchIndex = searchState.searchResults.length > 0 ? 0 : -1;
  highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
  scrollToSearchResult(searchState.searchResults[searchState.currentSearchIndex]);
  updateSearchUI();
  return searchState.searchResults;
}

/** Searches again after more pages' text came in; the current match stays current and in place. */
function refreshSearch() {
  refreshQueued = false;
  if (!isFindBarOpen() || searchState.searchQuery === "") return;
  const current = searchState.searchResults[searchState.currentSearchIndex];
  const results = performSearch(searchablePages(), searchState.searchQuery, {
    caseSensitive: searchState.caseSensitive,
  });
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

/**
 * Shows or hides the replace bar.
 * @param {boolean} shown
 */
function showReplaceBar(shown) {
  searchState.replaceMode = shown;
  const replaceBar = document.getElementById("replace-bar");
  if (replaceBar) replaceBar.hidden = !shown;
  document.getElementById("replace-toggle-btn")?.setAttribute("aria-pressed", String(shown));
}

/** Opens the find bar with its replace bar, the replace field focused. */
export function openReplaceBar() {
  if (!session.currentPdf) return;
  openFindBar();
  showReplaceBar(true);
  replaceField().focus();
  replaceField().select();
}

/** Closes the find bar: highlights, results, the current match, the query and the replace text are cleared. */
export function closeFindBar() {
  layerWatcher?.disconnect();
  clearSearchHighlights();
  searchState.searchQuery = "";
  searchState.searchResults = [];
  searchState.currentSearchIndex = -1;
  updateSearchUI();
  showReplaceBar(false);
  replaceField().value = "";
  showBar(false);
}

/**
 * Replaces one result: its spans become edited and a text box holds their text with the match
 * replaced. The result leaves the list (the others are not searched again); the current match
 * stays where it was, or becomes the last one.
 * @param {number} index the result's index in searchResults
 * @param {string} [replacement] the replace field's text unless given
 * @param {{snapshot?: boolean}} [options] snapshot: whether undo can take the replacement back
 * @returns {boolean} whether the result was replaced
 */
export function replaceMatchAt(index, replacement = replaceField().value, { snapshot = true } = {}) {
  const result = searchState.searchResults[index];
  if (!result?.pageContainer.isConnected) return false;
  const spans = textLayerSpans(result.pageContainer);
  if (!spans[result.begin.divIdx] || !spans[result.end.divIdx]) return false;
  // The spans' plain text is what the replacement is built from and what is measured.
  clearSearchHighlights();
  if (!replaceMatch(result, replacement, { snapshot })) {
    highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
    return false;
  }
  searchState.searchResults.splice(index, 1);
  const count = searchState.searchResults.length;
  if (searchState.currentSearchIndex >= count) searchState.currentSearchIndex = count - 1;
  highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
  scrollToSearchResult(searchState.searchResults[searchState.currentSearchIndex]);
  session.hasUnsavedChanges = true;
  updateSearchUI();
  return true;
}

/** @returns {Promise<void>} a pause that lets the window paint and answer between replacements */
const pause = () => new Promise((resolve) => setTimeout(resolve, 1));

/**
 * Replaces every result, first to last; then the query is emptied.
 * @param {string} [replacement] the replace field's text unless given
 * @param {{snapshot?: boolean}} [options]
 * @returns {Promise<number>} how many results were replaced
 */
export async function replaceAllMatches(replacement = replaceField().value, { snapshot = true } = {}) {
  const total = searchState.searchResults.length;
  let replaced = 0;
  for (let step = 0; step < total && searchState.searchResults.length > 0; step += 1) {
    if (step > 0) await pause();
    if (replaceMatchAt(0, replacement, { snapshot })) replaced += 1;
    // A result that could not be replaced (its spans are gone, or its text was replaced already)
    // is dropped, so the loop moves on.
    else searchState.searchResults.shift();
  }
  queryField().value = "";
  clearSearchHighlights();
  searchState.searchQuery = "";
  searchState.searchResults = [];
  searchState.currentSearchIndex = -1;
  updateSearchUI();
  return replaced;
}

/**
 * Queues the current match, or every match, for removal on export. The matches are those of the
 * sensitive-data scan's text (spans joined with its separators), found with the query as a term
 * of its own; one that only exists in the find bar's text (joined without separators) cannot be
 * redacted here.
 * @param {{all?: boolean}} [options]
 * @returns {Promise<number>} how many matches were queued
 */
export async function redactSearchMatches({ all = false } = {}) {
  const query = searchState.searchQuery;
  const current = searchState.searchResults[searchState.currentSearchIndex];
  if (query === "" || (!all && !current)) return 0;
  if (all) {
    const layers = await waitForAllTextLayers();
    if (!layers.ready) {
      showToast(`Pages ${layers.missing.join(", ")} are still loading. Try Redact All again in a moment.`, "warning");
      return 0;
    }
    runSearch(query, { caseSensitive: searchState.caseSensitive });
  }
  const model = readPiiScanTextModel();
  const category = /** @type {import("./pii_patterns.js").PiiCategory} */ (buildCustomPiiCategory([query], "Find"));
  const found = assignPiiDocumentOccurrences(findPiiMatchesForCategory(model, "find", category), model.documentText);
  const open = withoutQueuedPiiRedactions(found, piiState).filter((result) => result.sourceType === "pdf-text");
  const kept = all
    ? open
    : open.filter(
        (result) =>
          result.pageContainer === current.pageContainer &&
          result.begin?.divIdx === current.begin.divIdx &&
          result.begin?.offset === current.begin.offset,
      );
  if (kept.length === 0) {
    showToast("Could not redact this match. Try the PII Redaction Scan instead.", "error");
    return 0;
  }
  const queued = queuePiiRedactions(kept);
  session.hasUnsavedChanges = true;
  const index = searchState.currentSearchIndex;
  runSearch(query, { caseSensitive: searchState.caseSensitive });
  if (!all && searchState.searchResults.length > 0) {
    searchState.currentSearchIndex = Math.min(Math.max(index, 0), searchState.searchResults.length - 1);
    highlightSearchResults(searchState.searchResults, searchState.currentSearchIndex);
    scrollToSearchResult(searchState.searchResults[searchState.currentSearchIndex]);
    updateSearchUI();
  }
  const count = kept.length;
  showToast(`${count} ${count === 1 ? "match" : "matches"} redacted. Text is removed when you export.`, "success");
  return queued;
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
    if (target === replaceField()) {
      if (event.shiftKey) void replaceAllMatches();
      else replaceMatchAt(searchState.currentSearchIndex);
    } else if (event.shiftKey) searchPrev();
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
  document.getElementById("replace-toggle-btn")?.addEventListener("click", () => {
    showReplaceBar(!searchState.replaceMode);
    if (searchState.replaceMode) replaceField().focus();
  });
  document.getElementById("replace-btn")?.addEventListener("click", () => {
    replaceMatchAt(searchState.currentSearchIndex);
  });
  document.getElementById("replace-all-btn")?.addEventListener("click", () => void replaceAllMatches());
  document.getElementById("search-redact-btn")?.addEventListener("click", () => void redactSearchMatches());
  document
    .getElementById("search-redact-all-btn")
    ?.addEventListener("click", () => void redactSearchMatches({ all: true }));
  // The window's capture phase runs before any listener on the document or below it.
  window.addEventListener("keydown", onKeyDown, { capture: true });
  for (const name of ["corvexpdf-document-loaded", "corvexpdf-document-closed"]) {
    document.addEventListener(name, () => {
      if (isFindBarOpen()) closeFindBar();
    });
  }
}
