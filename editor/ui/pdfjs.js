/** PDF.js, configured once for the editor: worker, character maps, standard fonts and decoders. */
import {
  AnnotationLayer,
  AnnotationMode,
  GlobalWorkerOptions,
  PasswordResponses,
  RenderingCancelledException,
  TextLayer,
  getDocument,
} from "../web/pdf.mjs";

GlobalWorkerOptions.workerSrc = new URL("/web/pdf.worker.mjs", location.origin).href;

export { AnnotationLayer, AnnotationMode, RenderingCancelledException, TextLayer };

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
