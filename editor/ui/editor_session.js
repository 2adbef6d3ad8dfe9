/**
 * Opening and closing documents: resetEditor, the unsaved-changes prompts, and files coming from
 * the start screen or the desktop program's command line.
 */
import { clearDocumentState, setOriginalDocxExportSourcePdfData } from "../model/document_state.js";
import { session } from "../model/session.js";
import { base64ToBytes } from "../platform/base64.js";
import { editorViewport, pageContainer } from "./dom.js";
import { resetLazyRendering } from "./lazy_render.js";
import { OPEN_FAILED_MESSAGE, loadPdf } from "./load_pdf.js";
import { resetModes } from "./modes.js";
import { showToast } from "./toast.js";
import { stopTrackingCurrentPage, updateZoom } from "./viewport.js";

export const NEW_FILE_PROMPT = "You have unsaved changes. Are you sure you want to start a new file?";
export const LEAVE_PROMPT = "You have unsaved changes. Are you sure you want to leave?";
const LAUNCH_FILE_EVENT = "corvexpdf-open-file";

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

/**
 * Opens a PDF as a fresh document.
 * @param {string} name
 * @param {Uint8Array} bytes
 * @returns {Promise<boolean>}
 */
export async function openPdfBytes(name, bytes) {
  if (session.currentPdf && session.hasUnsavedChanges && !window.confirm(NEW_FILE_PROMPT)) return false;
  if (session.currentPdf) resetEditor();
  const opened = await loadPdf(bytes);
  if (opened) {
    session.originalPDFFilename = name;
    setOriginalDocxExportSourcePdfData(session, bytes);
    const pages = session.currentPdf.numPages;
    document.getElementById("document-summary").textContent = `${name} — ${pages === 1 ? "1 page" : `${pages} pages`}`;
  }
  return opened;
}

/** @param {File} file */
export async function openPdfFile(file) {
  return openPdfBytes(file.name, new Uint8Array(await file.arrayBuffer()));
}

/** Wires New file (button, Ctrl/Cmd+N), the leave prompt and the file the program was started with. */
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
  document.addEventListener(LAUNCH_FILE_EVENT, (event) => {
    const { name, data, error } = /** @type {CustomEvent} */ (event).detail ?? {};
    if (error) {
      showStartMessage(`Could not open ${name}: ${error}`);
      return;
    }
    let bytes;
    try {
      bytes = base64ToBytes(data);
    } catch (decodeError) {
      console.error("[PDF] launch file", decodeError);
      showStartMessage(OPEN_FAILED_MESSAGE);
      return;
    }
    void openPdfBytes(name, bytes);
  });
}

/** @param {string} text */
function showStartMessage(text) {
  document.getElementById("start-message").textContent = text;
  showToast(text, "error");
}
