/**
 * The signing key: an RSA key pair made by the web view's crypto service, whose private half is
 * created non-extractable (it can sign, but its value can never be read out), and the object
 * database that keeps that private key between runs of the program. The key is stored as the
 * platform's key object, never as bytes; only the crypto service ever touches its value.
 */

export const SIGNING_KEY_DB_NAME = "corvexpdf-signing";
export const SIGNING_KEY_DB_VERSION = 1;
export const SIGNING_KEY_STORE_NAME = "keys";
export const SIGNING_KEY_ID = "default-signing-key";

/** RSASSA-PKCS1-v1_5 with a 2048-bit modulus, exponent 65537 and SHA-256. */
export const SIGNING_KEY_ALGORITHM = Object.freeze({
  name: "RSASSA-PKCS1-v1_5",
  modulusLength: 2048,
  publicExponent: new Uint8Array([0x01, 0x00, 0x01]),
  hash: "SHA-256",
});

export const NO_INDEXED_DB = "IndexedDB is not available";
export const OPEN_FAILED = "Failed to open signing key database";
export const STORE_FAILED = "Failed to store signing key";
export const STORE_ABORTED = "Signing key storage aborted";
export const LOAD_FAILED = "Failed to load signing key";

/** @returns {SubtleCrypto} the page's crypto service */
function subtleCrypto() {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error("The crypto service is not available on this page.");
  return subtle;
}

/**
 * Makes a new key pair; the private key can sign but is never exportable.
 * @param {SubtleCrypto} [subtle]
 * @returns {Promise<CryptoKeyPair>}
 */
export function generateSigningKeyPair(subtle = subtleCrypto()) {
  return /** @type {Promise<CryptoKeyPair>} */ (subtle.generateKey(SIGNING_KEY_ALGORITHM, false, ["sign", "verify"]));
}

/**
 * Signs bytes with a private key of the algorithm above.
 * @param {CryptoKey} privateKey
 * @param {Uint8Array} data
 * @param {SubtleCrypto} [subtle]
 * @returns {Promise<Uint8Array>} the RSASSA-PKCS1-v1_5 signature
 */
export async function signWithKey(privateKey, data, subtle = subtleCrypto()) {
  return new Uint8Array(await subtle.sign(SIGNING_KEY_ALGORITHM.name, privateKey, data));
}

/**
 * Opens the key database, creating its one store on first use.
 * @param {IDBFactory | undefined} [factory] the page's object database unless given
 * @returns {Promise<IDBDatabase>}
 */
export function openSigningKeyDb(factory = globalThis.indexedDB) {
  if (!factory) return Promise.reject(new Error(NO_INDEXED_DB));
  return new Promise((resolve, reject) => {
    let request;
    try {
      request = factory.open(SIGNING_KEY_DB_NAME, SIGNING_KEY_DB_VERSION);
    } catch (error) {
      reject(new Error(OPEN_FAILED, { cause: error }));
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(SIGNING_KEY_STORE_NAME)) {
        db.createObjectStore(SIGNING_KEY_STORE_NAME, { keyPath: "id" });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(new Error(OPEN_FAILED, { cause: request.error }));
    request.onblocked = () => reject(new Error(OPEN_FAILED));
  });
}

/**
 * Stores the private key as the one record of the store, replacing any earlier one.
 * @param {CryptoKey} privateKey
 * @param {IDBFactory | undefined} [factory]
 * @returns {Promise<void>}
 */
export async function saveSigningPrivateKey(privateKey, factory = globalThis.indexedDB) {
  const db = await openSigningKeyDb(factory);
  try {
    await new Promise((resolve, reject) => {
      const transaction = db.transaction(SIGNING_KEY_STORE_NAME, "readwrite");
      transaction.oncomplete = () => resolve(undefined);
      transaction.onerror = () => reject(new Error(STORE_FAILED, { cause: transaction.error }));
      transaction.onabort = () => reject(new Error(transaction.error ? STORE_FAILED : STORE_ABORTED));
      transaction.objectStore(SIGNING_KEY_STORE_NAME).put({ id: SIGNING_KEY_ID, key: privateKey });
    });
  } catch (error) {
    throw error instanceof Error && (error.message === STORE_FAILED || error.message === STORE_ABORTED)
      ? error
      : new Error(STORE_FAILED, { cause: error });
  } finally {
    db.close();
  }
}

/**
 * Reads the stored private key.
 * @param {IDBFactory | undefined} [factory]
 * @returns {Promise<CryptoKey | null>} null when none is stored
 */
export async function loadSigningPrivateKey(factory = globalThis.indexedDB) {
  const db = await openSigningKeyDb(factory);
  try {
    return await new Promise((resolve, reject) => {
      let request;
      try {
        request = db
          .transaction(SIGNING_KEY_STORE_NAME, "readonly")
          .objectStore(SIGNING_KEY_STORE_NAME)
          .get(SIGNING_KEY_ID);
      } catch (error) {
        reject(new Error(LOAD_FAILED, { cause: error }));
        return;
      }
      request.onsuccess = () => resolve(request.result?.key ?? null);
      request.onerror = () => reject(new Error(LOAD_FAILED, { cause: request.error }));
    });
  } finally {
    db.close();
  }
}
