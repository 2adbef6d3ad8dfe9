/**
 * The integrity check of a document's signatures. The core reads every signature's byte ranges and
 * CMS structure and checks the signed bytes against it; the report says whether each signature is
 * intact and who signed it, and never claims that the signer is trusted.
 */
import { session } from "../model/session.js";
import { callCore } from "../platform/core_client.js";

export const NO_DOCUMENT = "Load a PDF before inspecting signatures.";
export const ALL_VALID_STATUS = "All discovered signatures passed integrity checks.";
export const NOT_ALL_VALID_STATUS = "One or more signatures are absent or invalid.";
export const SIGNATURE_REPORT_FILE = "corvexpdf-signature-report.json";

/**
 * @typedef {object} SignatureRecord
 * @property {number} index from 1, in file order
 * @property {number[]} byteRange
 * @property {boolean} integrityValid
 * @property {null} trusted
 * @property {boolean} coversWholeFile
 * @property {{subject: string, issuer: string, notBefore: string | null, notAfter: string | null} | null} certificate
 * @property {string | null} signer
 * @property {boolean} selfSigned
 * @property {string | null} signedAt
 * @property {string[]} errors
 */

/** @typedef {{signatures: SignatureRecord[], allValid: boolean, warnings: string[]}} SignatureReport */

/**
 * The document as it was opened: a signature covers the file's own bytes, not a re-saved copy.
 * @returns {Promise<Uint8Array>}
 */
export async function openedDocumentBytes() {
  if (session.originalDocxExportSourcePdfData) return session.originalDocxExportSourcePdfData;
  const pdf = /** @type {{getData?: () => Promise<Uint8Array>} | null} */ (session.currentPdf);
  if (pdf?.getData) return pdf.getData();
  throw new Error(NO_DOCUMENT);
}

/**
 * Checks every signature of a document.
 * @param {Uint8Array} [bytes] the open document as it was opened unless given
 * @param {{callCore?: typeof callCore}} [options]
 * @returns {Promise<SignatureReport>}
 */
export async function verifyPdfSignatures(bytes, { callCore: call = callCore } = {}) {
  const pdf = bytes ?? (await openedDocumentBytes());
  return /** @type {SignatureReport} */ (/** @type {unknown} */ (await call("verify-signatures", { pdf })));
}

/**
 * @param {SignatureReport} report
 * @returns {{status: string, statusType: "success" | "error"}} how the inspect dialog tells the outcome
 */
export function verificationStatus(report) {
  return report.allValid
    ? { status: ALL_VALID_STATUS, statusType: "success" }
    : { status: NOT_ALL_VALID_STATUS, statusType: "error" };
}
