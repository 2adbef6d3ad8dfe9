/**
 * The rules of a recognition run in the editor: which pages it takes, what its progress line says,
 * how the text of the pages is gathered, which status it ends with, and the resolution a page is
 * rendered at for the recogniser. No DOM here.
 */

/** Recognition wants about 300 dots per inch; the screen raster is far coarser. */
export const RECOGNITION_DPI = 300;
/** No side of a page image beyond this many pixels (a poster-sized page is rendered smaller). */
export const MAX_RECOGNITION_SIDE = 10000;

/**
 * @typedef {{position: number, originalPage: number}} ShownPage a page view: its display position
 *   (1-based) and the original page number its records are kept under
 */

/**
 * @param {"current" | "all" | string} choice the dialog's "Pages to Process" value
 * @param {ShownPage[]} shown every page view, in display order
 * @param {number | null} activePage the original page of the active thumbnail, if any
 * @returns {ShownPage[]}
 */
export function pagesToRecognise(choice, shown, activePage) {
  if (choice === "all") return [...shown];
  const active = activePage === null ? undefined : shown.find((page) => page.originalPage === activePage);
  const current = active ?? shown[0];
  return current ? [current] : [];
}

/**
 * @param {number} done pages finished so far
 * @param {number} total
 * @param {number} position display position of the page about to be recognised
 * @returns {{percent: number, text: string}}
 */
export function progressBefore(done, total, position) {
  return {
    percent: total > 0 ? Math.round((done / total) * 100) : 0,
    text: `Processing page ${position} of ${total}...`,
  };
}

/**
 * @param {number} position display position
 * @param {string} fullText the page's recognised text
 * @returns {string} the page's part of the text the run collects
 */
export function pageSection(position, fullText) {
  return `--- Page ${position} ---\n${fullText ?? ""}\n\n`;
}

/**
 * The status line a finished run shows.
 * @param {{copyWanted: boolean, collectedText: string, copied: boolean | null, layerWanted: boolean}} run
 *   copied: whether copying worked (null when nothing was copied)
 * @returns {{text: string, type: "success" | "warning"}}
 */
export function finishedStatus({ copyWanted, collectedText, copied, layerWanted }) {
  if (copyWanted && collectedText.trim() !== "") {
    return copied
      ? { text: "Text extracted and copied to clipboard!", type: "success" }
      : { text: "Text extracted! Press Cmd+C to copy or check console.", type: "warning" };
  }
  if (layerWanted) return { text: "Searchable text layer added to pages!", type: "success" };
  return { text: "OCR complete!", type: "success" };
}

/**
 * @param {number} widthPoints the page's width in points, as shown
 * @param {number} heightPoints
 * @returns {number} the PDF.js scale that renders the page at the recognition resolution
 */
export function recognitionScale(widthPoints, heightPoints) {
  const scale = RECOGNITION_DPI / 72;
  const longest = Math.max(widthPoints, heightPoints) * scale;
  return longest > MAX_RECOGNITION_SIDE ? (scale * MAX_RECOGNITION_SIDE) / longest : scale;
}

/**
 * @param {unknown} error
 * @returns {string} what the status line shows after "Error: "
 */
export function errorMessage(error) {
  return error instanceof Error ? error.message : String(error);
}
