/**
 * Undo and redo in the editor: saveUndoState before every undoable change, the toolbar buttons and
 * keys, and restoreState, which makes the pages and element views match a snapshot.
 */
import {
  clearHistory,
  createHistory,
  pushUndoSnapshot,
  restoreSnapshotMaps,
  rotationChanges,
  stepHistory,
  takeSnapshot,
} from "../model/history.js";
import { session } from "../model/session.js";
import { getPageViews, isTypingTarget } from "./dom.js";
import { rerenderAnnotations } from "./elements/element_views.js";
import { clearSelection } from "./elements/selection.js";
import { restoreDeletedPages } from "./load_pdf.js";
import { markEditedSpans } from "./modes.js";

const history = createHistory();

/**
 * What the page features plug in: the page-rotation queue undo waits for, the rotation setter, the
 * blank pages a deletion took away, and the workflow whose element ids a snapshot carries.
 * @type {{settled: () => Promise<void>, setPageRotation: ((page: number, degrees: number) => Promise<void> | void) | null,
 *   restoreBlankPages: ((pages: number[], order: number[]) => Promise<void> | void) | null,
 *   workflow: (() => any[] | null) | null, restoreWorkflow: ((steps: any[]) => void) | null}}
 */
const hooks = {
  settled: async () => {},
  setPageRotation: null,
  restoreBlankPages: null,
  workflow: null,
  restoreWorkflow: null,
};

/** @param {Partial<typeof hooks>} given */
export function setHistoryHooks(given) {
  Object.assign(hooks, given);
}

/** @returns {number[]} original page numbers of the page views, in display order */
function shownPages() {
  return getPageViews().map((view) => Number(view.dataset.originalPage));
}

/** @returns {import("../model/history.js").Snapshot} the undoable state now */
export function getCurrentState() {
  return takeSnapshot(session, { pageOriginalNumbers: shownPages(), automationWorkflow: hooks.workflow?.() ?? null });
}

function refreshButtons() {
  const undo = /** @type {HTMLButtonElement | null} */ (document.getElementById("undo-btn"));
  const redo = /** @type {HTMLButtonElement | null} */ (document.getElementById("redo-btn"));
  if (undo) undo.disabled = history.undoStack.length === 0;
  if (redo) redo.disabled = history.redoStack.length === 0;
}

/** Records the state before a change; a new change ends the redo line. */
export function saveUndoState() {
  pushUndoSnapshot(history, getCurrentState());
  refreshButtons();
}

/** Empties both histories (a document loaded or closed). */
export function resetHistory() {
  clearHistory(history);
  refreshButtons();
}

/** @returns {number} increased at the start of every undo and redo; late image loads compare it */
export function getStateVersion() {
  return history.stateVersion;
}

/** @returns {{undo: number, redo: number, inProgress: boolean}} */
export function historyDepth() {
  return {
    undo: history.undoStack.length,
    redo: history.redoStack.length,
    inProgress: history.isUndoRedoInProgress,
  };
}

/**
 * Edited spans follow the snapshot's list: spans in it are painted on white, others lose the mark.
 */
function remarkEditedSpans() {
  for (const view of getPageViews()) {
    const kept = new Set((session.maps.whitedOutSpans[Number(view.dataset.originalPage)] ?? []).map((r) => r.id));
    for (const span of view.querySelectorAll(".textLayer span[data-edited]")) {
      const element = /** @type {HTMLElement} */ (span);
      if (kept.has(element.dataset.spanId)) continue;
      delete element.dataset.edited;
      element.style.background = "";
    }
    markEditedSpans(view);
  }
  document.dispatchEvent(new CustomEvent("corvexpdf-edited-spans-changed"));
}

/** Display positions 1..n in view order; the current page stays within the page count. */
function renumberPages() {
  const views = getPageViews();
  views.forEach((view, index) => (view.dataset.pageNum = String(index + 1)));
  if (session.currentPageNum > views.length) session.currentPageNum = Math.max(1, views.length);
  document.dispatchEvent(new CustomEvent("corvexpdf-pages-renumbered"));
}

/**
 * Makes the document state equal to a snapshot: maps, deleted pages, rotations, views.
 * @param {import("../model/history.js").Snapshot} snapshot
 */
export async function restoreState(snapshot) {
  clearSelection();
  const { pagesToRestore, pagesToRemove } = restoreSnapshotMaps(session, snapshot, shownPages());
  if (snapshot.maps.whitedOutSpans) remarkEditedSpans();
  document.dispatchEvent(new CustomEvent("corvexpdf-maps-replaced"));
  const removed = new Set(pagesToRemove);
  for (const view of getPageViews()) if (removed.has(Number(view.dataset.originalPage))) view.remove();
  if (pagesToRestore.length > 0 && session.decryptedPdfData && snapshot.pageOriginalNumbers) {
    await restoreDeletedPages(pagesToRestore, snapshot.pageOriginalNumbers);
    // Pages beyond the rendered document are blank pages added in this session.
    const blank = pagesToRestore.filter((page) => page > (session.currentPdf?.numPages ?? 0));
    if (blank.length > 0 && hooks.restoreBlankPages) await hooks.restoreBlankPages(blank, snapshot.pageOriginalNumbers);
  }
  for (const [page, degrees] of rotationChanges(session.maps.pageRotations, snapshot.pageRotations)) {
    if (hooks.setPageRotation) await hooks.setPageRotation(page, degrees);
    else if (degrees === 0) delete session.maps.pageRotations[page];
    else session.maps.pageRotations[page] = degrees;
  }
  rerenderAnnotations();
  document.dispatchEvent(new CustomEvent("corvexpdf-history-restored"));
  renumberPages();
  if (snapshot.automationWorkflow && hooks.restoreWorkflow) hooks.restoreWorkflow(snapshot.automationWorkflow);
}

/**
 * @param {"undo" | "redo"} direction
 */
async function step(direction) {
  if (history.isUndoRedoInProgress) return;
  await hooks.settled();
  const stack = direction === "undo" ? history.undoStack : history.redoStack;
  if (history.isUndoRedoInProgress || stack.length === 0) return;
  history.isUndoRedoInProgress = true;
  try {
    const snapshot = stepHistory(history, direction, getCurrentState);
    if (snapshot) await restoreState(snapshot);
  } catch (error) {
    console.error(`[History] ${direction} failed`, error);
  } finally {
    refreshButtons();
    session.hasUnsavedChanges = history.undoStack.length > 0;
    history.isUndoRedoInProgress = false;
  }
}

export const undo = () => step("undo");
export const redo = () => step("redo");

/** @param {KeyboardEvent} event */
function onKeyDown(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
  const key = event.key.toLowerCase();
  const isUndo = key === "z" && !event.shiftKey;
  const isRedo = key === "y" || (key === "z" && event.shiftKey);
  if (!isUndo && !isRedo) return;
  // A field keeps its own undo.
  if (isTypingTarget(event.target) || !session.currentPdf) return;
  event.preventDefault();
  void (isUndo ? undo() : redo());
}

/** Wires the buttons and keys; the histories empty whenever a document is loaded. */
export function initHistory() {
  document.getElementById("undo-btn")?.addEventListener("click", () => void undo());
  document.getElementById("redo-btn")?.addEventListener("click", () => void redo());
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("corvexpdf-document-loaded", resetHistory);
  document.addEventListener("corvexpdf-document-closed", resetHistory);
  refreshButtons();
}
