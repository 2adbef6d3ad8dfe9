/** PDF.js, configured once for the editor: worker, character maps, standard fonts and decoders. */
import {
  AnnotationLayer,
  AnnotationMode,
  GlobalWorkerOptions,
  PDFWorker,
  PasswordResponses,
  RenderingCancelledException,
  TextLayer,
  getDocument,
} from "../web/pdf.mjs";

GlobalWorkerOptions.workerSrc = new URL("/web/pdf.worker.mjs", location.origin).href;

export { AnnotationLayer, AnnotationMode, RenderingCancelledException, TextLayer };

/** @type {any} one worker for every document: starting one (loading and compiling its module) costs
 * a noticeable part of opening a file, so it is started once, ahead of the first open. */
let sharedWorker = null;

/** @returns {any} the editor's PDF.js worker, started on first use */
function pdfWorker() {
  if (sharedWorker?.destroyed) sharedWorker = null;
  sharedWorker ??= new PDFWorker({ name: "corvexpdf" });
  return sharedWorker;
}

/** Starts the worker now, so that the first document opens without waiting for it. */
export function warmUpPdfWorker() {
  pdfWorker();
}

/**
 * Opens a document from bytes. PDF.js takes ownership of the buffer it is given, so callers pass a
 * copy they do not keep.
 * @param {Uint8Array} bytes
 * @param {(incorrect: boolean) => string | null | Promise<string | null>} askPassword null abandons the load
 * @returns {{promise: Promise<any>, abandoned: () => boolean, destroy: () => Promise<void>}}
 */
export function openPdfDocument(bytes, askPassword) {
  const task = getDocument({
    data: bytes,
    cMapUrl: "/web/cmaps/",
    cMapPacked: true,
    standardFontDataUrl: "/web/standard_fonts/",
    wasmUrl: "/web/wasm/",
    worker: pdfWorker(),
    iccUrl: "/web/iccs/",
    enableXfa: false,
    isEvalSupported: false,
  });
  let abandoned = false;
  task.onPassword = async (updatePassword, reason) => {
    const password = await askPassword(reason === PasswordResponses.INCORRECT_PASSWORD);
    if (password === null) {
      abandoned = true;
      task.destroy();
    } else {
      updatePassword(password);
    }
  };
  return { promise: task.promise, abandoned: () => abandoned, destroy: () => task.destroy() };
}

/** @param {unknown} error @returns {boolean} */
export function isRenderingCancelled(error) {
  return error instanceof RenderingCancelledException || error?.name === "RenderingCancelledException";
}
