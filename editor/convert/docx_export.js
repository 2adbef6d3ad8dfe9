/**
 * "Export to Word (.docx)": the core turns the edited document into a Word file (op `convert-docx`,
 * run as a background job that reports the page it is on), which is saved beside the document's
 * name with ".docx".
 */
import { session } from "../model/session.js";
import { isCancellation, runCoreJob } from "../platform/core_jobs.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { hideBusyOverlay, setBusyProgress, showBusyOverlay } from "../ui/busy_overlay.js";
import { showToast } from "../ui/toast.js";
import { docxFileName } from "./conversion_text.js";
import { messageOf } from "./dialog_parts.js";
import { pageSourceAccess } from "./page_source.js";
import { chooseDocxSource } from "./source_bytes.js";

export const TOOL_ID = "docx-export-btn";
export const DOCX_MEDIA_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const DONE_MS = 1500;
const ERROR_MS = 2000;
const OVERLAY_TITLE = "Converting to Word";

/**
 * Shows a passing caption on the command's entry, then its own caption again.
 * @param {HTMLButtonElement | null} entry
 * @param {string} caption
 * @param {string} original
 * @param {number} ms
 */
function flashCaption(entry, caption, original, ms) {
  if (!entry) return;
  entry.textContent = caption;
  setTimeout(() => {
    entry.textContent = original;
    entry.disabled = !session.currentPdf;
  }, ms);
}

/** The "Export to Word (.docx)" command. */
export async function exportToDocx() {
  if (!session.currentPdf) return;
  const entry = /** @type {HTMLButtonElement | null} */ (document.getElementById(TOOL_ID));
  if (entry?.disabled) return;
  const original = entry?.textContent ?? "";
  if (entry) {
    entry.disabled = true;
    entry.textContent = "Converting...";
  }
  const controller = new AbortController();
  const cancel = () => controller.abort();
  showBusyOverlay(OVERLAY_TITLE, "Preparing your document...");
  try {
    const pdf = await chooseDocxSource({ ...pageSourceAccess(), log: console.warn });
    if (entry) entry.textContent = "Processing...";
    showBusyOverlay(OVERLAY_TITLE, "Converting pages to Word. Large PDFs can take a minute...", cancel);
    const result = await runCoreJob(
      "convert-docx",
      { pdf },
      { signal: controller.signal, onProgress: (progress) => progress.text && setBusyProgress(progress.text) },
    );
    for (const warning of result.warnings ?? []) console.warn("[DOCX]", warning);
    const name = docxFileName(session.originalPDFFilename);
    hideBusyOverlay();
    const saved = await nativeSaveOrDownload(
      new Blob([result.docx], { type: DOCX_MEDIA_TYPE }),
      name,
      "Word Documents",
      ["docx"],
    );
    if (!saved.cancelled) showToast(`Saved ${name}`, "success", { title: "Export Word" });
    flashCaption(entry, "Done!", original, DONE_MS);
  } catch (error) {
    hideBusyOverlay();
    if (isCancellation(error)) {
      flashCaption(entry, original, original, 0);
      return;
    }
    console.error("DOCX export failed:", error);
    flashCaption(entry, "Error", original, ERROR_MS);
    window.alert(`Failed to convert to DOCX: ${messageOf(error)}`);
  }
}
