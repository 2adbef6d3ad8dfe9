/**
 * The text rewrite engine's thin client: sends the text worker's request (the texts to change,
 * their replacements and occurrence numbers) to the core operation `rewrite-text`, stores the
 * engine report the core returns with the run (or with its refusal), and returns the result record
 * or fails with the core's sentence.
 */
import { callCore as callCoreService } from "../platform/core_client.js";
import { storeEngineReport } from "../platform/engine_reports.js";

export const TEXT_REWRITE_OPERATION = "rewrite-text";

/**
 * @typedef {object} TextRewriteRequest the text worker's request
 * @property {Uint8Array | ArrayBuffer} pdfData the document; sent as a copy
 * @property {unknown[]} textsToRedact an entry that is not a non-empty text is left out
 * @property {unknown[]} [replacementTexts] same order and length; a non-text entry deletes, and
 *   without the list every text is deleted
 * @property {unknown[]} [nthOccurrences] same order and length: decimal strings or numbers; ""
 *   changes every occurrence, and so does every entry without the list
 * @property {({page: number, itemIndex: number} | null)[]} [targets] same order: the text item
 *   (1-based page, index among that page's items of textItems) that drew the text
 * @property {{items: object[], styles?: Record<string, {fontFamily?: string}>}[]} [textItems]
 *   the editor's own text content per page, used instead of the core's
 * @property {string} [engineMode] ignored: always "next"
 */

/**
 * @typedef {object} TextRewriteResult
 * @property {Uint8Array} bytes
 * @property {string} requestedMode
 * @property {string} engineUsed
 * @property {string[]} warnings
 */

/** @param {unknown} value @returns {unknown[]} */
function listOf(value) {
  return Array.isArray(value) ? value : [];
}

/** @param {Uint8Array | ArrayBuffer} data @returns {Uint8Array} */
function bytesOf(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError("The text rewrite needs the document's bytes.");
}

/**
 * An item's transform as six numbers, or null when it has none.
 * @param {unknown} value
 * @returns {number[] | null}
 */
function transformOf(value) {
  const numbers = listOf(value).slice(0, 6).map(Number);
  return numbers.length === 6 && numbers.every(Number.isFinite) ? numbers : null;
}

/**
 * The part of a renderer's text content the engine reads.
 * @param {{items?: any[], styles?: Record<string, any>}} page
 */
export function textContentArgs(page) {
  const items = listOf(page?.items).map((item) => ({
    str: typeof item?.str === "string" ? item.str : "",
    transform: transformOf(item?.transform),
    width: Number(item?.width) || 0,
    height: Number(item?.height) || 0,
    fontName: typeof item?.fontName === "string" ? item.fontName : "",
  }));
  const styles = Object.fromEntries(
    Object.entries(page?.styles ?? {}).map(([name, style]) => [name, { fontFamily: String(style?.fontFamily ?? "") }]),
  );
  return { items, styles };
}

/**
 * The core operation's arguments for a request.
 * @param {TextRewriteRequest} request
 * @param {Uint8Array} pdf
 */
export function buildTextRewriteArgs(request, pdf) {
  const args = { pdf, textsToRedact: listOf(request.textsToRedact) };
  if (Array.isArray(request.replacementTexts)) args.replacementTexts = request.replacementTexts;
  if (Array.isArray(request.nthOccurrences)) args.nthOccurrences = request.nthOccurrences;
  if (Array.isArray(request.targets)) args.targets = request.targets.map((target) => target ?? null);
  if (Array.isArray(request.textItems)) args.textItems = request.textItems.map(textContentArgs);
  return args;
}

/**
 * @typedef {object} TextRewriteEnvironment the page's own unless given
 * @property {(op: string, args: object) => Promise<Record<string, any>>} [callCore]
 * @property {(report: object) => unknown} [storeReport]
 */

/**
 * Runs the text rewrite in the core. Stores the engine report the core returns, with status "ok"
 * or "error", before it resolves or rejects; a call that never reached the core has none.
 * @param {TextRewriteRequest} request
 * @param {TextRewriteEnvironment} [environment]
 * @returns {Promise<TextRewriteResult>} rejects with an Error whose message is the core's sentence
 */
export async function requestTextRewrite(
  request,
  { callCore = callCoreService, storeReport = storeEngineReport } = {},
) {
  const args = buildTextRewriteArgs(request, bytesOf(request.pdfData));
  let reply;
  try {
    reply = await callCore(TEXT_REWRITE_OPERATION, args);
  } catch (error) {
    const report = error?.details?.report;
    if (report) storeReport(report);
    throw error instanceof Error ? error : new Error(String(error));
  }
  storeReport(reply.report);
  return {
    bytes: reply.bytes,
    requestedMode: reply.requestedMode,
    engineUsed: reply.engineUsed,
    warnings: listOf(reply.warnings),
  };
}
