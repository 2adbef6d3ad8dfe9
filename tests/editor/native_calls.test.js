import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { describe, it } from "node:test";

import { base64ToBytes, bytesToBase64, encodeBase64Bytes } from "../../editor/platform/base64.js";
import { createDesktopAPI } from "../../editor/platform/desktop_api.js";
import { nativeSaveOrDownload } from "../../editor/platform/native_save.js";

/**
 * Stands in for the host's bridge: answers each command with a scripted result or failure and
 * records what it was sent.
 */
function scriptedBridge(answers) {
  const calls = [];
  return {
    calls,
    async invoke(command, args) {
      calls.push({ command, args });
      const answer = answers[command];
      if (answer instanceof Error) throw answer;
      if (answer === undefined) throw new Error(`Unknown command: ${command}`);
      return answer;
    },
  };
}

function recordingDownloads() {
  const downloads = [];
  return { downloads, download: (blob, filename) => downloads.push({ blob, filename }) };
}

describe("bytesToBase64", () => {
  it("matches Buffer's encoder on every padding case and on large input", () => {
    for (const size of [0, 1, 2, 3, 4, 5, 6, 7 * 1024 * 1024 + 1]) {
      const bytes = randomBytes(size);
      const expected = bytes.toString("base64");
      assert.equal(bytesToBase64(bytes), expected, `size ${size}`);
      assert.equal(encodeBase64Bytes(new Uint8Array(bytes)), expected, `size ${size}`);
    }
  });

  it("accepts buffers, views, lists and nothing", () => {
    const bytes = Uint8Array.from([0, 255, 128, 1]);
    assert.equal(bytesToBase64(bytes.buffer), "AP+AAQ==");
    assert.equal(bytesToBase64(new DataView(bytes.buffer, 1, 2)), "/4A=");
    assert.equal(bytesToBase64([0, 255, 128, 1]), "AP+AAQ==");
    assert.equal(bytesToBase64(null), "");
    assert.equal(bytesToBase64(undefined), "");
  });

  it("fails with its own message on something that is not bytes", () => {
    assert.throws(() => bytesToBase64(42), { message: "Failed to encode binary data" });
  });

  it("round-trips through the decoder", () => {
    const bytes = randomBytes(100_000);
    assert.deepEqual(Buffer.from(base64ToBytes(bytesToBase64(bytes))), bytes);
  });
});

describe("DesktopAPI", () => {
  it("sends each method's arguments under the command's names", async () => {
    const bridge = scriptedBridge({
      save_pdf_dialog: { success: true, path: "/tmp/a.pdf" },
      save_file_dialog: { success: false, path: "" },
      perform_ocr: { success: true },
      sign_pdf: { success: true },
      open_files_dialog: [],
    });
    const api = createDesktopAPI(bridge);
    assert.deepEqual(await api.savePdfDialog("QUJD", "a.pdf"), { success: true, path: "/tmp/a.pdf" });
    await api.saveFileDialog("QUJD", "tables.csv");
    await api.saveFileDialog("QUJD", "a.zip", "ZIP Files", ["zip"]);
    await api.performOcr("iVBO");
    await api.signPdf({ pdf_data: "x", password: "p" });
    await api.openFilesDialog();
    assert.deepEqual(bridge.calls, [
      { command: "save_pdf_dialog", args: { data: "QUJD", suggestedName: "a.pdf" } },
      {
        command: "save_file_dialog",
        args: { data: "QUJD", suggestedName: "tables.csv", filterName: null, extensions: null },
      },
      {
        command: "save_file_dialog",
        args: { data: "QUJD", suggestedName: "a.zip", filterName: "ZIP Files", extensions: ["zip"] },
      },
      { command: "perform_ocr", args: { imageData: "iVBO", language: null } },
      { command: "sign_pdf", args: { options: { pdf_data: "x", password: "p" } } },
      { command: "open_files_dialog", args: {} },
    ]);
  });

  it("passes the host's failure text through", async () => {
    const api = createDesktopAPI(scriptedBridge({}));
    await assert.rejects(api.isOcrAvailable(), { message: "Unknown command: is_ocr_available" });
  });

  it("answers at once outside desktop mode", async () => {
    const api = createDesktopAPI(null);
    assert.equal(await api.openPdfDialog(), null);
    assert.equal(await api.savePdfDialog("QUJD", "a.pdf"), null);
    assert.equal(await api.saveFileDialog("QUJD", "a.pdf"), null);
    assert.deepEqual(await api.openFilesDialog(), []);
    assert.deepEqual(await api.signPdf({}), { success: false, error: "Not in desktop mode" });
    assert.deepEqual(await api.performOcr("x"), { success: false, error: "Not in desktop mode" });
    assert.deepEqual(await api.isOcrAvailable(), { available: false });
  });
});

describe("nativeSaveOrDownload", () => {
  const pdf = new TextEncoder().encode("%PDF-1.7 test");

  it("saves through the native dialog and does not download", async () => {
    const bridge = scriptedBridge({ save_file_dialog: { success: true, path: "/home/u/out.pdf" } });
    const { downloads, download } = recordingDownloads();
    const environment = { isDesktop: true, api: createDesktopAPI(bridge), download };
    const result = await nativeSaveOrDownload(pdf, "out.pdf", "PDF Files", ["pdf"], environment);
    assert.deepEqual(result, { saved: true, path: "/home/u/out.pdf" });
    assert.deepEqual(bridge.calls[0].args, {
      data: Buffer.from(pdf).toString("base64"),
      suggestedName: "out.pdf",
      filterName: "PDF Files",
      extensions: ["pdf"],
    });
    assert.equal(downloads.length, 0);
  });

  it("reads file objects whole", async () => {
    const bridge = scriptedBridge({ save_file_dialog: { success: true, path: "/p" } });
    const environment = { isDesktop: true, api: createDesktopAPI(bridge), download: recordingDownloads().download };
    await nativeSaveOrDownload(new Blob([pdf]), "a.pdf", "PDF Files", ["pdf"], environment);
    await nativeSaveOrDownload(pdf.buffer, "b.pdf", "PDF Files", ["pdf"], environment);
    for (const call of bridge.calls) assert.equal(call.args.data, Buffer.from(pdf).toString("base64"));
  });

  it("reports a cancelled dialog and does not download", async () => {
    const bridge = scriptedBridge({ save_file_dialog: { success: false, path: "" } });
    const { downloads, download } = recordingDownloads();
    const environment = { isDesktop: true, api: createDesktopAPI(bridge), download };
    assert.deepEqual(await nativeSaveOrDownload(pdf, "out.pdf", "PDF Files", ["pdf"], environment), {
      saved: false,
      cancelled: true,
    });
    assert.equal(downloads.length, 0);
  });

  it("falls back to a download when the native save fails", async (t) => {
    const warn = t.mock.method(console, "warn", () => {});
    const bridge = scriptedBridge({ save_file_dialog: new Error("Failed to decode base64: bad input") });
    const { downloads, download } = recordingDownloads();
    const environment = { isDesktop: true, api: createDesktopAPI(bridge), download };
    assert.deepEqual(await nativeSaveOrDownload(pdf, "out.pdf", "PDF Files", ["pdf"], environment), { saved: true });
    assert.equal(downloads.length, 1);
    assert.equal(downloads[0].filename, "out.pdf");
    assert.deepEqual(new Uint8Array(await downloads[0].blob.arrayBuffer()), pdf);
    assert.equal(warn.mock.calls[0].arguments[0], "Native save failed, falling back to download:");
  });

  it("downloads outside desktop mode without calling the host", async () => {
    const bridge = scriptedBridge({});
    const { downloads, download } = recordingDownloads();
    const blob = new Blob([pdf]);
    const environment = { isDesktop: false, api: createDesktopAPI(bridge), download };
    assert.deepEqual(await nativeSaveOrDownload(blob, "x.csv", "CSV Files", ["csv"], environment), { saved: true });
    assert.equal(bridge.calls.length, 0);
    assert.equal(downloads[0].blob, blob);
  });
});
