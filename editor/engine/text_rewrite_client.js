/**
 * The text rewrite engine's thin client: sends the text worker's request (the texts to change,
 * their replacements and occurrence numbers) to the core operation `rewrite-text`, stores the
 * engine report of the run, and returns the result record or fails with the engine's sentence.
 */
import { callCore as callCoreService } from "../platform/core_client.js";
import { storeEngineReport } from "../platform/engine_reports.js";

export const TEXT_REWRITE_OPERATION = "rewrite-text";
export const TEXT_REWRITE_ENGINE = "zid-oroz-text-rewrite";
const REPORT_SOURCE = "staging-pdf-worker";

/**
 * @typedef {object} TextRewriteRequest the text worker's request
 * @property {Uint8Array | ArrayBuffer} pdfData the document; sent as a copy
 * @property {unknown[]} textsToRedact
 * @property {unknown[]} [replacementTexts] same order; a missing or non-text entry deletes
 * @property {unknown[]} [nthOccurrences] decimal strings or numbers; "" changes every occurrence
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
 * The part of a renderer's text content the engine reads.
 * @param {{items?: any[], styles?: Record<string, any>}} page
 */
function textContentArgs(page) {
  const items = listOf(page?.items).map((item) => ({
    str: typeof item?.str === "string" ? item.str : "",
    transform: listOf(item?.transform).slice(0, 6),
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
  const args = {
    pdf,
    textsToRedact: listOf(request.textsToRedact),
    replacementTexts: listOf(request.replacementTexts),
    nthOccurrences: listOf(request.nthOccurrences),
  };
  if (Array.isArray(request.targets)) args.targets = request.targets.map((target) => target ?? null);
  if (Array.isArray(request.textItems)) args.textItems = request.textItems.map(textContentArgs);
  return args;
}

/**
 * @typedef {object} TextRewriteEnvironment the page's own unless given
 * @property {(op: string, args: object) => Promise<Record<string, any>>} [callCore]
 * @property {(report: object) => unknown} [storeReport]
 * @property {() => number} [clock] milliseconds
 */

/**
 * Runs the text rewrite in the core. Stores the run's engine report, with status "ok" or
 * "error", before it resolves or rejects.
 * @param {TextRewriteRequest} request
 * @param {TextRewriteEnvironment} [environment]
 * @returns {Promise<TextRewriteResult>} rejects with an Error whose message is the engine's sentence
 */
export async function requestTextRewrite(
  request,
  { callCore = callCoreService, storeReport = storeEngineReport, clock = () => performance.now() } = {},
) {
  const pdf = bytesOf(request.pdfData);
  const args = buildTextRewriteArgs(request, pdf);
  const started = clock();
  let reply;
  try {
    reply = await callCore(TEXT_REWRITE_OPERATION, args);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    storeReport({
      source: REPORT_SOURCE,
      createdAt: new Date().toISOString(),
      operation: "textRewrite",
      inputBytes: pdf.length,
      textCount: args.textsToRedact.length,
      replacementCount: args.replacementTexts.length,
      requestedMode: "next",
      engineUsed: TEXT_REWRITE_ENGINE,
      durationMs: Math.round(clock() - started),
      outputBytes: 0,
      status: "error",
      error: message,
    });
    throw error instanceof Error ? error : new Error(message);
  }
  storeReport(reply.report);
  return {
    bytes: reply.bytes,
    requestedMode: reply.requestedMode,
    engineUsed: reply.engineUsed,
    warnings: listOf(reply.warnings),
  };
}
