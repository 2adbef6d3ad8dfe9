/**
 * Which PDF bytes a conversion reads. The edited document is what the user sees, so the export
 * (without password protection) is the first choice; when it fails, the conversions may fall back
 * to bytes the session already holds, except while redactions are pending: then only the export
 * removes the redacted content, and reading anything else would leak it.
 */

export const REDACTIONS_FAILED_MESSAGE = "Could not apply your redactions.";
export const NO_DOCX_SOURCE_MESSAGE = "Unable to prepare a valid PDF source for DOCX export";
export const DOCX_FALLBACK_LOG = "[DOCX] generatePDF() failed for DOCX export, falling back to snapshots:";
export const JPG_FALLBACK_LOG = "PDF to JPG: using the original pages:";
/** A source shorter than this is a truncated save, not a document. */
export const MIN_SOURCE_BYTES = 1000;
/** The stable Word-export snapshot may be a small document of its own. */
export const MIN_SNAPSHOT_BYTES = 100;

/**
 * @typedef {object} SourceAccess what a conversion may read its source from
 * @property {() => Promise<Uint8Array | null>} exportPdf the export without password protection
 *   (null when there is no document)
 * @property {() => boolean} redactionsPending
 * @property {() => Promise<Uint8Array | null>} libraryCopy the rendering library's copy of the open document
 * @property {{decryptedPdfData: Uint8Array | null, docxExportSourcePdfData: Uint8Array | null,
 *   originalDocxExportSourcePdfData: Uint8Array | null}} state the session's byte snapshots
 * @property {(message: string, error: unknown) => void} [log] where a fallback is reported
 */

/**
 * @param {Uint8Array | null | undefined} bytes
 * @param {number} least
 * @returns {bytes is Uint8Array} whether the bytes are longer than `least`
 */
function longerThan(bytes, least) {
  return bytes instanceof Uint8Array && bytes.length > least;
}

/**
 * @param {SourceAccess} access
 * @returns {Promise<Uint8Array | null>} the library's copy, or null when it cannot give one
 */
async function libraryCopyOrNull(access) {
  try {
    return await access.libraryCopy();
  } catch {
    return null;
  }
}

/**
 * The Word export's source: the export, else (unless redactions are pending) the ingest snapshot,
 * the stable snapshot, the library's copy and the working bytes, in that order.
 * @param {SourceAccess} access
 * @returns {Promise<Uint8Array>} a copy of the chosen bytes
 * @throws {Error} REDACTIONS_FAILED_MESSAGE or NO_DOCX_SOURCE_MESSAGE when nothing fits, or the
 *   export's own failure while redactions are pending
 */
export async function chooseDocxSource(access) {
  const pending = access.redactionsPending();
  /** @type {Uint8Array | null} */
  let source = null;
  try {
    source = await access.exportPdf();
  } catch (error) {
    if (pending) throw error;
    (access.log ?? console.warn)(DOCX_FALLBACK_LOG, error);
  }
  if (longerThan(source, MIN_SOURCE_BYTES - 1)) return source.slice();
  if (pending) throw new Error(REDACTIONS_FAILED_MESSAGE);
  const { state } = access;
  if (longerThan(state.originalDocxExportSourcePdfData, MIN_SOURCE_BYTES)) {
    return state.originalDocxExportSourcePdfData.slice();
  }
  if (longerThan(state.docxExportSourcePdfData, MIN_SNAPSHOT_BYTES)) return state.docxExportSourcePdfData.slice();
  const copy = await libraryCopyOrNull(access);
  if (longerThan(copy, 0)) return copy.slice();
  if (longerThan(state.decryptedPdfData, MIN_SOURCE_BYTES)) return state.decryptedPdfData.slice();
  throw new Error(NO_DOCX_SOURCE_MESSAGE);
}

/**
 * The source of the table and image extractions: with redactions pending the export, refused when
 * it gives nothing; otherwise the open document as rendered (the working bytes, else the library's copy).
 * @param {SourceAccess} access
 * @returns {Promise<Uint8Array>}
 */
export async function exportedOrOpenSource(access) {
  if (access.redactionsPending()) {
    const exported = await access.exportPdf();
    if (!longerThan(exported, 0)) throw new Error(REDACTIONS_FAILED_MESSAGE);
    return exported;
  }
  return openDocumentSource(access);
}

/**
 * The page images' source: the export; when it fails, the open document, unless redactions are
 * pending (the export's failure is final then, and its absence refused).
 * @param {SourceAccess} access
 * @returns {Promise<Uint8Array>}
 */
export async function exportedOrFallbackSource(access) {
  const pending = access.redactionsPending();
  /** @type {Uint8Array | null} */
  let exported = null;
  try {
    exported = await access.exportPdf();
  } catch (error) {
    if (pending) throw error;
    (access.log ?? console.warn)(JPG_FALLBACK_LOG, error);
  }
  if (longerThan(exported, 0)) return exported;
  if (pending) throw new Error(REDACTIONS_FAILED_MESSAGE);
  return openDocumentSource(access);
}

/**
 * @param {SourceAccess} access
 * @returns {Promise<Uint8Array>} the working bytes, else the library's copy
 */
async function openDocumentSource(access) {
  const working = access.state.decryptedPdfData;
  if (longerThan(working, 0)) return working;
  const copy = await access.libraryCopy();
  if (longerThan(copy, 0)) return copy;
  throw new Error("Load a PDF first.");
}
