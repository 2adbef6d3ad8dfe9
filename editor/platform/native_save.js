/**
 * nativeSaveOrDownload: the single path every output file of the editor is saved through. In
 * desktop mode it goes through the native save dialog; otherwise, or when that fails, the content
 * is offered as a download.
 */
import { bytesToBase64 } from "./base64.js";
import { DesktopAPI } from "./desktop_api.js";

/**
 * @typedef {object} SaveEnvironment
 * @property {boolean} isDesktop whether the host's bridge is present
 * @property {{saveFileDialog: (data: string, name: string, filterName?: string, extensions?: string[]) => Promise<any>}} api
 * @property {(blob: Blob, filename: string) => void} download offers a download
 */

/**
 * @param {Blob | ArrayBuffer | Uint8Array} content
 * @returns {Promise<Uint8Array>}
 */
async function contentBytes(content) {
  if (typeof Blob !== "undefined" && content instanceof Blob) return new Uint8Array(await content.arrayBuffer());
  if (content instanceof ArrayBuffer) return new Uint8Array(content);
  if (ArrayBuffer.isView(content)) return new Uint8Array(content.buffer, content.byteOffset, content.byteLength);
  throw new TypeError("Unsupported content to save");
}

/**
 * Offers content as a download through an object address that is revoked once the click has read it.
 * @param {Blob} blob
 * @param {string} filename
 */
export function offerDownload(blob, filename) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/** @returns {SaveEnvironment} this page's environment */
function pageEnvironment() {
  return { isDesktop: Boolean(globalThis.isDesktopApp), api: DesktopAPI, download: offerDownload };
}

/**
 * @param {Blob | ArrayBuffer | Uint8Array} content
 * @param {string} filename
 * @param {string} [filterName]
 * @param {string[]} [extensions]
 * @param {SaveEnvironment} [environment] the page's own unless given
 * @returns {Promise<{saved: boolean, path?: string, cancelled?: boolean}>}
 */
export async function nativeSaveOrDownload(content, filename, filterName, extensions, environment = pageEnvironment()) {
  if (environment.isDesktop) {
    try {
      const base64 = bytesToBase64(await contentBytes(content));
      const result = await environment.api.saveFileDialog(base64, filename, filterName, extensions);
      if (result?.success === true) return { saved: true, path: result.path };
      return { saved: false, cancelled: true };
    } catch (error) {
      console.warn("Native save failed, falling back to download:", error);
    }
  }
  const blob = typeof Blob !== "undefined" && content instanceof Blob ? content : new Blob([content]);
  environment.download(blob, filename);
  return { saved: true };
}
