import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DOCX_FALLBACK_LOG,
  JPG_FALLBACK_LOG,
  NO_DOCX_SOURCE_MESSAGE,
  REDACTIONS_FAILED_MESSAGE,
  chooseDocxSource,
  exportedOrFallbackSource,
  exportedOrOpenSource,
} from "../../editor/convert/source_bytes.js";

/** Bytes of a given length whose first byte names where they came from. */
function bytes(length, tag) {
  const data = new Uint8Array(length);
  data[0] = tag;
  return data;
}

const EXPORTED = 1;
const ORIGINAL = 2;
const STABLE = 3;
const LIBRARY = 4;
const WORKING = 5;

/**
 * A source access whose export and library copy are given; every call and log is recorded.
 * @param {{exported?: Uint8Array | null | Error, pending?: boolean, library?: Uint8Array | null | Error,
 *   original?: Uint8Array | null, stable?: Uint8Array | null, working?: Uint8Array | null}} given
 */
function fakeAccess(given) {
  const calls = [];
  const logs = [];
  const access = {
    exportPdf: async () => {
      calls.push("export");
      if (given.exported instanceof Error) throw given.exported;
      return given.exported ?? null;
    },
    redactionsPending: () => Boolean(given.pending),
    libraryCopy: async () => {
      calls.push("library");
      if (given.library instanceof Error) throw given.library;
      return given.library ?? null;
    },
    state: {
      originalDocxExportSourcePdfData: given.original ?? null,
      docxExportSourcePdfData: given.stable ?? null,
      decryptedPdfData: given.working ?? null,
    },
    log: (message) => logs.push(message),
  };
  return { access, calls, logs };
}

const everySnapshot = {
  original: bytes(5000, ORIGINAL),
  stable: bytes(4000, STABLE),
  library: bytes(3000, LIBRARY),
  working: bytes(2000, WORKING),
};

describe("the Word export's source", () => {
  it("takes the first usable source in the fallback order", async () => {
    const failed = new Error("export broke");
    const cases = [
      {
        name: "the export when it works",
        given: { ...everySnapshot, exported: bytes(1000, EXPORTED) },
        from: EXPORTED,
      },
      {
        name: "the ingest snapshot after a failed export",
        given: { ...everySnapshot, exported: failed },
        from: ORIGINAL,
      },
      {
        name: "the ingest snapshot when the export is a stub",
        given: { ...everySnapshot, exported: bytes(999, EXPORTED) },
        from: ORIGINAL,
      },
      {
        name: "the stable snapshot when the ingest one is too short",
        given: { ...everySnapshot, exported: failed, original: bytes(1000, ORIGINAL) },
        from: STABLE,
      },
      {
        name: "a small stable snapshot still counts",
        given: { ...everySnapshot, exported: null, original: null, stable: bytes(101, STABLE) },
        from: STABLE,
      },
      {
        name: "the library's copy after the snapshots",
        given: { ...everySnapshot, exported: failed, original: null, stable: bytes(100, STABLE) },
        from: LIBRARY,
      },
      {
        name: "the working bytes when the library has no copy",
        given: { ...everySnapshot, exported: failed, original: null, stable: null, library: new Error("gone") },
        from: WORKING,
      },
    ];
    for (const { name, given, from } of cases) {
      const { access } = fakeAccess(given);
      const source = await chooseDocxSource(access);
      assert.equal(source[0], from, name);
    }
  });

  it("converts a copy, never the session's own bytes", async () => {
    const { access } = fakeAccess({ ...everySnapshot, exported: null });
    const source = await chooseDocxSource(access);
    assert.deepEqual(source, everySnapshot.original);
    assert.notEqual(source.buffer, everySnapshot.original.buffer);
  });

  it("logs a failed export before falling back", async () => {
    const { access, logs } = fakeAccess({ ...everySnapshot, exported: new Error("export broke") });
    await chooseDocxSource(access);
    assert.deepEqual(logs, [DOCX_FALLBACK_LOG]);
  });

  it("never reads the unredacted snapshots while redactions are pending", async () => {
    const failure = new Error("The redaction could not be verified.");
    const cases = [
      { name: "export failure", exported: failure, message: failure.message },
      { name: "no export", exported: null, message: REDACTIONS_FAILED_MESSAGE },
      { name: "stub export", exported: bytes(500, EXPORTED), message: REDACTIONS_FAILED_MESSAGE },
    ];
    for (const { name, exported, message } of cases) {
      const { access, calls, logs } = fakeAccess({ ...everySnapshot, exported, pending: true });
      await assert.rejects(chooseDocxSource(access), { message }, name);
      assert.deepEqual(calls, ["export"], `${name}: nothing else is read`);
      assert.deepEqual(logs, [], name);
    }
  });

  it("refuses when no source is long enough", async () => {
    const { access } = fakeAccess({
      exported: new Error("export broke"),
      original: bytes(1000, ORIGINAL),
      stable: bytes(100, STABLE),
      library: new Uint8Array(0),
      working: bytes(1000, WORKING),
    });
    await assert.rejects(chooseDocxSource(access), { message: NO_DOCX_SOURCE_MESSAGE });
  });
});

describe("the extractions' source", () => {
  it("reads the open document without exporting when nothing is to be redacted", async () => {
    const cases = [
      { name: "working bytes", given: { working: bytes(10, WORKING), library: bytes(10, LIBRARY) }, from: WORKING },
      { name: "library copy", given: { working: null, library: bytes(10, LIBRARY) }, from: LIBRARY },
    ];
    for (const { name, given, from } of cases) {
      const { access, calls } = fakeAccess({ ...given, exported: bytes(10, EXPORTED) });
      assert.equal((await exportedOrOpenSource(access))[0], from, name);
      assert.ok(!calls.includes("export"), `${name}: no export`);
    }
  });

  it("reads only the export while redactions are pending, and refuses without one", async () => {
    const ok = fakeAccess({ ...everySnapshot, exported: bytes(10, EXPORTED), pending: true });
    assert.equal((await exportedOrOpenSource(ok.access))[0], EXPORTED);
    const none = fakeAccess({ ...everySnapshot, exported: null, pending: true });
    await assert.rejects(exportedOrOpenSource(none.access), { message: REDACTIONS_FAILED_MESSAGE });
    assert.deepEqual(none.calls, ["export"]);
  });
});

describe("the page images' source", () => {
  it("renders the export, or the open document when the export fails", async () => {
    const exported = fakeAccess({ ...everySnapshot, exported: bytes(10, EXPORTED) });
    assert.equal((await exportedOrFallbackSource(exported.access))[0], EXPORTED);
    const failed = fakeAccess({ ...everySnapshot, exported: new Error("export broke") });
    assert.equal((await exportedOrFallbackSource(failed.access))[0], WORKING);
    assert.deepEqual(failed.logs, [JPG_FALLBACK_LOG]);
  });

  it("keeps the export's failure final while redactions are pending", async () => {
    const failure = new Error("export broke");
    const failed = fakeAccess({ ...everySnapshot, exported: failure, pending: true });
    await assert.rejects(exportedOrFallbackSource(failed.access), { message: failure.message });
    const none = fakeAccess({ ...everySnapshot, exported: null, pending: true });
    await assert.rejects(exportedOrFallbackSource(none.access), { message: REDACTIONS_FAILED_MESSAGE });
    assert.deepEqual([...failed.calls, ...none.calls], ["export", "export"]);
  });
});
