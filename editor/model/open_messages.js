/** What the editor says when a chosen file cannot be opened. */

const SIGNATURE = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"
/** Readers accept the signature after some leading bytes; so does the test for "is it a PDF". */
const SIGNATURE_SEARCH_BYTES = 1024;

/** @param {string} name @returns {string} */
export function notPdfMessage(name) {
  return `${name} is not a PDF`;
}

/** @param {string} name @returns {string} */
export function damagedMessage(name) {
  return `${name} is damaged`;
}

/**
 * @param {unknown} source a Uint8Array, an ArrayBuffer or any view on a buffer
 * @returns {boolean} whether "%PDF-" starts within the first 1024 bytes
 */
export function hasPdfSignature(source) {
  let bytes;
  if (source instanceof ArrayBuffer) bytes = new Uint8Array(source);
  else if (ArrayBuffer.isView(source)) bytes = new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  else return false;
  const last = Math.min(bytes.length, SIGNATURE_SEARCH_BYTES) - SIGNATURE.length;
  for (let start = 0; start <= last; start += 1) {
    if (SIGNATURE.every((value, index) => bytes[start + index] === value)) return true;
  }
  return false;
}

/**
 * The message for a named file that could not be opened: not a PDF at all (empty, or no PDF
 * signature), or a PDF that is damaged beyond opening.
 * @param {string} name
 * @param {unknown} bytes the file's bytes
 * @returns {string}
 */
export function openFailureMessage(name, bytes) {
  return hasPdfSignature(bytes) ? damagedMessage(name) : notPdfMessage(name);
}
