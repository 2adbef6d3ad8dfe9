/**
 * Signs a document with the signer's own self-signed credentials. The core writes the signature
 * dictionary, the invisible field on page 1 and the final byte ranges and hands back the bytes to
 * be signed; the crypto service signs them with the non-extractable key; the core wraps the
 * signature and the certificate into a detached CMS structure and writes it into the placeholder.
 */
import { credentialsFor, pageCredentialEnvironment } from "./signing_credentials.js";

/** @param {number} value @param {number} [width] @returns {string} */
function pad(value, width = 2) {
  return String(value).padStart(width, "0");
}

/**
 * The PDF date of a moment in local time: "D:YYYYMMDDHHmmSS" followed by the offset from UTC as
 * "+HH'mm'" (east of UTC or on it) or "-HH'mm'" (west).
 * @param {Date} date
 * @param {number} [offsetMinutes] minutes east of UTC; the local zone's offset at that moment unless given
 * @returns {string}
 */
export function formatPdfDate(date, offsetMinutes = -date.getTimezoneOffset()) {
  const local = new Date(date.getTime() + offsetMinutes * 60_000);
  const sign = offsetMinutes >= 0 ? "+" : "-";
  const offset = Math.abs(offsetMinutes);
  return (
    `D:${pad(local.getUTCFullYear(), 4)}${pad(local.getUTCMonth() + 1)}${pad(local.getUTCDate())}` +
    `${pad(local.getUTCHours())}${pad(local.getUTCMinutes())}${pad(local.getUTCSeconds())}` +
    `${sign}${pad(Math.floor(offset / 60))}'${pad(offset % 60)}'`
  );
}

/**
 * Signs the bytes of a document: the whole file except the signature's own Contents is covered.
 * @param {Uint8Array} pdfBytes
 * @param {string} signerName
 * @param {string} [reason] empty for the default reason
 * @param {string} [location]
 * @param {import("./signing_credentials.js").CredentialEnvironment} [environment]
 * @returns {Promise<Uint8Array>} the signed document
 */
export async function signPdfPureJs(
  pdfBytes,
  signerName,
  reason = "",
  location = "",
  environment = pageCredentialEnvironment(),
) {
  const credentials = await credentialsFor(signerName, environment);
  const prepared = await environment.callCore("sign-prepare", {
    pdf: pdfBytes,
    signerName,
    reason: reason ?? "",
    location: location ?? "",
    signingTime: formatPdfDate(environment.now()),
  });
  const signature = await environment.sign(credentials.privateKey, prepared.signedData);
  const { pdf } = await environment.callCore("sign-finish", {
    pdf: prepared.pdf,
    certificate: credentials.certificate,
    signature,
  });
  console.log("[PDF Signing] Document signed successfully");
  return pdf.slice();
}

/**
 * The proposed name of a signed copy: the document's name without a final ".pdf" (any case), or
 * "document", followed by "_signed.pdf".
 * @param {string | null | undefined} originalName
 * @returns {string}
 */
export function signedPdfFileName(originalName) {
  const base = originalName ? originalName.replace(/\.pdf$/i, "") : "document";
  return `${base}_signed.pdf`;
}
