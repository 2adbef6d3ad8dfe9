/**
 * Print: the output of generatePDF with the default options, shown for printing; the print dialog
 * starts 500 ms after the output has loaded. The flow takes its collaborators as arguments so that
 * it runs the same on the page and in tests.
 */

export const PRINT_BUSY_TITLE = "Preparing";
export const PRINT_BUSY_MESSAGE = "Generating PDF for printing...";
export const PRINT_ERROR_PREFIX = "Error preparing PDF for printing: ";
export const PRINT_DELAY_MS = 500;

/**
 * @typedef {object} Printable the output, loaded and ready to print
 * @property {() => void} print starts the print dialog
 */

/**
 * @typedef {object} PrintFlow
 * @property {() => boolean} hasDocument whether a document is open
 * @property {() => Promise<{pdfBlob: Blob | null}>} generate generatePDF with the default options
 * @property {(pdf: Blob) => Promise<Printable>} load shows the output for printing; resolves once loaded
 * @property {(title: string, message: string) => void} showBusy
 * @property {() => void} hideBusy
 * @property {(message: string) => void} alert tells the user (blocking)
 * @property {(callback: () => void, ms: number) => unknown} [later] setTimeout unless given
 */

/**
 * @param {PrintFlow} flow
 * @returns {Promise<"printed" | "failed" | "no-document">}
 */
export async function runPrint({ hasDocument, generate, load, showBusy, hideBusy, alert, later = setTimeout }) {
  if (!hasDocument()) return "no-document";
  showBusy(PRINT_BUSY_TITLE, PRINT_BUSY_MESSAGE);
  let printable;
  try {
    const { pdfBlob } = await generate();
    if (!pdfBlob) throw new Error("No document is open.");
    printable = await load(pdfBlob);
  } catch (error) {
    hideBusy();
    console.error("[Print] preparing failed", error);
    alert(`${PRINT_ERROR_PREFIX}${error instanceof Error ? error.message : String(error)}`);
    return "failed";
  }
  hideBusy();
  await new Promise((resolve) => later(resolve, PRINT_DELAY_MS));
  printable.print();
  return "printed";
}
