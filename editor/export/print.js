/**
 * Print: the output of generatePDF with the default options, shown for printing; the print dialog
 * starts 500 ms after the output has loaded. Loading reports "Page n of N" and stops when the user
 * presses Cancel, leaving the editor as it was. The flow takes its collaborators as arguments so
 * that it runs the same on the page and in tests.
 */

export const PRINT_BUSY_TITLE = "Preparing";
export const PRINT_BUSY_MESSAGE = "Generating PDF for printing...";
export const PRINT_ERROR_PREFIX = "Error preparing PDF for printing: ";
export const PRINT_DELAY_MS = 500;

/** @param {number} done pages ready @param {number} total @returns {string} */
export function printProgressText(done, total) {
  return `Page ${done} of ${total}`;
}

/**
 * @typedef {object} Printable the output, loaded and ready to print
 * @property {() => void} print starts the print dialog
 */

/**
 * @typedef {object} LoadOptions
 * @property {AbortSignal} signal aborted when the user cancels; loading then rejects and cleans up
 * @property {(done: number, total: number) => void} onProgress after each page is ready
 */

/**
 * @typedef {object} PrintFlow
 * @property {() => boolean} hasDocument whether a document is open
 * @property {() => Promise<{pdfBlob: Blob | null}>} generate generatePDF with the default options
 * @property {(pdf: Blob, options: LoadOptions) => Promise<Printable>} load shows the output for printing; resolves once loaded
 * @property {(title: string, message: string, onCancel: () => void) => void} showBusy with a Cancel button
 * @property {(text: string) => void} [progress] shows the progress line under the busy message
 * @property {() => void} hideBusy
 * @property {(message: string) => void} alert tells the user (blocking)
 * @property {(callback: () => void, ms: number) => unknown} [later] setTimeout unless given
 */

/**
 * @param {PrintFlow} flow
 * @returns {Promise<"printed" | "failed" | "cancelled" | "no-document">}
 */
export async function runPrint({
  hasDocument,
  generate,
  load,
  showBusy,
  progress = () => {},
  hideBusy,
  alert,
  later = setTimeout,
}) {
  if (!hasDocument()) return "no-document";
  const cancelling = new AbortController();
  showBusy(PRINT_BUSY_TITLE, PRINT_BUSY_MESSAGE, () => cancelling.abort());
  let printable;
  try {
    const { pdfBlob } = await generate();
    if (cancelling.signal.aborted) return cancelled(hideBusy);
    if (!pdfBlob) throw new Error("No document is open.");
    printable = await load(pdfBlob, {
      signal: cancelling.signal,
      onProgress: (done, total) => progress(printProgressText(done, total)),
    });
  } catch (error) {
    if (cancelling.signal.aborted) return cancelled(hideBusy);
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

/** @param {() => void} hideBusy @returns {"cancelled"} */
function cancelled(hideBusy) {
  hideBusy();
  return "cancelled";
}
