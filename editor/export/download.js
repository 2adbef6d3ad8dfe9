/**
 * The Download flow: generate, save through nativeSaveOrDownload, and tell the user on the button.
 * The flow takes its collaborators as arguments so that it runs the same on the page and in tests.
 */
import { isCancellation } from "../platform/core_jobs.js";

export const GENERATING_TEXT = "Generating PDF...";
export const DOWNLOADING_TEXT = "Downloading...";
export const DOWNLOADED_TEXT = "Downloaded!";
export const ERROR_TEXT = "Error";
export const DOWNLOAD_FAILED_MESSAGE = "Failed to generate PDF. Please try again.";
export const DOWNLOADED_MS = 1500;
export const ERROR_MS = 2000;

/**
 * The proposed name of the exported PDF.
 * @param {string | null | undefined} originalPDFFilename
 * @param {string} [compressionLevel] "none" (default), "low", "medium", "high" or "max"
 * @returns {string}
 */
export function proposedPdfFileName(originalPDFFilename, compressionLevel = "none") {
  const base = originalPDFFilename ? originalPDFFilename.replace(/\.pdf$/i, "") : "document";
  const suffix = compressionLevel && compressionLevel !== "none" ? `_${compressionLevel}` : "";
  return `${base}${suffix}.pdf`;
}

/**
 * @typedef {object} DownloadFlow
 * @property {{textContent: string | null, disabled: boolean}} button
 * @property {() => Promise<{pdfBlob: Blob | null}>} generate generatePDF with the menu's options
 * @property {(content: Blob, filename: string, filterName: string, extensions: string[]) =>
 *   Promise<{saved: boolean, cancelled?: boolean}>} save nativeSaveOrDownload
 * @property {() => string} fileName the proposed file name
 * @property {(message: string) => void} reportFailure tells the user the download failed
 * @property {() => void} [afterSave] runs once the file is saved (the compression message)
 * @property {(callback: () => void, ms: number) => unknown} [later] setTimeout unless given
 */

/**
 * Runs one download from the button. Resolves once the file is saved, cancelled (the save dialog,
 * or the export stopped by the user) or the failure shown; the button's own state comes back after
 * the message time, at once when cancelled.
 * @param {DownloadFlow} flow
 * @returns {Promise<"saved" | "cancelled" | "failed">}
 */
export async function runDownload({ button, generate, save, fileName, reportFailure, afterSave, later = setTimeout }) {
  const before = { text: button.textContent, disabled: button.disabled };
  const restore = () => {
    button.textContent = before.text;
    button.disabled = before.disabled;
  };
  button.disabled = true;
  button.textContent = GENERATING_TEXT;
  try {
    const { pdfBlob } = await generate();
    if (!pdfBlob) throw new Error("No document is open.");
    button.textContent = DOWNLOADING_TEXT;
    const result = await save(pdfBlob, fileName(), "PDF Files", ["pdf"]);
    if (result.cancelled) {
      restore();
      return "cancelled";
    }
    afterSave?.();
    button.textContent = DOWNLOADED_TEXT;
    later(restore, DOWNLOADED_MS);
    return "saved";
  } catch (error) {
    if (isCancellation(error)) {
      restore();
      return "cancelled";
    }
    console.error("[Download] export failed", error);
    button.textContent = ERROR_TEXT;
    later(restore, ERROR_MS);
    reportFailure(DOWNLOAD_FAILED_MESSAGE);
    return "failed";
  }
}
