/**
 * The page title names the open document, with a leading "*" while it has unsaved changes, the way
 * GTK programs mark a modified document; the desktop program shows it as the window title. The
 * toolbar's document summary carries its full text as a tooltip, since a long name is cut short.
 */
import { session, unsavedChanges } from "../model/session.js";

/** The name shown for a document that was not opened from a PDF file (a blank page, pictures). */
export const UNTITLED_NAME = "Untitled";
export const UNSAVED_MARKER = "*";

/**
 * @param {{appName: string, fileName?: string | null, open: boolean, unsaved: boolean}} state
 * @returns {string} "<file name> — <app>" with the marker while changes are unsaved; the app's
 *   name alone without a document
 */
export function documentTitleText({ appName, fileName, open, unsaved }) {
  if (!open) return appName;
  const name = fileName?.trim() ? fileName.trim() : UNTITLED_NAME;
  return `${unsaved ? UNSAVED_MARKER : ""}${name} — ${appName}`;
}

/** Gives the summary its own text as a tooltip whenever that text changes. */
function mirrorSummaryTooltip() {
  const summary = document.getElementById("document-summary");
  if (!summary) return;
  const update = () => {
    summary.title = summary.textContent ?? "";
  };
  new MutationObserver(update).observe(summary, { childList: true, characterData: true, subtree: true });
  update();
}

/**
 * Keeps document.title in step with the open document and its unsaved changes.
 * @param {{appName: string, signal?: AbortSignal}} options
 */
export function initDocumentTitle({ appName, signal }) {
  let open = false;
  const update = () => {
    document.title = documentTitleText({
      appName,
      fileName: session.originalPDFFilename,
      open,
      unsaved: session.hasUnsavedChanges,
    });
  };
  document.addEventListener(
    "corvexpdf-document-loaded",
    () => {
      open = true;
      update();
    },
    { signal },
  );
  document.addEventListener(
    "corvexpdf-document-closed",
    () => {
      open = false;
      update();
    },
    { signal },
  );
  unsavedChanges.subscribe(update, { signal });
  mirrorSummaryTooltip();
  update();
}
