import { getDocument, GlobalWorkerOptions } from "../web/pdf.mjs";

GlobalWorkerOptions.workerSrc = new URL("/web/pdf.worker.mjs", location.origin).href;

const PREVIEW_WIDTH = 420;

/**
 * Opens a PDF with PDF.js, draws its first page into the canvas and returns a short summary.
 * @param {Uint8Array} bytes
 * @param {HTMLCanvasElement} canvas
 * @returns {Promise<string>}
 */
export async function describeDocument(bytes, canvas) {
  const task = getDocument({
    data: bytes,
    cMapUrl: "/web/cmaps/",
    cMapPacked: true,
    standardFontDataUrl: "/web/standard_fonts/",
    wasmUrl: "/web/wasm/",
    enableXfa: false,
  });
  try {
    const pdf = await task.promise;
    const page = await pdf.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: (PREVIEW_WIDTH / base.width) * (window.devicePixelRatio || 1) });
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = `${PREVIEW_WIDTH}px`;
    await page.render({ canvas, viewport }).promise;
    return pdf.numPages === 1 ? "1 page" : `${pdf.numPages} pages`;
  } finally {
    await task.destroy();
  }
}
