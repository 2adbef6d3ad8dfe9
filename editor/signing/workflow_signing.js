/**
 * The digital-signature step of a batch run: signs a run's document with the stored signer's
 * credentials. A step that cannot sign logs why and passes the document on unsigned.
 */
import { SIGNING_NAME_KEY, pageCredentialEnvironment } from "./signing_credentials.js";
import { signPdfPureJs } from "./sign_pdf.js";

export const DEFAULT_REASON = "Signed with CorvexPDF";
export const NAME_PROMPT = "Enter your name for the digital signature certificate:";

/**
 * @typedef {object} DigitalSignatureConfig
 * @property {"corvexpdf" | "custom"} [certType] "corvexpdf" unless given
 * @property {string} [certData] Base64 of a .p12/.pfx file (custom only)
 * @property {string} [certFilename]
 * @property {string} [certPassword]
 * @property {string} [reason]
 * @property {string} [location]
 */

/**
 * @param {Uint8Array} pdfBytes the run's document, saved
 * @param {DigitalSignatureConfig} [config]
 * @param {{prompt?: (message: string) => string | null, sign?: typeof signPdfPureJs,
 *   environment?: import("./signing_credentials.js").CredentialEnvironment}} [options] the page's own unless given
 * @returns {Promise<Uint8Array>} the signed bytes, or `pdfBytes` itself when the step did not sign
 */
export async function applyDigitalSignature(pdfBytes, config = {}, options = {}) {
  const { prompt = (message) => globalThis.prompt(message), sign = signPdfPureJs } = options;
  try {
    if (config.certType === "custom" && config.certData) {
      console.warn("Custom certificate signing not yet supported in pure JS mode");
      return pdfBytes;
    }
    const environment = options.environment ?? pageCredentialEnvironment();
    const storedName = environment.storage.getItem(SIGNING_NAME_KEY);
    const signerName = storedName || prompt(NAME_PROMPT);
    if (!signerName) {
      console.log("Digital signing cancelled - no name provided");
      return pdfBytes;
    }
    return await sign(pdfBytes, signerName, config.reason || DEFAULT_REASON, config.location || "", environment);
  } catch (error) {
    console.error("Error applying digital signature:", error);
    return pdfBytes;
  }
}
