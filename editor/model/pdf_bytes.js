/** Byte helpers for the working document. */

const PDF_SIGNATURE = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

/**
 * Always returns a fresh copy, so the working bytes are never shared with a consumer.
 * @param {unknown} source a Uint8Array, an ArrayBuffer or any view on a buffer
 * @returns {Uint8Array | null} null for anything that is not bytes
 */
export function clonePdfByteArray(source) {
  if (source instanceof Uint8Array) return source.slice();
  if (source instanceof ArrayBuffer) return new Uint8Array(source.slice(0));
  if (ArrayBuffer.isView(source)) {
    return new Uint8Array(source.buffer.slice(source.byteOffset, source.byteOffset + source.byteLength));
  }
  return null;
}

/**
 * @param {Uint8Array | null | undefined} bytes
 * @returns {boolean} true when the bytes start with "%PDF-"
 */
export function looksLikePdfData(bytes) {
  if (!bytes || bytes.length < PDF_SIGNATURE.length) return false;
  return PDF_SIGNATURE.every((value, index) => bytes[index] === value);
}
