/**
 * The workflow's recognition step: the core renders every chosen page of the document itself,
 * recognises it and writes the invisible text layer, so no page view is needed.
 */
import { callCore } from "../platform/core_client.js";

const TAG = "[OCR Automation]";

/**
 * @param {Uint8Array} pdfBytes the document as it is now
 * @param {{pages?: string, language?: string | null}} [config] pages: a page-range text ("all",
 *   "1-3, 5"); language: a code or tag the recogniser lists, null for its default
 * @param {{callCore?: typeof callCore, log?: Pick<Console, "log" | "warn" | "error">}} [services] the
 *   core client and the log (the page's by default)
 * @returns {Promise<Uint8Array>} the document with the recognised text added; the input unchanged
 *   when the whole step failed
 */
export async function applyOcrToPdfDoc(pdfBytes, config = {}, { callCore: call = callCore, log = console } = {}) {
  try {
    const reply = await call("ocr-document", {
      pdf: pdfBytes,
      pages: config.pages ?? "all",
      language: config.language ?? null,
    });
    const pages = Array.isArray(reply.pages) ? reply.pages : [];
    log.log(`${TAG} Processing ${pages.length} pages`);
    for (const page of pages) {
      if (page.status === "failed") log.error(`${TAG} Error on page ${page.page}:`, page.error ?? "");
      else if (page.status === "recognised" && page.blocks > 0) {
        log.log(`${TAG} Added ${page.blocks} text blocks to page ${page.page}`);
      }
    }
    for (const warning of reply.warnings ?? []) log.warn(TAG, warning);
    return reply.pdf instanceof Uint8Array ? reply.pdf : pdfBytes;
  } catch (error) {
    log.error(`${TAG} Error:`, error);
    return pdfBytes;
  }
}
