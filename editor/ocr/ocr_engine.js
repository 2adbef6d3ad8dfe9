/**
 * The text recogniser as the editor reaches it: the host's native commands in the desktop program,
 * the core service in a browser. Both answer the same availability and result records, and a
 * failure arrives as an Error carrying the recogniser's sentence.
 */
import { bytesToBase64 } from "../platform/base64.js";
import { callCore } from "../platform/core_client.js";
import { DesktopAPI } from "../platform/desktop_api.js";

/**
 * @typedef {object} OcrAvailability
 * @property {boolean} available
 * @property {string} [platform]
 * @property {string} [engine]
 * @property {{code: string, tag: string, name: string}[]} [languages]
 * @property {string | null} [default_language]
 */

/**
 * @typedef {object} OcrResult
 * @property {boolean} success
 * @property {import("../model/ocr_blocks.js").OcrTextBlock[]} text_blocks
 * @property {string} full_text
 * @property {null} error
 */

/** @returns {boolean} whether the host's bridge is there */
function inDesktopProgram() {
  return Boolean(/** @type {any} */ (globalThis).isDesktopApp || /** @type {any} */ (globalThis).__CORVEXPDF_BRIDGE__);
}

/** @returns {Promise<OcrAvailability>} never rejects: a recogniser that cannot be asked is unavailable */
export async function getOcrAvailability() {
  try {
    const record = inDesktopProgram() ? await DesktopAPI.isOcrAvailable() : await callCore("ocr-availability", {});
    return { ...record, available: record?.available === true };
  } catch (error) {
    console.error("OCR availability:", error);
    return { available: false };
  }
}

/**
 * Recognises the text of one page image.
 * @param {Uint8Array} pngBytes an encoded PNG image
 * @param {string | null} [language] a language code or tag the recogniser listed; null for its default
 * @returns {Promise<OcrResult>}
 * @throws {Error} the recogniser's failure sentence
 */
export async function recognizePageImage(pngBytes, language = null) {
  const result = inDesktopProgram()
    ? await DesktopAPI.performOcr(bytesToBase64(pngBytes), language ?? null)
    : await callCore("ocr-page", { image: pngBytes, language: language ?? null });
  if (!result || result.success === false) throw new Error(result?.error ?? "Recognition failed");
  return {
    success: true,
    text_blocks: Array.isArray(result.text_blocks) ? result.text_blocks : [],
    full_text: typeof result.full_text === "string" ? result.full_text : "",
    error: null,
  };
}
