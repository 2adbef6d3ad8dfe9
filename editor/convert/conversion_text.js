/**
 * The names and sentences of the conversion commands: output file names, count lines, the image
 * extraction's result message and the save toasts. No DOM here.
 */

/**
 * @param {number} count
 * @param {string} word
 * @returns {string} "1 word" or "n words"
 */
function counted(count, word) {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

/**
 * @param {string | null | undefined} name
 * @returns {string} the name without a final ".pdf" of any case
 */
function withoutPdfExtension(name) {
  return String(name).replace(/\.pdf$/i, "");
}

/**
 * The Word file's name: the first of the given names that is set, else "document.pdf", with a
 * final ".pdf" replaced by ".docx".
 * @param {...(string | null | undefined)} names the save button's file name, then the document's
 * @returns {string}
 */
export function docxFileName(...names) {
  const chosen = names.find((name) => typeof name === "string" && name !== "") ?? "document.pdf";
  return `${withoutPdfExtension(chosen)}.docx`;
}

/** @param {number} count @returns {string} the table dialog's count line */
export function tablesFoundLine(count) {
  return `${counted(count, "table")} found`;
}

/** @param {number} pageCount @returns {string} the page note of the image options dialog */
export function pageCountNote(pageCount) {
  return `This document has ${counted(pageCount, "page")}.`;
}

/**
 * @typedef {object} ImageExtraction the counts the extraction reports
 * @property {number} found image occurrences on the selected pages
 * @property {number} kept
 * @property {number} skipped
 * @property {number} duplicates
 * @property {string[]} warnings
 */

/**
 * What the user is told when no image could be kept.
 * @param {ImageExtraction} result
 * @returns {string}
 */
export function noImagesMessage(result) {
  if (result.found === 0) return "No images found in the selected pages.";
  return [`Found ${result.found} image(s), but none could be exported.`, ...result.warnings].join("\n");
}

/**
 * What the user is told after the images were saved.
 * @param {ImageExtraction} result
 * @returns {string} one line per fact
 */
export function extractedImagesMessage(result) {
  const lines = [`Exported ${result.kept} of ${result.found} image occurrence(s).`];
  if (result.duplicates > 0) lines.push(`${result.duplicates} duplicate(s) omitted.`);
  if (result.skipped > 0) lines.push(`${result.skipped} image(s) skipped.`);
  return [...lines, ...result.warnings].join("\n");
}

/**
 * @param {number} count page images saved
 * @returns {string} the toast of "PDF to JPG"
 */
export function savedJpgMessage(count) {
  return `Saved ${counted(count, "JPG image")}${count > 1 ? " (ZIP)" : ""}.`;
}

/** @param {number} count @returns {string} the status of "Scan Codes" */
export function codesFoundStatus(count) {
  return `Found ${counted(count, "code")}.`;
}

/** @param {number} count @returns {string} the status of "Review OCR Blocks" */
export function ocrBlocksStatus(count) {
  return `Collected ${counted(count, "OCR block")}.`;
}
