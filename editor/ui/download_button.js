/**
 * Wires the Download button to the export and the editor's save path. A completed save (the native
 * dialog wrote the file, or the browser was handed the download) clears the unsaved-changes mark,
 * unless the document changed while the export ran; a cancelled save keeps it. With a compression
 * level picked in the download menu, the export runs under the busy overlay with the core's
 * progress and a Cancel button, and the outcome is told in a "Compression" toast after the save.
 */
import { describeLastCompression } from "../export/compression.js";
import { runDownload, proposedPdfFileName } from "../export/download.js";
import { generatePDF } from "../export/generate_pdf.js";
import { session, unsavedChanges } from "../model/session.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { hideBusyOverlay, setBusyProgress, showBusyOverlay } from "./busy_overlay.js";
import {
  getSelectedCompressionLevel,
  initDownloadMenu,
  isFlattenRequested,
  setDownloadMenuDisabled,
} from "./download_menu.js";
import { pageExportContext } from "./text_display/view_measurements.js";
import { showToast } from "./toast.js";

export const COMPRESSION_TOAST_MS = 7000;

/**
 * generatePDF with the menu's choices; a compressing export shows the busy overlay, whose Cancel
 * stops it (the download then ends quietly).
 * @param {string} level
 * @returns {Promise<{pdfBlob: Blob | null}>}
 */
async function generateForDownload(level) {
  const options = { flatten: isFlattenRequested(), compressionLevel: level };
  if (level === "none") return generatePDF(options, pageExportContext());
  const controller = new AbortController();
  showBusyOverlay("Compressing", "Compressing PDF...", () => controller.abort());
  try {
    return await generatePDF(
      {
        ...options,
        signal: controller.signal,
        onProgress: ({ text }) => {
          if (text) setBusyProgress(text);
        },
      },
      pageExportContext(),
    );
  } finally {
    hideBusyOverlay();
  }
}

function showCompressionOutcome() {
  const message = describeLastCompression(session.lastCompressionSummary);
  if (message) showToast(message, "success", { title: "Compression", dismissTime: COMPRESSION_TOAST_MS });
}

/**
 * The button as the download flow drives it: disabling it disables the download menu too.
 * @param {HTMLButtonElement} button
 */
function buttonWithMenu(button) {
  return {
    get textContent() {
      return button.textContent;
    },
    set textContent(text) {
      button.textContent = text;
    },
    get disabled() {
      return button.disabled;
    },
    set disabled(disabled) {
      button.disabled = disabled;
      setDownloadMenuDisabled(disabled);
    },
  };
}

export function initDownloadButton() {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("download-btn"));
  if (!button) return;
  initDownloadMenu();
  button.addEventListener("click", () => {
    if (button.disabled) return;
    const mark = unsavedChanges.mark();
    const level = getSelectedCompressionLevel();
    void runDownload({
      button: buttonWithMenu(button),
      generate: () => generateForDownload(level),
      save: nativeSaveOrDownload,
      fileName: () => proposedPdfFileName(session.originalPDFFilename, level),
      reportFailure: (message) => showToast(message, "error"),
      afterSave: showCompressionOutcome,
    }).then((outcome) => {
      if (outcome === "saved") unsavedChanges.clearIfUnchangedSince(mark);
    });
  });
}
