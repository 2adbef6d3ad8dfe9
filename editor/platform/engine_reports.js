/**
 * Engine reports: every run of a content-stream engine (text rewrite, redaction, compression)
 * yields one record, and the last ones stay on the page for diagnosis under a published name.
 */

export const ENGINE_REPORTS_GLOBAL = "__CORVEXPDF_LAST_ENGINE_REPORTS";
export const MAX_ENGINE_REPORTS = 100;
export const ENGINE_REPORT_LOG_TAG = "[PDF-ENGINE-REPORT]";

/**
 * @typedef {object} EngineReport
 * @property {string} source
 * @property {string} operation
 * @property {string} createdAt ISO 8601
 * @property {string} requestedMode
 * @property {string} engineUsed
 * @property {number} durationMs
 * @property {number} inputBytes
 * @property {number} outputBytes
 * @property {string[]} [warnings]
 * @property {"ok" | "error"} status
 * @property {string} [error]
 */

/**
 * @typedef {object} ReportSink where reports go; the page's own unless given
 * @property {Record<string, any>} [target] holds the list under ENGINE_REPORTS_GLOBAL
 * @property {(...values: unknown[]) => void} [log]
 * @property {() => Date} [now]
 */

/**
 * Keeps a copy of the report with the time it was recorded, dropping the oldest beyond 100, and
 * logs it. Anything that is not a record is ignored.
 * @param {EngineReport | null | undefined} report
 * @param {ReportSink} [sink]
 * @returns {(EngineReport & {recordedAt: string}) | null} the stored record
 */
export function storeEngineReport(report, { target = globalThis, log = console.info, now = () => new Date() } = {}) {
  if (report === null || typeof report !== "object" || Array.isArray(report)) return null;
  const stored = { ...report, recordedAt: now().toISOString() };
  const list = Array.isArray(target[ENGINE_REPORTS_GLOBAL]) ? target[ENGINE_REPORTS_GLOBAL] : [];
  list.push(stored);
  if (list.length > MAX_ENGINE_REPORTS) list.splice(0, list.length - MAX_ENGINE_REPORTS);
  target[ENGINE_REPORTS_GLOBAL] = list;
  log(ENGINE_REPORT_LOG_TAG, stored);
  return stored;
}
