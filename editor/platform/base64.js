/** Base64 (standard alphabet, "=" padding, no line breaks): how bytes cross the native bridge. */

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const ALPHABET_CODES = Uint8Array.from(ALPHABET, (char) => char.charCodeAt(0));
const PAD = 0x3d; // "="
// Decoding the ASCII output in slices keeps every intermediate string well below engine limits.
const DECODE_SLICE = 1 << 20;

/**
 * @param {unknown} input bytes in any form the editor meets them
 * @returns {Uint8Array}
 */
function toByteArray(input) {
  if (input === null || input === undefined) return new Uint8Array(0);
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (typeof input === "object" && typeof (/** @type {any} */ (input).length) === "number") {
    return Uint8Array.from(/** @type {ArrayLike<number>} */ (input));
  }
  throw new TypeError("not a byte array");
}

/**
 * Encodes in one pass into an ASCII buffer, never through a string per byte.
 * @param {Uint8Array} bytes
 * @returns {string}
 */
export function encodeBase64Bytes(bytes) {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = ALPHABET_CODES[n >> 18];
    out[o++] = ALPHABET_CODES[(n >> 12) & 63];
    out[o++] = ALPHABET_CODES[(n >> 6) & 63];
    out[o++] = ALPHABET_CODES[n & 63];
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const n = (bytes[whole] << 16) | (rest === 2 ? bytes[whole + 1] << 8 : 0);
    out[o++] = ALPHABET_CODES[n >> 18];
    out[o++] = ALPHABET_CODES[(n >> 12) & 63];
    out[o++] = rest === 2 ? ALPHABET_CODES[(n >> 6) & 63] : PAD;
    out[o++] = PAD;
  }
  const decoder = new TextDecoder("latin1");
  if (out.length <= DECODE_SLICE) return decoder.decode(out);
  const parts = [];
  for (let start = 0; start < out.length; start += DECODE_SLICE) {
    parts.push(decoder.decode(out.subarray(start, start + DECODE_SLICE)));
  }
  return parts.join("");
}

/**
 * @param {Uint8Array | ArrayBuffer | ArrayLike<number> | null | undefined} bytes
 * @returns {string}
 * @throws {Error} "Failed to encode binary data"
 */
export function bytesToBase64(bytes) {
  try {
    const array = toByteArray(bytes);
    if (typeof (/** @type {any} */ (array).toBase64) === "function") return /** @type {any} */ (array).toBase64();
    return encodeBase64Bytes(array);
  } catch (error) {
    throw new Error("Failed to encode binary data", { cause: error });
  }
}

/**
 * Decodes standard Base64 text into bytes.
 * @param {string} text
 * @returns {Uint8Array}
 */
export function base64ToBytes(text) {
  if (typeof (/** @type {any} */ (Uint8Array).fromBase64) === "function") {
    return /** @type {any} */ (Uint8Array).fromBase64(text);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The bytes of a Base64 data URL ("data:image/png;base64,...").
 * @param {unknown} url
 * @returns {{mediaType: string, bytes: Uint8Array} | null} null for anything else
 */
export function dataUrlToBytes(url) {
  if (typeof url !== "string") return null;
  const match = /^data:([^;,]*)(?:;[^;,]*)*;base64,/i.exec(url);
  if (!match) return null;
  try {
    return { mediaType: match[1].toLowerCase(), bytes: base64ToBytes(url.slice(match[0].length).trim()) };
  } catch {
    return null;
  }
}
