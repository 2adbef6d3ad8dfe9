/**
 * Moving through the document: the page field ("n / N") in the toolbar, the page keys, the fit
 * buttons, the outline panel, and the links inside pages.
 */
import { session } from "../../model/session.js";
import { isTypingTarget } from "../dom.js";
import { fitZoom } from "../viewport.js";
import { parsePageNumber } from "./destinations.js";
import { executeNamedAction, goToDestination, goToPage, shownPageCount } from "./go_to.js";
import { setLinkNavigator } from "./link_service.js";
import { initOutlinePanel } from "./outline_panel.js";

/** Events after which the field shows the current page and the page count again. */
const PAGE_LIST_EVENTS = [
  "corvexpdf-current-page",
  "corvexpdf-pages-changed",
  "corvexpdf-pages-renumbered",
  "corvexpdf-document-shown",
  "corvexpdf-document-loaded",
  "corvexpdf-document-closed",
  "corvexpdf-history-restored",
];

/** @returns {HTMLInputElement | null} */
function pageField() {
  return /** @type {HTMLInputElement | null} */ (document.getElementById("page-number-input"));
}

/** Shows the current page and the count; a field being typed in keeps its text. */
function refreshPageField() {
  const field = pageField();
  const count = document.getElementById("page-count");
  // While the views are still being made, the document's own count stands in for theirs.
  const total = !session.currentPdf ? 0 : session.pagesLoading ? session.currentPdf.numPages : shownPageCount();
  if (count) count.textContent = `/ ${total}`;
  if (!field) return;
  if (document.activeElement !== field) field.value = total > 0 ? String(Math.min(session.currentPageNum, total)) : "";
}

/** Enter goes to the typed page; anything that names no page brings the current number back. */
function initPageField() {
  const field = pageField();
  if (!field) return;
  field.addEventListener("focus", () => field.select());
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      const pageNum = parsePageNumber(field.value, shownPageCount());
      if (pageNum !== null) goToPage(pageNum);
      field.blur();
    } else if (event.key === "Escape") {
      field.blur();
    } else return;
    event.preventDefault();
  });
  field.addEventListener("blur", refreshPageField);
  for (const name of PAGE_LIST_EVENTS) document.addEventListener(name, refreshPageField);
  document.getElementById("prev-page-btn")?.addEventListener("click", () => executeNamedAction("PrevPage"));
  document.getElementById("next-page-btn")?.addEventListener("click", () => executeNamedAction("NextPage"));
  refreshPageField();
}

/** @param {KeyboardEvent} event @returns {boolean} whether page keys may act on it */
function pageKeysApply(event) {
  if (!session.currentPdf || event.altKey || event.shiftKey) return false;
  const target = /** @type {HTMLElement | null} */ (event.target instanceof HTMLElement ? event.target : null);
  if (isTypingTarget(target) || target?.closest("dialog, [role='dialog'], [role='alertdialog']")) return false;
  // With an element selected, the keys belong to it (arrows nudge, Home/End in its text).
  return !document.querySelector(".overlay-element.selected");
}

/** PageUp/PageDown: previous/next page; Home/End (also with Ctrl/Cmd): first/last; Ctrl/Cmd+G: the field. */
function initPageKeys() {
  document.addEventListener("keydown", (event) => {
    const command = event.ctrlKey || event.metaKey;
    if (command && !event.altKey && (event.key === "g" || event.key === "G") && session.currentPdf) {
      event.preventDefault();
      pageField()?.focus();
      return;
    }
    if (event.defaultPrevented || !pageKeysApply(event)) return;
    const actions = command
      ? { Home: "FirstPage", End: "LastPage" }
      : { PageUp: "PrevPage", PageDown: "NextPage", Home: "FirstPage", End: "LastPage" };
    const action = actions[/** @type {keyof typeof actions} */ (event.key)];
    if (!action) return;
    event.preventDefault();
    executeNamedAction(action);
  });
}

function initFitButtons() {
  document.getElementById("fit-width-btn")?.addEventListener("click", () => fitZoom("page-width"));
  document.getElementById("fit-page-btn")?.addEventListener("click", () => fitZoom("page-fit"));
}

/** Wires the page field, the page keys, the fit buttons, the outline panel and the links in pages. */
export function initNavigation() {
  setLinkNavigator({ goToDestination, executeNamedAction });
  initPageField();
  initPageKeys();
  initFitButtons();
  initOutlinePanel();
}
