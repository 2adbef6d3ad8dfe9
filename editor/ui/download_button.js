/**
 * Wires the Download button to the export and the editor's save path. A completed save (the native
 * dialog wrote the file, or the browser was handed the download) clears the unsaved-changes mark,
 * unless the document changed while the export ran; a cancelled save keeps it.
 */
import { runDownload, proposedPdfFileName } from "../export/download.js";
import { generatePDF } from "../export/generate_pdf.js";
import { session, unsavedChanges } from "../model/session.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { pageExportContext } from "./text_display/view_measurements.js";
import { showToast } from "./toast.js";

export function initDownloadButton() {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("download-btn"));
  if (!button) return;
  button.addEventListener("click", () => {
    if (button.disabled) return;
    const mark = unsavedChanges.mark();
    void runDownload({
      button,
      generate: () => generatePDF({ flatten: false }, pageExportContext()),
      save: nativeSaveOrDownload,
      fileName: () => proposedPdfFileName(session.originalPDFFilename),
      reportFailure: (message) => showToast(message, "error"),
    }).then((outcome) => {
      if (outcome === "saved") unsavedChanges.clearIfUnchangedSince(mark);
    });
  });
}
