/**
 * Shows a PDF for printing inside the editor's own document: its pages rendered by PDF.js into
 * images of a print-only container, which the print style sheet prints instead of the editor. The
 * desktop web-view has no PDF viewer of its own and the editor opens no windows or frames, so this
 * one path serves the desktop program and browsers alike.
 *
 * Every sheet is its page's size in points with no margin, so the paper is the page and the
 * content is at 100 %. A browser prints each page on its own paper size (named pages); the desktop
 * program prints the view itself with one paper for the whole job (the first page's), and each
 * sheet fills that paper, a page of another size fitted whole into it.
 * A browser prints an image as a raster, so pages are rendered at the resolution printers use.
 */
import { runPrint } from "../export/print.js";
import { generatePDF } from "../export/generate_pdf.js";
import { session } from "../model/session.js";
import { hideBusyOverlay, setBusyProgress, showBusyOverlay } from "./busy_overlay.js";
import { openPdfDocument } from "./pdfjs.js";
import { pageExportContext } from "./text_display/view_measurements.js";

/** Pages are rendered at 300 dots per inch, a printer's usual resolution. */
export const PRINT_DPI = 300;
/** A page's raster holds at most this many pixels (an A2 page at 300 dpi); larger pages get fewer dots per inch. */
export const MAX_PRINT_PIXELS = 36_000_000;
/** JPEG at this quality: no visible loss at 300 dpi, a fifth of PNG's encoding time and size on scans. */
const IMAGE_QUALITY = 0.92;
const CONTAINER_ID = "print-container";
const PAGE_STYLE_ID = "print-page-size";

/** Removes what an earlier print left behind and revokes its image addresses. */
function removePrintView() {
  const container = document.getElementById(CONTAINER_ID);
  for (const image of container?.querySelectorAll("img") ?? []) URL.revokeObjectURL(image.src);
  container?.remove();
  document.getElementById(PAGE_STYLE_ID)?.remove();
}

/**
 * Shows the editor's page rasters again after printing. While the web-view of the desktop program
 * lays the document out for paper, the editor is hidden and its canvases lose what the screen
 * showed of them; back on screen they stay blank, although their pixels are intact, until
 * something draws into them (a zoom change did). Copying each raster onto itself is that drawing,
 * without rendering any page again.
 */
export function repaintPageRasters() {
  for (const raster of document.querySelectorAll(".page-view > .page-raster")) {
    const canvas = /** @type {HTMLCanvasElement} */ (raster);
    if (canvas.width < 2 || canvas.height < 2) continue;
    const context = canvas.getContext("2d");
    if (!context) continue;
    context.save();
    context.globalCompositeOperation = "copy";
    context.drawImage(canvas, 0, 0);
    context.restore();
  }
}

/**
 * Whether a print is being prepared or is in the printing system's hands. A second Print meanwhile
 * (a double click, the key while the dialog is coming up) would take the print view away from the
 * job that is printing it, so it is ignored.
 */
let printing = false;

/** Ends a print: the print view goes and the editor's pages show again, once the screen layout is back. */
function finishPrinting() {
  printing = false;
  removePrintView();
  requestAnimationFrame(() => requestAnimationFrame(repaintPageRasters));
}

/**
 * The render scale of a page of `width` × `height` points.
 * @param {number} width
 * @param {number} height
 * @returns {number}
 */
export function printScale(width, height) {
  const scale = PRINT_DPI / 72;
  return Math.min(scale, Math.sqrt(MAX_PRINT_PIXELS / (width * height)));
}

/**
 * @param {HTMLCanvasElement} canvas
 * @returns {Promise<Blob>}
 */
function canvasToJpeg(canvas) {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error("A page could not be rendered."))),
      "image/jpeg",
      IMAGE_QUALITY,
    ),
  );
}

/** @param {number} width @param {number} height @returns {string} the named page of that size */
function pageName(width, height) {
  return `sheet-${Math.round(width * 100)}x${Math.round(height * 100)}`;
}

/**
 * Renders one page into the shared canvas and from it into an image.
 * @param {any} pdf PDF.js document
 * @param {number} pageNumber
 * @param {HTMLCanvasElement} canvas
 * @param {AbortSignal} signal
 * @returns {Promise<{image: HTMLImageElement, width: number, height: number}>} the page's size in points
 */
async function renderPrintPage(pdf, pageNumber, canvas, signal) {
  const page = await pdf.getPage(pageNumber);
  try {
    const size = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: printScale(size.width, size.height) });
    // Rounding first keeps a size that is whole but for floating-point noise (792 pt at 300 dpi).
    canvas.width = Math.max(1, Math.ceil(Math.round(viewport.width * 1000) / 1000));
    canvas.height = Math.max(1, Math.ceil(Math.round(viewport.height * 1000) / 1000));
    const task = page.render({ canvas, viewport, background: "#ffffff" });
    const stop = () => task.cancel();
    signal.addEventListener("abort", stop, { once: true });
    try {
      await task.promise;
    } finally {
      signal.removeEventListener("abort", stop);
    }
    const image = new Image();
    image.alt = `Page ${pageNumber}`;
    image.src = URL.createObjectURL(await canvasToJpeg(canvas));
    return { image, width: size.width, height: size.height };
  } finally {
    page.cleanup();
  }
}

/**
 * @param {Map<string, {width: number, height: number}>} sizes named page sizes, the first page's first
 * @returns {HTMLStyleElement} the paper of every sheet: the first page's by default, each size by name
 */
function pageSizeStyle(sizes) {
  const rules = [...sizes].map(
    ([name, { width, height }]) => `@page ${name} { size: ${width}pt ${height}pt; margin: 0; }`,
  );
  const [first] = sizes.values();
  if (first) rules.unshift(`@page { size: ${first.width}pt ${first.height}pt; margin: 0; }`);
  const style = document.createElement("style");
  style.id = PAGE_STYLE_ID;
  style.textContent = rules.join("\n");
  return style;
}

/**
 * Waits until every image has loaded. Loading reads the blob; decoding is left to the printing,
 * page by page, so 500 decoded pages are never held at once.
 * @param {HTMLElement} container
 * @returns {Promise<void>}
 */
async function imagesLoaded(container) {
  const loading = [...container.querySelectorAll("img")].map(
    (image) =>
      new Promise((resolve, reject) => {
        if (image.complete && image.naturalWidth > 0) resolve(undefined);
        image.addEventListener("load", resolve, { once: true });
        image.addEventListener("error", () => reject(new Error("A page could not be rendered.")), { once: true });
      }),
  );
  await Promise.all(loading);
}

/**
 * Loads a PDF into the print view, page by page; an abort stops rendering and leaves nothing behind.
 * @param {Blob} pdfBlob
 * @param {import("../export/print.js").LoadOptions} options
 * @returns {Promise<import("../export/print.js").Printable>}
 */
export async function loadPrintView(pdfBlob, { signal, onProgress }) {
  removePrintView();
  const opening = openPdfDocument(new Uint8Array(await pdfBlob.arrayBuffer()), () => null);
  const container = document.createElement("div");
  container.id = CONTAINER_ID;
  container.className = "print-container";
  container.classList.toggle("one-paper", Boolean(globalThis.isDesktopApp));
  /** @type {Map<string, {width: number, height: number}>} */
  const sizes = new Map();
  // One canvas for every page: its memory is given back at once instead of at the next collection.
  const canvas = document.createElement("canvas");
  try {
    const pdf = await opening.promise;
    for (let pageNumber = 1; pageNumber <= pdf.numPages; pageNumber += 1) {
      signal.throwIfAborted();
      const { image, width, height } = await renderPrintPage(pdf, pageNumber, canvas, signal);
      const name = pageName(width, height);
      sizes.set(name, sizes.get(name) ?? { width, height });
      const sheet = document.createElement("div");
      sheet.className = "print-page";
      sheet.style.setProperty("page", name);
      sheet.style.setProperty("--page-width", `${width}pt`);
      sheet.style.setProperty("--page-height", `${height}pt`);
      sheet.append(image);
      container.append(sheet);
      onProgress(pageNumber, pdf.numPages);
    }
    signal.throwIfAborted();
    await imagesLoaded(container);
    signal.throwIfAborted();
  } catch (error) {
    for (const image of container.querySelectorAll("img")) URL.revokeObjectURL(image.src);
    throw error;
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    await opening.destroy();
  }
  const [paper] = sizes.values();
  if (paper) {
    container.style.setProperty("--paper-width", `${paper.width}pt`);
    container.style.setProperty("--paper-height", `${paper.height}pt`);
  }
  document.head.append(pageSizeStyle(sizes));
  document.body.append(container);
  return {
    print() {
      // The desktop program prints the view itself, on the first page's paper, and says when the
      // job has been handed over; a browser prints through window.print().
      const desktopPrint = /** @type {any} */ (window).webkit?.messageHandlers?.corvexPrint;
      if (desktopPrint) {
        document.addEventListener("corvexpdf-print-finished", finishPrinting, { once: true });
        desktopPrint.postMessage(JSON.stringify(paper ?? {}));
      } else {
        window.addEventListener("afterprint", finishPrinting, { once: true });
        window.print();
      }
    },
  };
}

/**
 * The Print button.
 * @returns {Promise<"printed" | "failed" | "cancelled" | "no-document" | "busy">}
 */
export async function printDocument() {
  if (printing) return "busy";
  printing = true;
  let outcome = /** @type {"printed" | "failed" | "cancelled" | "no-document"} */ ("failed");
  try {
    outcome = await runPrint({
      hasDocument: () => Boolean(session.currentPdf),
      generate: () => generatePDF({}, pageExportContext()),
      load: loadPrintView,
      showBusy: showBusyOverlay,
      progress: setBusyProgress,
      hideBusy: hideBusyOverlay,
      alert: (message) => window.alert(message),
    });
    return outcome;
  } finally {
    if (outcome !== "printed") printing = false;
  }
}

export function initPrintButton() {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("print-btn"));
  button?.addEventListener("click", () => {
    if (!button.disabled) void printDocument();
  });
}
