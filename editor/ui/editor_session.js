/**
 * Closing documents: resetEditor and the unsaved-changes prompts. Files are opened by
 * pages/open_files.js.
 */
import { clearDocumentState } from "../model/document_state.js";
import { session } from "../model/session.js";
import { editorViewport, pageContainer } from "./dom.js";
import { resetLazyRendering } from "./lazy_render.js";
import { resetModes } from "./modes.js";
import { stopTrackingCurrentPage, updateZoom } from "./viewport.js";

export const NEW_FILE_PROMPT = "You have unsaved changes. Are you sure you want to start a new file?";
export const LEAVE_PROMPT = "You have unsaved changes. Are you sure you want to leave?";

/** Closes the document and returns to the start screen. */
export function resetEditor() {
  const pdf = session.currentPdf;
  clearDocumentState(session);
  if (pdf) void pdf.destroy();
  resetLazyRendering();
  stopTrackingCurrentPage();
  pageContainer().replaceChildren();
  session.currentZoom = 1;
  updateZoom(false);
  const viewport = editorViewport();
  viewport.scrollTop = 0;
  viewport.scrollLeft = 0;
  viewport.hidden = true;
  document.getElementById("start-screen").hidden = false;
  document.getElementById("start-message").textContent = "";
  document.getElementById("document-summary").textContent = "";
  for (const button of document.querySelectorAll(".needs-document"))
    /** @type {HTMLButtonElement} */ (button).disabled = true;
  resetModes();
  document.dispatchEvent(new CustomEvent("corvexpdf-document-closed"));
}

/** Marks the document as changed by the user. */
export function markUnsavedChanges() {
  session.hasUnsavedChanges = true;
}

/** "New file": asks first when there are unsaved changes. */
export function startNewFile() {
  if (session.hasUnsavedChanges && !window.confirm(NEW_FILE_PROMPT)) return;
  resetEditor();
}

/** Wires New file (button, Ctrl/Cmd+N) and the leave prompt. */
export function initEditorSession() {
  document.getElementById("new-file-btn")?.addEventListener("click", startNewFile);
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "n" || event.key === "N")) {
      event.preventDefault();
      startNewFile();
    }
  });
  window.addEventListener("beforeunload", (event) => {
    if (!session.hasUnsavedChanges) return;
    event.preventDefault();
    event.returnValue = LEAVE_PROMPT;
  });
}
