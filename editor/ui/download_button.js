/** Wires the Download button to the export and the editor's save path. */
import { runDownload, proposedPdfFileName } from "../export/download.js";
import { generatePDF } from "../export/generate_pdf.js";
import { session } from "../model/session.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { pageExportContext } from "./text_display/view_measurements.js";
import { showToast } from "./toast.js";

export function initDownloadButton() {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("download-btn"));
  if (!button) return;
  button.addEventListener("click", () => {
    if (button.disabled) return;
    void runDownload({
      button,
      generate: () => generatePDF({ flatten: false }, pageExportContext()),
      save: nativeSaveOrDownload,
      fileName: () => proposedPdfFileName(session.originalPDFFilename),
      reportFailure: (message) => showToast(message, "error"),
    });
  });
}
