import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";

import {
  CREDENTIALS_FAILED,
  LEGACY_SIGNING_KEY_KEY,
  SIGNING_CERT_KEY,
  SIGNING_NAME_KEY,
  credentialsFor,
  loadSigningCredentials,
  looksLikeDerCertificate,
} from "../../editor/signing/signing_credentials.js";
import {
  NO_INDEXED_DB,
  OPEN_FAILED,
  SIGNING_KEY_ALGORITHM,
  generateSigningKeyPair,
  openSigningKeyDb,
  signWithKey,
} from "../../editor/signing/signing_keys.js";
import { formatPdfDate, signPdfPureJs, signedPdfFileName } from "../../editor/signing/sign_pdf.js";
import { ALL_VALID_STATUS, NOT_ALL_VALID_STATUS, verificationStatus } from "../../editor/signing/verify_signatures.js";
import { DEFAULT_REASON, NAME_PROMPT, applyDigitalSignature } from "../../editor/signing/workflow_signing.js";
import { bytesToBase64 } from "../../editor/platform/base64.js";

const { subtle } = globalThis.crypto;

describe("formatPdfDate", () => {
  const moment = new Date("2026-12-15T05:30:07.000Z");
  const cases = [
    { name: "an hour east of UTC", date: moment, offset: 60, expected: "D:20261215063007+01'00'" },
    { name: "on UTC the sign is plus", date: moment, offset: 0, expected: "D:20261215053007+00'00'" },
    { name: "five hours west of UTC", date: moment, offset: -300, expected: "D:20261215003007-05'00'" },
    { name: "half-hour zone east", date: moment, offset: 330, expected: "D:20261215110007+05'30'" },
    { name: "half-hour zone west", date: moment, offset: -210, expected: "D:20261215020007-03'30'" },
    {
      name: "west of UTC the local date can still be the old year",
      date: new Date("2027-01-01T02:04:05.000Z"),
      offset: -300,
      expected: "D:20261231210405-05'00'",
    },
    {
      name: "far east of UTC the local date is already the next day",
      date: new Date("2026-02-28T20:00:00.000Z"),
      offset: 780,
      expected: "D:20260301090000+13'00'",
    },
  ];
  for (const { name, date, offset, expected } of cases) {
    it(name, () => assert.equal(formatPdfDate(date, offset), expected));
  }

  describe("without an offset it uses the local zone's", () => {
    const savedZone = process.env.TZ;
    afterEach(() => {
      if (savedZone === undefined) delete process.env.TZ;
      else process.env.TZ = savedZone;
    });
    const zones = [
      { zone: "Etc/GMT+5", suffix: "-05'00'", local: "D:20261215003007" },
      { zone: "Asia/Kolkata", suffix: "+05'30'", local: "D:20261215110007" },
      { zone: "UTC", suffix: "+00'00'", local: "D:20261215053007" },
    ];
    for (const { zone, suffix, local } of zones) {
      it(zone, () => {
        process.env.TZ = zone;
        assert.equal(formatPdfDate(moment), `${local}${suffix}`);
      });
    }
  });
});

describe("signedPdfFileName", () => {
  const cases = [
    { name: "report.pdf", expected: "report_signed.pdf" },
    { name: "Scan.PDF", expected: "Scan_signed.pdf" },
    { name: "notes.pdf.pdf", expected: "notes.pdf_signed.pdf" },
    { name: "archive.tar", expected: "archive.tar_signed.pdf" },
    { name: null, expected: "document_signed.pdf" },
    { name: "", expected: "document_signed.pdf" },
  ];
  for (const { name, expected } of cases) {
    it(`${JSON.stringify(name)} → ${expected}`, () => assert.equal(signedPdfFileName(name), expected));
  }
});

describe("the signing key pair", () => {
  it("is RSASSA-PKCS1-v1_5, 2048 bits, exponent 65537, SHA-256, and its private half cannot be exported", async () => {
    const { privateKey, publicKey } = await generateSigningKeyPair();
    assert.equal(privateKey.extractable, false);
    assert.deepEqual([...privateKey.usages].sort(), ["sign"]);
    assert.equal(privateKey.algorithm.name, "RSASSA-PKCS1-v1_5");
    assert.equal(privateKey.algorithm.modulusLength, 2048);
    assert.deepEqual([...privateKey.algorithm.publicExponent], [1, 0, 1]);
    assert.equal(privateKey.algorithm.hash.name, "SHA-256");
    for (const format of ["pkcs8", "jwk"]) {
      await assert.rejects(subtle.exportKey(format, privateKey), `the private key must not export as ${format}`);
    }
    const data = new TextEncoder().encode("signed bytes");
    const signature = await signWithKey(privateKey, data);
    assert.equal(signature.length, 256);
    assert.ok(await subtle.verify(SIGNING_KEY_ALGORITHM.name, publicKey, signature, data));
  });
});

describe("openSigningKeyDb failures", () => {
  /** A factory whose open request fails the way the given callback makes it fail. */
  const failingFactory = (fail) => ({
    open() {
      const request = { error: new Error("quota") };
      queueMicrotask(() => fail(request));
      return request;
    },
  });
  const cases = [
    { name: "no object database", factory: undefined, message: NO_INDEXED_DB },
    { name: "the open request fails", factory: failingFactory((request) => request.onerror()), message: OPEN_FAILED },
    {
      name: "the open request is blocked",
      factory: failingFactory((request) => request.onblocked()),
      message: OPEN_FAILED,
    },
    {
      name: "opening throws",
      factory: {
        open() {
          throw new Error("security");
        },
      },
      message: OPEN_FAILED,
    },
  ];
  for (const { name, factory, message } of cases) {
    it(name, () => assert.rejects(openSigningKeyDb(factory), { message }));
  }
});

/** Reads a DER length at `offset`; returns [length, header size]. */
function derLength(bytes, offset) {
  const first = bytes[offset];
  if (first < 0x80) return [first, 1];
  let length = 0;
  for (let index = 1; index <= (first & 0x7f); index += 1) length = length * 256 + bytes[offset + index];
  return [length, 1 + (first & 0x7f)];
}

/** A DER SEQUENCE around the given parts. */
function derSequence(...parts) {
  const body = Buffer.concat(parts.map((part) => Buffer.from(part)));
  const length = body.length < 0x80 ? [body.length] : [0x82, body.length >> 8, body.length & 0xff];
  return new Uint8Array([0x30, ...length, ...body]);
}

/**
 * The credential environment with the page's real crypto service and in-memory storage. The two
 * certificate operations check what the page hands them as the core does: the to-be-signed part
 * must be signed by the private key whose public half it names, else the assembly refuses.
 */
function memoryEnvironment({ keyStoreFails = false } = {}) {
  const items = new Map();
  let storedKey = null;
  const calls = [];
  const publicKeys = new Map();
  let serial = 0;
  return {
    items,
    calls,
    storage: {
      getItem: (key) => (items.has(key) ? items.get(key) : null),
      setItem: (key, value) => items.set(key, String(value)),
      removeItem: (key) => items.delete(key),
    },
    keyStore: {
      save: async (key) => {
        if (keyStoreFails) throw new Error("Failed to store signing key");
        storedKey = key;
      },
      load: async () => storedKey,
    },
    generateKeyPair: () => generateSigningKeyPair(),
    sign: (key, data) => signWithKey(key, data),
    exportPublicKey: async (key) => new Uint8Array(await subtle.exportKey("spki", key)),
    now: () => new Date("2026-12-15T05:30:00.000Z"),
    async callCore(op, args) {
      calls.push({ op, args });
      if (op === "signing-certificate-tbs") {
        serial += 1;
        const tbs = derSequence([0x02, 0x01, serial], new TextEncoder().encode(args.commonName), args.publicKey);
        publicKeys.set(bytesToBase64(tbs), args.publicKey);
        return { tbs };
      }
      if (op === "signing-certificate-assemble") {
        const spki = publicKeys.get(bytesToBase64(args.tbs));
        const key = await subtle.importKey("spki", spki, SIGNING_KEY_ALGORITHM, true, ["verify"]);
        if (!(await subtle.verify(SIGNING_KEY_ALGORITHM.name, key, args.signature, args.tbs))) {
          throw new Error("The certificate signature does not verify.");
        }
        return { certificate: derSequence(args.tbs, args.signature) };
      }
      throw new Error(`unexpected op ${op}`);
    },
  };
}

/** The serial the memory environment wrote into a certificate. */
function serialOf(certificate) {
  const [, header] = derLength(certificate, 1);
  const [, innerHeader] = derLength(certificate, 1 + header + 1);
  return certificate[1 + header + 1 + innerHeader + 2];
}

describe("signing credentials", () => {
  it("the first signing makes a certificate for the name and keeps name, certificate and key", async () => {
    const environment = memoryEnvironment();
    environment.items.set(LEGACY_SIGNING_KEY_KEY, "old private key");
    const credentials = await credentialsFor("Ada Lovelace", environment);
    assert.equal(credentials.name, "Ada Lovelace");
    assert.equal(credentials.privateKey.extractable, false);
    assert.ok(looksLikeDerCertificate(credentials.certificate));
    assert.equal(environment.items.get(SIGNING_NAME_KEY), "Ada Lovelace");
    assert.equal(environment.items.get(SIGNING_CERT_KEY), bytesToBase64(credentials.certificate));
    assert.equal(environment.items.has(LEGACY_SIGNING_KEY_KEY), false);
    const tbsCall = environment.calls.find((call) => call.op === "signing-certificate-tbs");
    assert.equal(tbsCall.args.notBefore, "2026-12-15T05:30:00.000Z");
    const publicKey = await subtle.importKey("spki", tbsCall.args.publicKey, SIGNING_KEY_ALGORITHM, true, ["verify"]);
    assert.equal(publicKey.algorithm.modulusLength, 2048);
  });

  it("the same name reuses the stored certificate and key; another name replaces both", async () => {
    const environment = memoryEnvironment();
    const first = await credentialsFor("Ada", environment);
    const again = await credentialsFor("Ada", environment);
    assert.equal(serialOf(again.certificate), serialOf(first.certificate));
    assert.equal(again.privateKey, first.privateKey);
    assert.equal(environment.calls.filter((call) => call.op === "signing-certificate-tbs").length, 1);

    const other = await credentialsFor("Ada ", environment);
    assert.notEqual(serialOf(other.certificate), serialOf(first.certificate));
    assert.notEqual(other.privateKey, first.privateKey);
    assert.equal(environment.items.get(SIGNING_NAME_KEY), "Ada ");
    const reloaded = await loadSigningCredentials(environment);
    assert.equal(reloaded.privateKey, other.privateKey);
    assert.deepEqual(reloaded.certificate, other.certificate);
  });

  it("a key that cannot be kept still signs, and the next signing makes new credentials", async () => {
    const environment = memoryEnvironment({ keyStoreFails: true });
    const first = await credentialsFor("Ada", environment);
    assert.equal(first.name, "Ada");
    assert.equal(await loadSigningCredentials(environment), null);
    const second = await credentialsFor("Ada", environment);
    assert.notEqual(serialOf(second.certificate), serialOf(first.certificate));
  });

  it("a failure while making credentials fails with the credentials sentence", async () => {
    const environment = memoryEnvironment();
    environment.callCore = async () => {
      throw new Error("core refused");
    };
    await assert.rejects(credentialsFor("Ada", environment), { message: CREDENTIALS_FAILED });
  });

  describe("stored credentials that count as none", () => {
    const cases = [
      { name: "no stored name", drop: SIGNING_NAME_KEY },
      { name: "no stored certificate", drop: SIGNING_CERT_KEY },
      { name: "no stored key", dropKey: true },
      { name: "a certificate that is not Base64", set: [SIGNING_CERT_KEY, "%%%"] },
      { name: "a certificate that is not DER", set: [SIGNING_CERT_KEY, bytesToBase64(new Uint8Array([1, 2, 3, 4]))] },
      { name: "a truncated certificate", truncate: true },
    ];
    for (const { name, drop, dropKey, set, truncate } of cases) {
      it(name, async () => {
        const environment = memoryEnvironment();
        const made = await credentialsFor("Ada", environment);
        assert.ok(await loadSigningCredentials(environment), "the untouched credentials load");
        if (drop) environment.items.delete(drop);
        if (dropKey) environment.keyStore.load = async () => null;
        if (set) environment.items.set(...set);
        if (truncate) environment.items.set(SIGNING_CERT_KEY, bytesToBase64(made.certificate.subarray(0, 40)));
        assert.equal(await loadSigningCredentials(environment), null);
      });
    }
  });
});

describe("signPdfPureJs", () => {
  it("signs exactly the bytes the core hands back, with the certificate's key, and returns the finished file", async () => {
    const environment = memoryEnvironment();
    const baseCall = environment.callCore;
    const signedData = new TextEncoder().encode("bytes [0,a) and [b,end)");
    let finishArgs = null;
    environment.callCore = async (op, args) => {
      if (op === "sign-prepare") {
        environment.calls.push({ op, args });
        return { pdf: new Uint8Array([1, 2, 3]), byteRange: [0, 1, 2, 1], signedData };
      }
      if (op === "sign-finish") {
        finishArgs = args;
        return { pdf: new Uint8Array([9, 9, 9]) };
      }
      return baseCall(op, args);
    };
    const input = new Uint8Array([37, 80, 68, 70]);
    const signed = await signPdfPureJs(input, "Ada", "", "Paris", environment);
    assert.deepEqual([...signed], [9, 9, 9]);
    const prepare = environment.calls.find((call) => call.op === "sign-prepare").args;
    assert.equal(prepare.pdf, input);
    assert.equal(prepare.signerName, "Ada");
    assert.equal(prepare.reason, "");
    assert.equal(prepare.location, "Paris");
    assert.match(prepare.signingTime, /^D:20261215\d{6}[+-]\d{2}'\d{2}'$/);
    const stored = await loadSigningCredentials(environment);
    assert.deepEqual(finishArgs.certificate, stored.certificate);
    assert.deepEqual([...finishArgs.pdf], [1, 2, 3]);
    const spki = environment.calls.find((call) => call.op === "signing-certificate-tbs").args.publicKey;
    const publicKey = await subtle.importKey("spki", spki, SIGNING_KEY_ALGORITHM, true, ["verify"]);
    assert.ok(await subtle.verify(SIGNING_KEY_ALGORITHM.name, publicKey, finishArgs.signature, signedData));
  });
});

describe("verificationStatus", () => {
  const cases = [
    {
      name: "every signature intact",
      report: { signatures: [{}], allValid: true },
      status: ALL_VALID_STATUS,
      type: "success",
    },
    {
      name: "one signature broken",
      report: { signatures: [{}, {}], allValid: false },
      status: NOT_ALL_VALID_STATUS,
      type: "error",
    },
    {
      name: "no signature at all",
      report: { signatures: [], allValid: false },
      status: NOT_ALL_VALID_STATUS,
      type: "error",
    },
  ];
  for (const { name, report, status, type } of cases) {
    it(name, () => assert.deepEqual(verificationStatus(report), { status, statusType: type }));
  }
});

describe("applyDigitalSignature", () => {
  const input = new Uint8Array([37, 80, 68, 70, 45]);
  /** Runs the step with a recording signer; returns what it gave back and how it was asked to sign. */
  async function runStep(config, { storedName = null, answer = null, signFails = false } = {}) {
    const environment = memoryEnvironment();
    if (storedName !== null) environment.items.set(SIGNING_NAME_KEY, storedName);
    const prompts = [];
    const signs = [];
    const output = await applyDigitalSignature(input, config, {
      environment,
      prompt: (message) => {
        prompts.push(message);
        return answer;
      },
      sign: async (bytes, name, reason, location) => {
        signs.push({ bytes, name, reason, location });
        if (signFails) throw new Error("core refused");
        return new Uint8Array([7, 7]);
      },
    });
    return { output, prompts, signs };
  }

  it("signs under the stored name with the default reason and an empty location", async () => {
    const { output, prompts, signs } = await runStep({}, { storedName: "Grace" });
    assert.deepEqual([...output], [7, 7]);
    assert.deepEqual(prompts, []);
    assert.deepEqual(signs, [{ bytes: input, name: "Grace", reason: DEFAULT_REASON, location: "" }]);
  });

  it("asks for a name when none is stored and uses the configured reason and location", async () => {
    const { signs, prompts } = await runStep({ reason: "Approved", location: "Oslo" }, { answer: "Linus" });
    assert.deepEqual(prompts, [NAME_PROMPT]);
    assert.deepEqual(signs, [{ bytes: input, name: "Linus", reason: "Approved", location: "Oslo" }]);
  });

  const unchanged = [
    {
      name: "a custom certificate",
      config: { certType: "custom", certData: "MIIB" },
      options: { storedName: "Grace" },
    },
    { name: "no name given at the prompt", config: {}, options: { answer: null } },
    { name: "an empty name given at the prompt", config: {}, options: { answer: "" } },
    { name: "a signing failure", config: {}, options: { storedName: "Grace", signFails: true } },
  ];
  for (const { name, config, options } of unchanged) {
    it(`passes the document on unchanged after ${name}`, async () => {
      const { output } = await runStep(config, options);
      assert.equal(output, input);
    });
  }
});
