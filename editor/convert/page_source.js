/**
 * The open page's side of the source choice: the export of the edited document, the pending
 * redactions and the session's byte snapshots, as the rules of source_bytes.js read them.
 */
import { generatePDF } from "../export/generate_pdf.js";
import { session } from "../model/session.js";
import { hasPendingRedactions } from "../text/edited_spans.js";
import { pageExportContext } from "../ui/text_display/view_measurements.js";

/**
 * @returns {Promise<Uint8Array | null>} the edited document as the export writes it, unprotected
 */
async function exportPdf() {
  const { pdfBlob } = await generatePDF({ skipPassword: true }, pageExportContext());
  return pdfBlob ? new Uint8Array(await pdfBlob.arrayBuffer()) : null;
}

/** @returns {Promise<Uint8Array | null>} PDF.js's copy of the open document */
async function libraryCopy() {
  const pdf = /** @type {{getData?: () => Promise<Uint8Array>} | null} */ (session.currentPdf);
  return pdf?.getData ? pdf.getData() : null;
}

/** @returns {import("./source_bytes.js").SourceAccess} */
export function pageSourceAccess() {
  return { exportPdf, redactionsPending: hasPendingRedactions, libraryCopy, state: session };
}
