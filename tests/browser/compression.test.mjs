// Compression from the download menu end to end (harness.mjs: a real `corvex serve` and Debian's
// Chromium driven by Playwright): a page with a large Flate-coded photo is downloaded at High from
// the menu, driven by the keyboard, and comes out smaller, valid, with its text and a
// "Compression" toast that names the real sizes; an unchanged document at Light is compressed
// from the opened file's own bytes and is never larger than it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, stat } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { describeLastCompression } from "../../editor/export/compression.js";
import { inspectPdf } from "../fixtures/make_pdf.mjs";
import { PHOTO_CAPTION as CAPTION_LINE, writePhotoPdf } from "../fixtures/photo_pdf.mjs";
import { chooseDocument, openEditor, recordBusyOverlay, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);

/** The menu as the user reads it: value, title, description, badge. */
const MENU = [
  ["none", "Original Quality", "No compression • Largest file size", "Original"],
  ["low", "Light", "Lossless clean-up • Never larger than the original", "Recommended"],
  ["medium", "Medium", "Recompresses large images • Good quality", "Balanced"],
  ["high", "High", "Smaller images • Best for sharing", "Small"],
  ["max", "Maximum", "Lowest image quality • Same as High for text-only PDFs", "Smallest"],
];

/** Records every title and message the busy overlay shows, and every alert (accepted). */
async function watchMessages(page) {
  const alerts = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  await recordBusyOverlay(page);
  return alerts;
}

/** Presses Download and keeps the file under the name the editor proposed. */
async function download(session, page) {
  const downloading = page.waitForEvent("download", { timeout: 180_000 });
  await page.click("#download-btn");
  const started = await downloading;
  const name = started.suggestedFilename();
  const file = path.join(session.files, `out-${Date.now()}-${name}`);
  await started.saveAs(file);
  return { name, file, bytes: (await stat(file)).size };
}

/** The text of the success toast titled "Compression", once it shows. */
async function compressionToast(page) {
  const toast = page.locator(".toast.toast-success", { has: page.locator(".toast-title", { hasText: "Compression" }) });
  await toast.waitFor({ state: "visible", timeout: 30_000 });
  return toast.locator(".toast-message").textContent();
}

/** The engine report of the last compression the export ran. */
async function compressReport(page) {
  const reports = await page.evaluate(() => window.__CORVEXPDF_LAST_ENGINE_REPORTS ?? []);
  return reports.filter((report) => report.operation === "compress").at(-1);
}

async function pdfText(file) {
  return (await run("pdftotext", ["-q", file, "-"])).stdout.trim();
}

let session;
let photo;

before(async () => {
  session = await startBrowserSession();
  photo = await writePhotoPdf(path.join(session.files, "harbour.pdf"));
});

after(async () => {
  await session?.close();
});

test("the download menu offers the levels and High downloads a smaller photo page", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, photo, 1);
    const alerts = await watchMessages(page);

    // The menu: five levels with their texts, Original Quality picked; Escape closes it.
    await page.click("#download-menu-btn");
    await page.locator("#download-menu").waitFor({ state: "visible" });
    const options = await page.$$eval(".compression-option", (items) =>
      items.map((item) => [
        item.dataset.compression,
        item.querySelector(".compression-title").textContent,
        item.querySelector(".compression-description").textContent,
        item.querySelector(".compression-badge").textContent,
      ]),
    );
    assert.deepEqual(options, MENU);
    const selected = () =>
      page.$$eval(".compression-option.selected", (items) => items.map((item) => item.dataset.compression));
    assert.deepEqual(await selected(), ["none"]);
    assert.equal(await page.isChecked("#download-menu-flatten input[type=checkbox]"), false, "no flattening at first");
    await page.keyboard.press("Escape");
    await page.locator("#download-menu").waitFor({ state: "hidden" });
    assert.equal((await page.textContent("#download-btn")).trim(), "Download");

    // A click elsewhere closes it too.
    await page.click("#download-menu-btn");
    await page.locator("#download-menu").waitFor({ state: "visible" });
    await page.mouse.click(640, 600);
    await page.locator("#download-menu").waitFor({ state: "hidden" });

    // From the keyboard: the caret opens the menu on the picked level; three steps down is High.
    await page.focus("#download-menu-btn");
    await page.keyboard.press("ArrowDown");
    await page.locator("#download-menu").waitFor({ state: "visible" });
    for (let step = 0; step < 3; step += 1) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.locator("#download-menu").waitFor({ state: "hidden" });
    assert.deepEqual(await selected(), ["high"]);
    assert.equal(await page.textContent("#download-btn"), "Download (High)");

    const input = (await stat(photo)).size;
    const { name, file, bytes } = await download(session, page);
    assert.equal(name, "harbour_high.pdf");
    assert.ok(bytes < input / 2, `the photo page shrank from ${input} to ${bytes} bytes`);
    const written = await inspectPdf(file);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 1);
    assert.equal(await pdfText(file), CAPTION_LINE);

    const report = await compressReport(page);
    assert.equal(report?.status, "ok", JSON.stringify(report));
    assert.equal(report.source, "background-worker");
    assert.equal(
      await compressionToast(page),
      describeLastCompression({ beforeBytes: input, afterBytes: bytes, keptOriginal: false }),
    );
    assert.ok(
      (await page.evaluate(() => window.__busyShown)).includes("Compressing / Compressing PDF..."),
      "the busy overlay showed while compressing",
    );
    await page.waitForFunction(() => document.getElementById("download-btn").textContent === "Download (High)");
    assert.equal(await page.isDisabled("#download-menu-btn"), false);
    assert.deepEqual(alerts, []);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("an unchanged document at Light is compressed from the opened file's bytes, never larger", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, photo, 1);
    const alerts = await watchMessages(page);
    await page.click("#download-menu-btn");
    await page.click('.compression-option[data-compression="low"]');
    assert.equal(await page.textContent("#download-btn"), "Download (Light)");

    const original = await readFile(photo);
    const { name, file, bytes } = await download(session, page);
    assert.equal(name, "harbour_low.pdf");
    assert.ok(bytes <= original.length, `${bytes} bytes from ${original.length}`);
    const written = await inspectPdf(file);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(await pdfText(file), CAPTION_LINE);

    // The compression started from the file as it was opened, not from a re-saved copy.
    const report = await compressReport(page);
    assert.equal(report?.status, "ok", JSON.stringify(report));
    assert.equal(report.inputBytes, original.length);
    const message = await compressionToast(page);
    const kept = bytes === original.length && (await readFile(file)).equals(original);
    assert.equal(
      message,
      describeLastCompression({ beforeBytes: original.length, afterBytes: bytes, keptOriginal: kept }),
    );
    assert.deepEqual(alerts, []);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("Original Quality downloads without compressing and shows no compression toast", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, photo, 1);
    await page.click("#download-menu-btn");
    await page.click('.compression-option[data-compression="none"]');
    assert.equal(await page.textContent("#download-btn"), "Download (Original Quality)");
    const { name, file } = await download(session, page);
    assert.equal(name, "harbour.pdf");
    const written = await inspectPdf(file);
    assert.ok(written.checked, written.checkOutput);
    await page.waitForFunction(() => document.getElementById("download-btn").textContent === "Downloaded!");
    assert.equal(await page.locator(".toast-title", { hasText: "Compression" }).count(), 0);
    assert.equal(await compressReport(page), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
