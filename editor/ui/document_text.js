/**
 * The whole document's text, read on demand without building page layers: for what needs every
 * page's text (search, the sensitive-data scan, numbering the occurrences of an edited text).
 *
 * `readDocumentText` reads each page's text content through PDF.js in the background, one page at
 * a time with a pause for input between pages, and:
 * - adds the fonts it meets to the session font table (ids stay those the table gave first);
 * - keeps, per open document, only what it read (strings, font ids and item numbers; never PDF.js's
 *   text content objects), so a second call, or one after a cancelled call, reads only the pages
 *   not read yet;
 * - reports progress after every page as `{page, pageCount}` ("page n of N");
 * - stops at the next page when its `signal` is aborted, rejecting with the signal's reason.
 *
 * @example
 * const controller = new AbortController();
 * const { pages } = await readDocumentText({
 *   signal: controller.signal,
 *   onProgress: ({ page, pageCount }) => (status.textContent = `Reading page ${page} of ${pageCount}`),
 * });
 * // pages[0].text is page 1's text; pages[0].items[i].textItemId matches span.dataset.textItemId
 */
import { session } from "../model/session.js";
import { noteTextFonts } from "./session_fonts.js";

/**
 * One text item as read: the same numbering as the text layer's spans (`textItemId`).
 * @typedef {{textItemId: number, text: string, fontId: string, endsLine: boolean}} DocumentTextItem
 */
/**
 * @typedef {{page: number, text: string, items: DocumentTextItem[]}} DocumentPageText
 *   page: the page's number in the working document (a page view's originalPage)
 */

/** @type {WeakMap<object, Map<number, Promise<DocumentPageText>>>} page reads per PDF.js document */
const readsByDocument = new WeakMap();

/** @returns {Promise<void>} */
function pauseForInput() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * @param {any} pdf PDF.js document
 * @param {number} pageNumber
 * @returns {Promise<DocumentPageText>}
 */
async function readPageText(pdf, pageNumber) {
  const page = await pdf.getPage(pageNumber);
  const textContent = await page.getTextContent();
  const fontIdOf = await noteTextFonts(page, textContent);
  /** @type {DocumentTextItem[]} */
  const items = [];
  textContent.items.forEach((item, textItemId) => {
    if (item.str === undefined) return; // marked-content markers carry no text
    items.push({ textItemId, text: item.str, fontId: fontIdOf(item.fontName), endsLine: Boolean(item.hasEOL) });
  });
  const text = items.map((item) => item.text + (item.endsLine ? "\n" : "")).join("");
  return { page: pageNumber, text, items };
}

/**
 * @param {any} pdf
 * @param {number} pageNumber
 * @returns {Promise<DocumentPageText>} the page's text, read once per document
 */
function pageTextOf(pdf, pageNumber) {
  let reads = readsByDocument.get(pdf);
  if (!reads) {
    reads = new Map();
    readsByDocument.set(pdf, reads);
  }
  let read = reads.get(pageNumber);
  if (!read) {
    read = readPageText(pdf, pageNumber);
    // A failed read is tried again by the next call.
    read.catch(() => reads.delete(pageNumber));
    reads.set(pageNumber, read);
  }
  return read;
}

/**
 * Reads the text of every page of the open document (see the module's description).
 * @param {{onProgress?: (progress: {page: number, pageCount: number}) => void, signal?: AbortSignal}} [options]
 * @returns {Promise<{pageCount: number, pages: DocumentPageText[]}>} pages in the working
 *   document's page order
 */
export async function readDocumentText({ onProgress, signal } = {}) {
  const pdf = session.currentPdf;
  if (!pdf) throw new Error("No document is open.");
  const pageCount = pdf.numPages;
  /** @type {DocumentPageText[]} */
  const pages = [];
  for (let pageNumber = 1; pageNumber <= pageCount; pageNumber += 1) {
    signal?.throwIfAborted();
    pages.push(await pageTextOf(pdf, pageNumber));
    if (session.currentPdf !== pdf) throw new Error("The document was closed while its text was read.");
    onProgress?.({ page: pageNumber, pageCount });
    if (pageNumber < pageCount) await pauseForInput();
  }
  return { pageCount, pages };
}
