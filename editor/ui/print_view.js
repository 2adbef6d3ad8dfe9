/**
 * Shows a PDF for printing inside the editor's own document: its pages rendered by PDF.js into
 * images of a print-only container, which the print style sheet prints instead of the editor. The
 * desktop web-view has no PDF viewer of its own and the editor opens no windows or frames, so this
 * one path serves the desktop program and browsers alike.
 */
import { runPrint } from "../export/print.js";
import { generatePDF } from "../export/generate_pdf.js";
import { session } from "../model/session.js";
import { hideBusyOverlay, showBusyOverlay } from "./busy_overlay.js";
import { openPdfDocument } from "./pdfjs.js";
import { pageExportContext } from "./text_display/view_measurements.js";

/** Pages are rendered at 200 dots per inch. */
export const PRINT_SCALE = 200 / 72;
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
 * @param {HTMLCanvasElement} canvas
 * @returns {Promise<Blob>}
 */
function canvasToPng(canvas) {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("A page could not be rendered."))), "image/png"),
  );
}

/**
 * @param {string} url
 * @returns {Promise<HTMLImageElement>} once decoded
 */
async function loadedImage(url) {
  const image = new Image();
  image.src = url;
  await image.decode();
  return image;
}

/**
 * Renders one page into an image; its size in points sets the paper when it is the first page.
 * @param {any} pdf PDF.js document
 * @param {number} pageNumber
 * @returns {Promise<{image: HTMLImageElement, width: number, height: number}>}
 */
async function renderPrintPage(pdf, pageNumber) {
  const page = await pdf.getPage(pageNumber);
  const size = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: PRINT_SCALE });
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({ canvas, viewport, background: "#ffffff" }).promise;
  const image = await loadedImage(URL.createObjectURL(await canvasToPng(canvas)));
  canvas.width = 0;
  canvas.height = 0;
  image.alt = `Page ${pageNumber}`;
  page.cleanup();
  return { image, width: size.width, height: size.height };
}

/**
 * Loads a PDF into the print view.
 * @param {Blob} pdfBlob
 * @returns {Promise<import("../export/print.js").Printable>}
 */
export async function loadPrintView(pdfBlob) {
  removePrintView();
  const opening = openPdfDocument(new Uint8Array(await pdfBlob.arrayBuffer()), () => null);
  const pdf = await opening.promise;
  const container = document.createElement("div");
  container.id = CONTAINER_ID;
  container.className = "print-container";
  try {
    let firstSize = null;
    for (let pageNumber = 1; pageNumber <= pdf.numPages; pageNumber += 1) {
      const { image, width, height } = await renderPrintPage(pdf, pageNumber);
      firstSize ??= { width, height };
      const sheet = document.createElement("div");
      sheet.className = "print-page";
      sheet.append(image);
      container.append(sheet);
    }
    if (firstSize) {
      const pageStyle = document.createElement("style");
      pageStyle.id = PAGE_STYLE_ID;
      pageStyle.textContent = `@page { size: ${firstSize.width}pt ${firstSize.height}pt; margin: 0; }`;
      document.head.append(pageStyle);
    }
  } finally {
    await opening.destroy();
  }
  document.body.append(container);
  return {
    print() {
      window.addEventListener("afterprint", removePrintView, { once: true });
      window.print();
    },
  };
}

/** The Print button. */
export function printDocument() {
  return runPrint({
    hasDocument: () => Boolean(session.currentPdf),
    generate: () => generatePDF({}, pageExportContext()),
    load: loadPrintView,
    showBusy: showBusyOverlay,
    hideBusy: hideBusyOverlay,
    alert: (message) => window.alert(message),
  });
}

export function initPrintButton() {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("print-btn"));
  button?.addEventListener("click", () => {
    if (!button.disabled) void printDocument();
  });
}
