/**
 * Raster flattening of a document whose form is an XFA form: PDF.js draws each page (XFA rendering
 * and the value storage on) at twice its size onto a white canvas, the canvases become PNG images,
 * and the core assembles one image-only page per page (op xfa-flatten). The result has no text,
 * fields or annotations left. One page image is held at a time.
 */
// The page has configured PDF.js (its worker) before any export runs.
import { AnnotationMode, getDocument } from "../web/pdf.mjs";

export const XFA_BYTES_REQUIRED_MESSAGE = "XFA flatten requires PDF bytes.";
export const NO_CANVAS_MESSAGE = "Unable to create a 2D canvas context for XFA flattening.";
export const PNG_FAILED_MESSAGE = "Failed to serialize canvas to PNG.";
export const PNG_DATA_URL_MESSAGE = "Canvas PNG data URL did not include a base64 payload.";
/** Pixels per point of the page images. */
export const XFA_RENDER_SCALE = 2;

/**
 * @param {HTMLCanvasElement} canvas
 * @returns {Promise<Uint8Array>} the canvas as PNG bytes
 */
async function canvasPng(canvas) {
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  if (blob) return new Uint8Array(await blob.arrayBuffer());
  // Some canvases cannot make a blob; their data address still carries the image.
  const url = canvas.toDataURL("image/png");
  if (!url.startsWith("data:image/png")) throw new Error(PNG_FAILED_MESSAGE);
  const comma = url.indexOf(",");
  if (comma < 0 || comma === url.length - 1) throw new Error(PNG_DATA_URL_MESSAGE);
  return Uint8Array.from(atob(url.slice(comma + 1)), (char) => char.charCodeAt(0));
}

/**
 * Draws one page at the raster scale on white.
 * @param {any} page a PDF.js page
 * @returns {Promise<{width: number, height: number, image: Uint8Array}>} size in points and PNG
 */
async function pageImage(page) {
  const size = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: XFA_RENDER_SCALE });
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.ceil(viewport.width));
  canvas.height = Math.max(1, Math.ceil(viewport.height));
  const context = canvas.getContext("2d");
  if (!context) throw new Error(NO_CANVAS_MESSAGE);
  try {
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: context, viewport, annotationMode: AnnotationMode.ENABLE_STORAGE })
      .promise;
    return { width: size.width, height: size.height, image: await canvasPng(canvas) };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/**
 * Raster-flattens a saved XFA document through the core.
 * @param {Uint8Array} bytes the saved (not flattened, not compressed) document
 * @param {{callCore: (op: string, args: object) => Promise<Record<string, any>>, compressionLevel?: string}} how
 * @returns {Promise<Record<string, any>>} the core's reply, shaped like an export's
 * @throws {Error} with one of the messages above, or the core's sentence
 */
export async function flattenXfaPdfInBrowser(bytes, { callCore, compressionLevel = "none" }) {
  if (!(bytes instanceof Uint8Array) || bytes.length === 0) throw new Error(XFA_BYTES_REQUIRED_MESSAGE);
  const task = getDocument({
    data: bytes.slice(),
    cMapUrl: "/web/cmaps/",
    cMapPacked: true,
    standardFontDataUrl: "/web/standard_fonts/",
    wasmUrl: "/web/wasm/",
    iccUrl: "/web/iccs/",
    enableXfa: true,
    isEvalSupported: false,
  });
  try {
    const pdf = await task.promise;
    const pages = [];
    for (let number = 1; number <= pdf.numPages; number += 1) {
      const page = await pdf.getPage(number);
      try {
        pages.push(await pageImage(page));
      } finally {
        page.cleanup();
      }
    }
    return await callCore("xfa-flatten", { pdf: bytes, pages, compressionLevel });
  } catch (error) {
    console.error("Browser XFA flatten failed:", error);
    throw error;
  } finally {
    await task.destroy();
  }
}
