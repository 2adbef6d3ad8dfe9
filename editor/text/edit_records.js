/**
 * The export's text edits, as the core's export request carries them:
 * - `editRecords`: the edited spans (each deleted, found by the text item the user clicked, the
 *   occurrence number serving only when there is no item), then the queued sensitive-data
 *   redactions (found by their occurrence, or by their item when the match lies inside one);
 * - `editTextItems`: the renderer's text content of every page a record names an item of, so the
 *   core counts items exactly as the text layer numbered its spans;
 * - `annotationTextOverrides`: the texts of text boxes that queued redactions cut into.
 */
import { textContentArgs } from "../engine/text_rewrite_client.js";

/**
 * @typedef {{page: number, itemIndex: number}} TextTarget
 * @typedef {{text: string, replacement: string, occurrence: number, target?: TextTarget}} EditRecord
 * @typedef {{editRecords: EditRecord[], editTextItems: Record<number, object>,
 *   annotationTextOverrides: Record<string, string>}} TextEdits
 */

/**
 * @param {unknown} target
 * @returns {TextTarget | null}
 */
function targetOf(target) {
  const page = Number(/** @type {any} */ (target)?.page);
  const itemIndex = Number(/** @type {any} */ (target)?.itemIndex);
  return Number.isInteger(page) && page >= 1 && Number.isInteger(itemIndex) && itemIndex >= 0
    ? { page, itemIndex }
    : null;
}

/**
 * One record per edit, edited spans first; entries without text, or without both a positive
 * occurrence and an item, are left out (they could only mean "every occurrence").
 * @param {{text: string, replacement?: string, occurrence?: number, target?: unknown}[]} spanRequests
 * @param {{text: string, replacement?: string, occurrence?: number, target?: unknown}[]} queued
 * @returns {EditRecord[]}
 */
export function editRecordsOf(spanRequests, queued) {
  /** @type {EditRecord[]} */
  const records = [];
  for (const entry of [...spanRequests, ...queued]) {
    const text = typeof entry?.text === "string" ? entry.text : "";
    const occurrence = Number(entry?.occurrence);
    const target = targetOf(entry?.target);
    const counted = Number.isInteger(occurrence) && occurrence >= 1;
    if (text === "" || (!counted && !target)) continue;
    records.push({
      text,
      replacement: typeof entry.replacement === "string" ? entry.replacement : "",
      occurrence: counted ? occurrence : 1,
      ...(target ? { target } : {}),
    });
  }
  return records;
}

/**
 * The renderer's text content of every page the records name an item of.
 * @param {{getPage: (n: number) => Promise<any>}} pdf PDF.js document
 * @param {EditRecord[]} records
 * @returns {Promise<Record<number, object>>}
 */
export async function textItemsForTargets(pdf, records) {
  const pages = [...new Set(records.flatMap((record) => (record.target ? [record.target.page] : [])))];
  /** @type {Record<number, object>} */
  const items = {};
  for (const pageNumber of pages) {
    const page = await pdf.getPage(pageNumber);
    items[pageNumber] = textContentArgs(await page.getTextContent());
  }
  return items;
}

/**
 * @param {{pdf: any, spanRequests: any[], queuedRedactions: any[],
 *   annotationTextOverrides: Record<string, string>}} sources
 * @returns {Promise<TextEdits>}
 */
export async function collectTextEdits({ pdf, spanRequests, queuedRedactions, annotationTextOverrides }) {
  const editRecords = editRecordsOf(spanRequests, queuedRedactions);
  const editTextItems = editRecords.length > 0 ? await textItemsForTargets(pdf, editRecords) : {};
  return { editRecords, editTextItems, annotationTextOverrides: { ...annotationTextOverrides } };
}
