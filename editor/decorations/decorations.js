/** The document decorations: the watermark (with its preview), page numbers and document information. */
import { initDocumentInfoDialog } from "./document_info_dialog.js";
import { initPageNumbersDialog } from "./page_numbers_dialog.js";
import { initWatermarkDialog } from "./watermark_dialog.js";

export { renderWatermarkPreview } from "./watermark_preview.js";

/** Wires the three toolbar buttons, their dialogs and the watermark preview. */
export function initDecorations() {
  initWatermarkDialog();
  initPageNumbersDialog();
  initDocumentInfoDialog();
}
