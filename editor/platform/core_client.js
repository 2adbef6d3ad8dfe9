/**
 * The core-service client: calls POST /api/core/<op> with a binary envelope (a JSON header plus raw
 * byte blobs referenced from the header as {"$blob": i}) and turns {ok:false, error} replies into
 * Error objects carrying the core's sentence. Bytes never travel as Base64 on this channel.
 */

const MAGIC = [0x43, 0x56, 0x58, 0x31]; // "CVX1"
const FIXED_BYTES = 12;
const BLOB_KEY = "$blob";
export const ENVELOPE_MEDIA_TYPE = "application/x-corvex-envelope";

/**
 * Replaces every byte array in the arguments by a blob reference and collects the arrays in order.
 * @param {unknown} value
 * @param {Uint8Array[]} blobs filled in order of appearance
 * @returns {unknown} the JSON-ready value
 */
function extractBlobs(value, blobs) {
  if (value instanceof ArrayBuffer) return extractBlobs(new Uint8Array(value), blobs);
  if (ArrayBuffer.isView(value)) {
    blobs.push(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return { [BLOB_KEY]: blobs.length - 1 };
  }
  if (Array.isArray(value)) return value.map((item) => extractBlobs(item, blobs));
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, extractBlobs(item, blobs)]));
  }
  return value;
}

/**
 * Builds an envelope. Byte arrays anywhere in `args` travel as blobs.
 * @param {object} args the operation's argument object
 * @returns {Uint8Array}
 */
export function encodeEnvelope(args) {
  /** @type {Uint8Array[]} */
  const blobs = [];
  const header = new TextEncoder().encode(JSON.stringify(extractBlobs(args, blobs)));
  const headerStart = FIXED_BYTES + 8 * blobs.length;
  const total = headerStart + header.length + blobs.reduce((sum, blob) => sum + blob.length, 0);
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  bytes.set(MAGIC);
  view.setUint32(4, header.length, true);
  view.setUint32(8, blobs.length, true);
  blobs.forEach((blob, index) => view.setBigUint64(FIXED_BYTES + 8 * index, BigInt(blob.length), true));
  bytes.set(header, headerStart);
  let offset = headerStart + header.length;
  for (const blob of blobs) {
    bytes.set(blob, offset);
    offset += blob.length;
  }
  return bytes;
}

/**
 * Replaces every {"$blob": i} in a decoded header by a view of blob i.
 * @param {unknown} value
 * @param {Uint8Array[]} blobs
 * @returns {unknown}
 */
function resolveBlobs(value, blobs) {
  if (Array.isArray(value)) return value.map((item) => resolveBlobs(item, blobs));
  if (value === null || typeof value !== "object") return value;
  const keys = Object.keys(value);
  if (keys.length === 1 && keys[0] === BLOB_KEY) {
    const blob = blobs[value[BLOB_KEY]];
    if (!blob) throw new Error(`The reply refers to a missing blob: ${value[BLOB_KEY]}.`);
    return blob;
  }
  return Object.fromEntries(keys.map((key) => [key, resolveBlobs(value[key], blobs)]));
}

/**
 * Reads an envelope; blob references in the header become Uint8Array views of the reply (no copies).
 * @param {Uint8Array | ArrayBuffer} input
 * @returns {Record<string, any>} the header with its blobs in place
 */
export function decodeEnvelope(input) {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const broken = (reason) => new Error(`The reply is not a valid envelope: ${reason}.`);
  if (bytes.length < FIXED_BYTES || MAGIC.some((byte, index) => bytes[index] !== byte)) throw broken("bad magic");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const headerLength = view.getUint32(4, true);
  const blobCount = view.getUint32(8, true);
  const headerStart = FIXED_BYTES + 8 * blobCount;
  if (headerStart + headerLength > bytes.length) throw broken("truncated header");
  const blobs = [];
  let offset = headerStart + headerLength;
  for (let index = 0; index < blobCount; index += 1) {
    const length = Number(view.getBigUint64(FIXED_BYTES + 8 * index, true));
    if (length > bytes.length - offset) throw broken("truncated blob");
    blobs.push(bytes.subarray(offset, offset + length));
    offset += length;
  }
  if (offset !== bytes.length) throw broken("bytes after the last blob");
  const header = JSON.parse(new TextDecoder().decode(bytes.subarray(headerStart, headerStart + headerLength)));
  return /** @type {Record<string, any>} */ (resolveBlobs(header, blobs));
}

/**
 * Calls a core operation. Resolves with the reply header (without `ok`, blobs in place); rejects
 * with an Error whose message is the core's sentence when it refused, and whose `details` holds
 * the rest of the failure reply (for example the report of a refused engine run).
 * @param {string} op
 * @param {object} [args] byte arrays anywhere in it travel as blobs
 * @param {{fetch?: typeof fetch, base?: string}} [options] for tests: another fetch or origin
 * @returns {Promise<Record<string, any>>}
 */
export async function callCore(op, args = {}, { fetch: fetchFn = globalThis.fetch, base = "" } = {}) {
  const response = await fetchFn(`${base}/api/core/${encodeURIComponent(op)}`, {
    method: "POST",
    headers: { "Content-Type": ENVELOPE_MEDIA_TYPE },
    body: encodeEnvelope(args),
  });
  const reply = decodeEnvelope(new Uint8Array(await response.arrayBuffer()));
  const succeeded = reply.ok === true;
  delete reply.ok;
  if (!succeeded) {
    const { error: sentence, ...details } = reply;
    const message = typeof sentence === "string" ? sentence : `Core operation ${op} failed.`;
    throw Object.assign(new Error(message), { details });
  }
  return reply;
}
