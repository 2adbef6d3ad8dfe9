/**
 * "PDF to JPG": the core renders every page of the edited document at 150 dots per inch as a JPEG
 * (op `render-pages`, run as a background job with progress and Cancel); one page is saved as its
 * image, several as a ZIP archive.
 */
import { session } from "../model/session.js";
import { isCancellation, runCoreJob } from "../platform/core_jobs.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { hideBusyOverlay, setBusyProgress, showBusyOverlay } from "../ui/busy_overlay.js";
import { showToast } from "../ui/toast.js";
import { savedJpgMessage } from "./conversion_text.js";
import { messageOf } from "./dialog_parts.js";
import { pageSourceAccess } from "./page_source.js";
import { exportedOrFallbackSource } from "./source_bytes.js";

export const TOOL_ID = "jpg-export-btn";
/** Page images are rendered at this resolution. */
export const PDF_TO_JPG_DPI = 150;

/**
 * @param {{file: Uint8Array, name: string, kind: "jpg" | "zip"}} result
 * @returns {Promise<boolean>} false when the user cancelled the save
 */
async function savePages(result) {
  const zip = result.kind === "zip";
  const blob = new Blob([result.file], { type: zip ? "application/zip" : "image/jpeg" });
  const saved = await nativeSaveOrDownload(
    blob,
    result.name,
    zip ? "ZIP Files" : "JPEG Images",
    zip ? ["zip"] : ["jpg"],
  );
  return !saved.cancelled;
}

/** The "PDF to JPG" command. */
export async function exportPagesAsJpg() {
  if (!session.currentPdf) return;
  const controller = new AbortController();
  showBusyOverlay("Converting to JPG", "Preparing pages...", () => controller.abort());
  try {
    const pdf = await exportedOrFallbackSource(pageSourceAccess());
    const result = /** @type {any} */ (
      await runCoreJob(
        "render-pages",
        {
          pdf,
          pages: "all",
          dpi: PDF_TO_JPG_DPI,
          format: "jpg",
          baseName: session.originalPDFFilename ?? "",
        },
        { signal: controller.signal, onProgress: (progress) => progress.text && setBusyProgress(progress.text) },
      )
    );
    hideBusyOverlay();
    const count = Number(result.pageCount) || 0;
    if (await savePages(result)) showToast(savedJpgMessage(count), "success", { title: "PDF to JPG" });
  } catch (error) {
    hideBusyOverlay();
    if (isCancellation(error)) return;
    console.error("PDF to JPG failed:", error);
    window.alert(`Failed to convert to JPG: ${messageOf(error)}`);
  } finally {
    hideBusyOverlay();
  }
}
