/**
 * Opening files: one or several PDFs and images as a new document (the core combines them, unlocks
 * encrypted PDFs with the password the user gives and repairs damaged ones), a blank document, and
 * PDFs appended to the open document with its page layout kept.
 */
import { setOriginalDocxExportSourcePdfData } from "../../model/document_state.js";
import {
  addingPagesMessage,
  blankPdfBytes,
  importMediaType,
  mergingMessage,
  normalizeMergeFileType,
  orderAfterAppend,
  processingMessage,
} from "../../model/open_files.js";
import { hasPdfSignature, notPdfMessage } from "../../model/open_messages.js";
import { looksLikePdfData } from "../../model/pdf_bytes.js";
import { session } from "../../model/session.js";
import { callCore } from "../../platform/core_client.js";
import { hideBusyOverlay, showBusyOverlay } from "../busy_overlay.js";
import { getPageViews } from "../dom.js";
import { NEW_FILE_PROMPT, resetEditor } from "../editor_session.js";
import { loadPdf } from "../load_pdf.js";
import { dismissErrorToasts, showToast } from "../toast.js";
import { scrollToPage, setZoom } from "../viewport.js";
import { blankPagesToWrite } from "./blank_pages.js";
import { reorderPages } from "./page_order.js";
import { PdfPasswordCancelledError, promptForPdfOpenPassword } from "./password_dialog.js";

export const REPAIRED_MESSAGE = "The document was damaged and has been repaired.";
const LAYOUT_WAIT_MS = 10_000;
const LAYOUT_POLL_MS = 25;

/**
 * @typedef {object} ImportReply what op `import` answers
 * @property {Uint8Array} [pdf]
 * @property {number} [pageCount]
 * @property {[number, number]} [addedPages]
 * @property {boolean} [repaired]
 * @property {string[]} [skipped]
 * @property {string[]} [warnings]
 * @property {{file: number, name: string, incorrect: boolean}} [passwordRequired]
 */

/** A chosen file the editor cannot open, with the sentence that says so. */
class OpenProblem extends Error {}

/**
 * Shows why a file did not open: an error toast, and the same sentence on the start screen while
 * it shows.
 * @param {string} text
 */
function showOpenProblem(text) {
  showToast(text, "error");
  const message = document.getElementById("start-message");
  if (message && !document.getElementById("start-screen")?.hidden) message.textContent = text;
}

/**
 * Stops an open when a file meant as a PDF (by its type or name, or the only file chosen when it is
 * no image) is empty or has no PDF signature.
 * @param {File[]} files
 * @param {{data: Uint8Array}[]} entries the files' bytes
 */
function rejectFilesThatAreNoPdf(files, entries) {
  files.forEach((file, index) => {
    const kind = normalizeMergeFileType(file);
    const meantAsPdf = kind === "pdf" || (kind === "none" && files.length === 1);
    if (meantAsPdf && !hasPdfSignature(entries[index].data)) throw new OpenProblem(notPdfMessage(file.name));
  });
}

/**
 * @param {File[]} files
 * @returns {Promise<{name: string, type: string, data: Uint8Array}[]>}
 */
async function importEntries(files) {
  return Promise.all(
    files.map(async (file) => ({
      name: file.name,
      type: importMediaType(file),
      data: new Uint8Array(await file.arrayBuffer()),
    })),
  );
}

/**
 * Calls op `import`, asking for a password whenever a PDF needs one, until the core has combined
 * everything or the user cancels (PdfPasswordCancelledError).
 * @param {object} args the operation's arguments without passwords
 * @param {string} busyTitle
 * @returns {Promise<ImportReply>}
 */
async function importWithPasswords(args, busyTitle) {
  /** @type {Record<string, string>} */
  const passwords = {};
  for (;;) {
    const reply = /** @type {ImportReply} */ (await callCore("import", { ...args, passwords }));
    const needed = reply.passwordRequired;
    if (!needed) {
      for (const name of reply.skipped ?? []) console.info("Skipping unsupported file:", name);
      for (const warning of reply.warnings ?? []) console.warn("[Import]", warning);
      return reply;
    }
    hideBusyOverlay();
    const password = await promptForPdfOpenPassword({ filename: needed.name, retry: needed.incorrect });
    if (password === null) throw new PdfPasswordCancelledError(needed.name);
    passwords[String(needed.file)] = password;
    showBusyOverlay(busyTitle, "Unlocking PDF...");
  }
}

/**
 * A cancelled password prompt ends the operation silently; a file that is no PDF is told in an
 * error toast; anything else is alerted.
 * @param {unknown} error
 * @param {string} logLabel
 * @param {string} alertPrefix
 */
function reportFailure(error, logLabel, alertPrefix) {
  if (error instanceof PdfPasswordCancelledError) {
    console.info("[PDF]", error.message);
    return;
  }
  if (error instanceof OpenProblem) {
    console.warn("[PDF]", error.message);
    showOpenProblem(error.message);
    return;
  }
  console.error(logLabel, error);
  window.alert(`${alertPrefix}${error instanceof Error ? error.message : String(error)}`);
}

/** @param {string} name @param {number} pageCount */
function showDocumentSummary(name, pageCount) {
  const summary = document.getElementById("document-summary");
  if (summary) summary.textContent = `${name} — ${pageCount === 1 ? "1 page" : `${pageCount} pages`}`;
}

/**
 * Opens the given files (one or more) as a new document. Entry point of the file chooser, of drops
 * on the start area, of the launch file and of the handoff.
 * @param {Iterable<File> | ArrayLike<File> | null | undefined} chosen
 * @returns {Promise<boolean>} whether a document was opened
 */
export async function processSelectedFiles(chosen) {
  const files = Array.from(chosen ?? []);
  if (files.length === 0) return false;
  if (session.currentPdf && session.hasUnsavedChanges && !window.confirm(NEW_FILE_PROMPT)) return false;
  dismissErrorToasts();
  showBusyOverlay("Loading Files", processingMessage(files.length));
  try {
    const firstPdf = files.find((file) => normalizeMergeFileType(file) === "pdf");
    const entries = await importEntries(files);
    rejectFilesThatAreNoPdf(files, entries);
    const reply = await importWithPasswords({ files: entries }, "Loading Files").catch((error) => {
      // A single PDF the core cannot read goes to the viewer as it is, which reports it as unreadable.
      const single = entries.length === 1 && normalizeMergeFileType(files[0]) === "pdf";
      if (!single || error instanceof PdfPasswordCancelledError) throw error;
      console.warn("[Import]", error);
      return { pdf: entries[0].data };
    });
    if (!reply.pdf) throw new Error("No pages could be made from the chosen files.");
    if (session.currentPdf) resetEditor();
    session.originalPDFFilename = firstPdf?.name ?? null;
    hideBusyOverlay();
    // A PDF that neither the core nor the viewer can read is reported as damaged, by its name.
    const opened = await loadPdf(reply.pdf, null, { name: files.length === 1 ? files[0].name : null });
    if (!opened) return false;
    setOriginalDocxExportSourcePdfData(session, reply.pdf);
    showDocumentSummary(firstPdf?.name ?? files[0].name, session.currentPdf.numPages);
    if (reply.repaired) showToast(REPAIRED_MESSAGE, "warning");
    return true;
  } catch (error) {
    reportFailure(error, "Error processing PDFs:", "Error processing PDFs: ");
    return false;
  } finally {
    hideBusyOverlay();
  }
}

/**
 * Opens a new document of one empty A4 page.
 * @returns {Promise<boolean>}
 */
export async function createBlankPdf() {
  if (session.currentPdf && session.hasUnsavedChanges && !window.confirm(NEW_FILE_PROMPT)) return false;
  dismissErrorToasts();
  if (session.currentPdf) resetEditor();
  session.originalPDFFilename = null;
  const bytes = blankPdfBytes();
  const opened = await loadPdf(bytes);
  if (opened) {
    setOriginalDocxExportSourcePdfData(session, bytes);
    showDocumentSummary("Blank document", 1);
  }
  return opened;
}

/** @returns {number[]} the original page numbers of the page views in display order */
function currentPageOrder() {
  return getPageViews().map((view) => Number(view.dataset.originalPage));
}

/** @param {number} ms */
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits (at most 10 s) until the thumbnail rail, when there is one, lists every page. */
async function waitForThumbnails() {
  const rail = document.getElementById("thumbnail-rail");
  if (!rail) return;
  const wanted = session.currentPdf?.numPages ?? 0;
  const deadline = Date.now() + LAYOUT_WAIT_MS;
  while (rail.querySelectorAll(".page-thumbnail").length < wanted && Date.now() < deadline) await pause(LAYOUT_POLL_MS);
}

/**
 * After the document was rebuilt from bytes: hides the pages not in the order again and puts the
 * page views in that order (the thumbnail rail follows them).
 * @param {number[]} order original page numbers in display order
 * @param {{zoom?: number}} [options]
 */
export async function restorePageLayoutAfterReload(order, { zoom } = {}) {
  await waitForThumbnails();
  const shown = new Set(order);
  const hidden = (/** @type {HTMLElement} */ element) => !shown.has(Number(element.dataset.originalPage));
  for (const view of getPageViews().filter(hidden)) view.remove();
  for (const thumbnail of [...document.querySelectorAll(".page-thumbnail")].filter(hidden)) thumbnail.remove();
  if (typeof zoom === "number" && zoom > 0 && zoom !== session.currentZoom) setZoom(zoom, { indicator: false });
  reorderPages(order);
}

/**
 * Appends PDF files to the open document; the page order, hidden pages, rotations and elements stay.
 * @param {Iterable<File> | ArrayLike<File> | null | undefined} chosen
 * @returns {Promise<boolean>} whether pages were added
 */
export async function appendMultiplePdfs(chosen) {
  const files = Array.from(chosen ?? []);
  if (!session.currentPdf || files.length === 0) return false;
  showBusyOverlay("Adding Pages", addingPagesMessage(files.length));
  try {
    const base = session.decryptedPdfData ?? (await session.currentPdf.getData());
    if (!looksLikePdfData(base)) throw new Error("Current document is not a valid PDF");
    const previousOrder = currentPageOrder();
    showBusyOverlay("Adding Pages", mergingMessage(files.length));
    const entries = await importEntries(files);
    for (const [index, file] of files.entries()) {
      if (!String(file.type).includes("pdf") && !file.name.toLowerCase().endsWith(".pdf"))
        throw new Error(`Invalid file type: ${file.name}. Please select PDF files only.`);
      if (!looksLikePdfData(entries[index].data))
        throw new Error(`Invalid PDF file: ${file.name} - No PDF header found`);
    }
    // Blank pages added in this session are written first, so the appended pages number after them.
    const blanks = (await blankPagesToWrite()).map(({ originalPage, size }) => ({
      name: `blank page ${originalPage}.pdf`,
      type: "application/pdf",
      data: blankPdfBytes(size),
    }));
    const reply = await importWithPasswords({ base, files: [...blanks, ...entries] }, "Adding Pages");
    if (!reply.pdf) throw new Error("The pages could not be added.");
    const appended = reply.addedPages?.length === 2 ? [reply.addedPages[0] + blanks.length, reply.addedPages[1]] : null;
    showBusyOverlay("Adding Pages", "Reloading document with new pages...");
    const zoom = session.currentZoom;
    const opened = await loadPdf(reply.pdf);
    if (!opened) return false;
    await restorePageLayoutAfterReload(orderAfterAppend(previousOrder, appended), { zoom });
    scrollToPage(previousOrder.length + 1);
    session.currentPageNum = previousOrder.length + 1;
    session.hasUnsavedChanges = true;
    if (reply.repaired) showToast(REPAIRED_MESSAGE, "warning");
    return true;
  } catch (error) {
    reportFailure(error, "Error appending PDFs:", "Error adding PDFs: ");
    return false;
  } finally {
    hideBusyOverlay();
  }
}
