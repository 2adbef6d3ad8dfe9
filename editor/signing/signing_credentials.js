/**
 * Signing credentials: the signer's name, the non-extractable private key and a self-signed
 * certificate made for that name. The core builds the certificate's DER; the page only hands the
 * to-be-signed part to the crypto service and the signature back to the core. The name and the
 * certificate live in local storage, the private key in the key database. Signing again under the
 * same name reuses them; another name replaces all three.
 */
import { base64ToBytes, bytesToBase64 } from "../platform/base64.js";
import { callCore } from "../platform/core_client.js";
import { generateSigningKeyPair, loadSigningPrivateKey, saveSigningPrivateKey, signWithKey } from "./signing_keys.js";

export const SIGNING_NAME_KEY = "corvexpdf_signing_name";
export const SIGNING_CERT_KEY = "corvexpdf_signing_cert";
/** Older versions kept a private key here; it is removed whenever credentials are stored. */
export const LEGACY_SIGNING_KEY_KEY = "corvexpdf_signing_key";
export const SIGNER_NAME_KEY = "corvexpdf_signer_name";

export const CREDENTIALS_FAILED = "Failed to load or create signing credentials";

/**
 * @typedef {object} SigningCredentials
 * @property {string} name the signer name the certificate was made for
 * @property {CryptoKey} privateKey
 * @property {Uint8Array} certificate the certificate, DER
 * @property {string} certBase64
 */

/**
 * What the credentials are made and kept with; the page's own unless a caller gives another.
 * @typedef {object} CredentialEnvironment
 * @property {Pick<Storage, "getItem" | "setItem" | "removeItem">} storage local storage
 * @property {{save: (key: CryptoKey) => Promise<void>, load: () => Promise<CryptoKey | null>}} keyStore
 * @property {(op: string, args: object) => Promise<Record<string, any>>} callCore
 * @property {() => Promise<CryptoKeyPair>} generateKeyPair
 * @property {(key: CryptoKey, data: Uint8Array) => Promise<Uint8Array>} sign
 * @property {(key: CryptoKey) => Promise<Uint8Array>} exportPublicKey SubjectPublicKeyInfo, DER
 * @property {() => Date} now
 */

/** @returns {CredentialEnvironment} */
export function pageCredentialEnvironment() {
  return {
    storage: globalThis.localStorage,
    keyStore: { save: (key) => saveSigningPrivateKey(key), load: () => loadSigningPrivateKey() },
    callCore: (op, args) => callCore(op, args),
    generateKeyPair: () => generateSigningKeyPair(),
    sign: (key, data) => signWithKey(key, data),
    exportPublicKey: async (key) => new Uint8Array(await globalThis.crypto.subtle.exportKey("spki", key)),
    now: () => new Date(),
  };
}

/**
 * A DER certificate begins with a SEQUENCE whose length covers the rest of the bytes.
 * @param {Uint8Array} der
 * @returns {boolean}
 */
export function looksLikeDerCertificate(der) {
  if (der.length < 4 || der[0] !== 0x30) return false;
  const first = der[1];
  if (first < 0x80) return 2 + first === der.length;
  const count = first & 0x7f;
  if (count < 1 || count > 4 || der.length < 2 + count) return false;
  let length = 0;
  for (let index = 0; index < count; index += 1) length = length * 256 + der[2 + index];
  return 2 + count + length === der.length;
}

/**
 * Makes the self-signed certificate for a key pair: the core writes the to-be-signed part (with a
 * random serial), the crypto service signs it, the core assembles the certificate.
 * @param {string} commonName
 * @param {CryptoKeyPair} keyPair
 * @param {CredentialEnvironment} [environment]
 * @returns {Promise<Uint8Array>} the certificate, DER
 */
export async function generateSelfSignedCertificate(commonName, keyPair, environment = pageCredentialEnvironment()) {
  const publicKey = await environment.exportPublicKey(keyPair.publicKey);
  const { tbs } = await environment.callCore("signing-certificate-tbs", {
    commonName,
    publicKey,
    notBefore: environment.now().toISOString(),
  });
  const signature = await environment.sign(keyPair.privateKey, tbs);
  const { certificate } = await environment.callCore("signing-certificate-assemble", { tbs, signature });
  return certificate.slice();
}

/**
 * Keeps new credentials: name and certificate in local storage (the legacy key entry removed), the
 * private key in the key database. When the key cannot be kept the signing goes on with the key in
 * memory, and the stored certificate is dropped so that a later run makes new credentials instead
 * of pairing this certificate with an older key.
 * @param {string} commonName
 * @param {CryptoKeyPair} keyPair
 * @param {Uint8Array} certificate DER
 * @param {CredentialEnvironment} [environment]
 * @returns {Promise<string>} the certificate, Base64
 */
export async function storeSigningCredentials(
  commonName,
  keyPair,
  certificate,
  environment = pageCredentialEnvironment(),
) {
  const certBase64 = bytesToBase64(certificate);
  const { storage } = environment;
  storage.setItem(SIGNING_NAME_KEY, commonName);
  storage.setItem(SIGNING_CERT_KEY, certBase64);
  storage.removeItem(LEGACY_SIGNING_KEY_KEY);
  try {
    await environment.keyStore.save(keyPair.privateKey);
  } catch (error) {
    console.warn("Unable to persist private signing key:", error);
    storage.removeItem(SIGNING_CERT_KEY);
  }
  return certBase64;
}

/**
 * Loads the stored credentials; anything missing or unreadable counts as none.
 * @param {CredentialEnvironment} [environment]
 * @returns {Promise<SigningCredentials | null>}
 */
export async function loadSigningCredentials(environment = pageCredentialEnvironment()) {
  try {
    const name = environment.storage.getItem(SIGNING_NAME_KEY);
    const certBase64 = environment.storage.getItem(SIGNING_CERT_KEY);
    if (name === null || certBase64 === null) return null;
    const privateKey = await environment.keyStore.load();
    if (!privateKey) return null;
    const certificate = base64ToBytes(certBase64);
    if (!looksLikeDerCertificate(certificate)) throw new Error("The stored certificate is not DER.");
    return { name, privateKey, certificate, certBase64 };
  } catch (error) {
    console.warn("Failed to load signing credentials:", error);
    return null;
  }
}

/**
 * The credentials for a signer: the stored ones when they were made for exactly this name,
 * otherwise new ones (kept for the next signing).
 * @param {string} signerName
 * @param {CredentialEnvironment} [environment]
 * @returns {Promise<SigningCredentials>}
 */
export async function credentialsFor(signerName, environment = pageCredentialEnvironment()) {
  const stored = await loadSigningCredentials(environment);
  if (stored && stored.name === signerName) return stored;
  console.log("Generating new signing certificate for:", signerName);
  try {
    const keyPair = await environment.generateKeyPair();
    const certificate = await generateSelfSignedCertificate(signerName, keyPair, environment);
    const certBase64 = await storeSigningCredentials(signerName, keyPair, certificate, environment);
    return { name: signerName, privateKey: keyPair.privateKey, certificate, certBase64 };
  } catch (error) {
    console.error("[PDF Signing]", error);
    throw new Error(CREDENTIALS_FAILED, { cause: error });
  }
}
