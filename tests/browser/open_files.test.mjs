// Opening files through the start screen against the real editor and core: a PDF and two images
// combined in the order chosen, an AES-256 encrypted PDF behind the password dialog (wrong password,
// right password, cancel), and a PDF cut short that is repaired on the way in.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { openEditor, startBrowserSession, downloadChecked } from "./harness.mjs";

const run = promisify(execFile);
/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;

before(async () => {
  session = await startBrowserSession();
});
after(async () => {
  await session?.close();
});

/** Waits until the editor shows `count` page views. */
async function waitForPages(page, count) {
  await page.waitForFunction(
    (wanted) => document.querySelectorAll(".page-view").length === wanted && !window.__corvexPagesLoading,
    count,
    { timeout: 60_000 },
  );
}

/** Page sizes in points as qpdf reads them. */
async function pageSizes(file) {
  const { stdout } = await run("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", file]);
  const json = JSON.parse(stdout);
  return json.pages.map(({ object }) => {
    const box = json.qpdf[1][`obj:${object}`].value["/MediaBox"];
    return [Math.round(box[2] - box[0]), Math.round(box[3] - box[1])];
  });
}

/** An image of the given size drawn by the browser, as bytes. */
async function canvasImage(page, width, height, type) {
  const base64 = await page.evaluate(
    ({ width, height, type }) => {
      const canvas = document.createElement("canvas");
      Object.assign(canvas, { width, height });
      const context = canvas.getContext("2d");
      context.fillStyle = "#3366cc";
      context.fillRect(0, 0, width, height);
      return canvas.toDataURL(type, 0.9).split(",")[1];
    },
    { width, height, type },
  );
  return Buffer.from(base64, "base64");
}

/** Opens an editor page that records alerts instead of showing them. */
async function editorRecordingAlerts() {
  const { page, errors } = await openEditor(session);
  const alerts = [];
  page.on("dialog", async (dialog) => {
    alerts.push(dialog.message());
    await dialog.dismiss();
  });
  return { page, errors, alerts };
}

test("a PDF, a PNG and a JPEG chosen together become one document in that order", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  const pdf = await writeTextPdf(path.join(session.files, "two pages.pdf"), ["First page", "Second page"]);
  const png = await canvasImage(page, 1000, 500, "image/png");
  const jpeg = await canvasImage(page, 400, 800, "image/jpeg");
  assert.equal(await page.getAttribute("#file-input", "accept"), "application/pdf,image/*");
  await page.setInputFiles("#file-input", [
    { name: "two pages.pdf", mimeType: "application/pdf", buffer: await readFile(pdf) },
    { name: "wide.png", mimeType: "image/png", buffer: png },
    { name: "tall.jpg", mimeType: "image/jpeg", buffer: jpeg },
  ]);
  await waitForPages(page, 4);
  const written = (await downloadChecked(session, page, "combined.pdf")).written;
  assert.ok(written.checked, written.checkOutput);
  assert.equal(written.pages, 4);
  assert.match(written.texts[0], /First page/);
  assert.match(written.texts[1], /Second page/);
  const sizes = await pageSizes(path.join(session.files, "combined.pdf"));
  assert.deepEqual(sizes.slice(2), [
    [792, 396],
    [396, 792],
  ]);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("an encrypted PDF asks for its password again when it is wrong and downloads unencrypted", async () => {
  const plain = await writeTextPdf(path.join(session.files, "plain.pdf"), ["Secret text"]);
  const locked = path.join(session.files, "locked.pdf");
  await run("qpdf", ["--encrypt", "user", "owner", "256", "--", plain, locked]);
  const { page, errors, alerts } = await editorRecordingAlerts();
  await page.setInputFiles("#file-input", locked);
  const dialog = page.locator("#pdf-password-dialog");
  await dialog.waitFor({ state: "visible" });
  assert.match(await dialog.innerText(), /"locked.pdf" is password protected. Enter its password to open and edit it./);
  assert.equal(await page.getAttribute("#pdf-password-input", "type"), "password");
  await page.click(".pdf-password-submit");
  assert.equal(await page.textContent(".pdf-password-error"), "Please enter the password.");
  await page.fill("#pdf-password-input", "wrong");
  await page.click(".pdf-password-submit");
  await page.waitForFunction(
    () => document.querySelector(".pdf-password-error")?.textContent === "Incorrect password. Please try again.",
  );
  assert.equal(await page.inputValue("#pdf-password-input"), "", "the field is emptied between attempts");
  await page.fill("#pdf-password-input", "user");
  await page.click(".pdf-password-submit");
  await waitForPages(page, 1);
  const { file: output, written } = await downloadChecked(session, page, "unlocked.pdf");
  const { stdout } = await run("qpdf", ["--show-encryption", output]);
  assert.match(stdout, /File is not encrypted/);
  assert.ok(written.checked, written.checkOutput);
  assert.match(written.texts[0], /Secret text/);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("cancelling the password leaves the start screen without a message", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  await page.setInputFiles("#file-input", path.join(session.files, "locked.pdf"));
  await page.locator("#pdf-password-dialog").waitFor({ state: "visible" });
  await page.click(".pdf-password-cancel");
  await page.locator("#pdf-password-dialog").waitFor({ state: "hidden" });
  assert.equal(await page.isVisible("#start-screen"), true);
  assert.equal(await page.isVisible("#busy-overlay"), false);
  assert.equal(await page.textContent("#start-message"), "");
  assert.equal(await page.locator(".toast").count(), 0);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("a PDF cut short opens repaired and downloads a sound file", async () => {
  const whole = await readFile(
    await writeTextPdf(path.join(session.files, "whole.pdf"), ["Page one", "Page two", "Page three"]),
  );
  const cut = path.join(session.files, "cut.pdf");
  await writeFile(cut, whole.subarray(0, whole.length - 40));
  const { page, errors, alerts } = await editorRecordingAlerts();
  await page.setInputFiles("#file-input", cut);
  await waitForPages(page, 3);
  await page.locator(".toast", { hasText: "The document was damaged and has been repaired." }).waitFor();
  const written = (await downloadChecked(session, page, "repaired.pdf")).written;
  assert.ok(written.checked, written.checkOutput);
  assert.equal(written.pages, 3);
  assert.match(written.texts[2], /Page three/);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("appending keeps swapped and hidden pages and puts the new pages last", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  const texts = ["Page one", "Page two", "Page three", "Page four", "Page five"];
  await page.setInputFiles("#file-input", await writeTextPdf(path.join(session.files, "five.pdf"), texts));
  await waitForPages(page, 5);
  const extra = await readFile(await writeTextPdf(path.join(session.files, "extra.pdf"), ["Added A", "Added B"]));
  const order = await page.evaluate(
    async (bytes) => {
      const pages = await import("/ui/pages/open_files.js");
      // Page 3 hidden and pages 1 and 2 swapped, as deleting and reordering leave them.
      await pages.restorePageLayoutAfterReload([2, 1, 4, 5]);
      await pages.appendMultiplePdfs([new File([new Uint8Array(bytes)], "extra.pdf", { type: "application/pdf" })]);
      return [...document.querySelectorAll(".page-view")].map((view) => Number(view.dataset.originalPage));
    },
    [...extra],
  );
  assert.deepEqual(order, [2, 1, 4, 5, 6, 7]);
  const written = (await downloadChecked(session, page, "appended.pdf")).written;
  assert.ok(written.checked, written.checkOutput);
  assert.deepEqual(
    written.texts.map((text) => text.split("\n")[0]),
    ["Page two", "Page one", "Page four", "Page five", "Added A", "Added B"],
  );
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("pages appended after a blank page number after it, and the blank page keeps its elements", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  await page.setInputFiles("#file-input", await writeTextPdf(path.join(session.files, "two.pdf"), ["One", "Two"]));
  await waitForPages(page, 2);
  const extra = await readFile(await writeTextPdf(path.join(session.files, "more.pdf"), ["Appended"]));
  const result = await page.evaluate(
    async (bytes) => {
      const blank = await window.addBlankPage();
      window.annotations[blank].push({
        id: "on-blank",
        x: 100,
        y: 100,
        width: 200,
        height: 24,
        text: "On the blank page",
        fontSize: 16,
        color: "#000000",
        fontFamily: "helvetica",
        fontWeight: "normal",
        fontStyle: "normal",
        textDecoration: "none",
      });
      await window.appendMultiplePdfs([new File([new Uint8Array(bytes)], "more.pdf", { type: "application/pdf" })]);
      return {
        blank,
        order: [...document.querySelectorAll(".page-view")].map((view) => Number(view.dataset.originalPage)),
        onBlank: window.annotations[blank].map((record) => record.id),
      };
    },
    [...extra],
  );
  assert.equal(result.blank, 3);
  assert.deepEqual(result.order, [1, 2, 3, 4]);
  assert.deepEqual(result.onBlank, ["on-blank"]);
  const written = (await downloadChecked(session, page, "blank then appended.pdf")).written;
  assert.ok(written.checked, written.checkOutput);
  assert.deepEqual(
    written.texts.map((text) => text.trim().split("\n")[0]),
    ["One", "Two", "On the blank page", "Appended"],
  );
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("the split dialog previews the parts, refuses a reversed range and saves a ZIP", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  const texts = ["One", "Two", "Three", "Four", "Five", "Six"];
  await page.setInputFiles("#file-input", await writeTextPdf(path.join(session.files, "report.pdf"), texts));
  await waitForPages(page, 6);
  await page.click("#split-btn");
  const dialog = page.locator("#split-dialog");
  await dialog.waitFor({ state: "visible" });
  await page.locator(".split-preview-count", { hasText: "6 files" }).waitFor();
  await page.check("#split-dialog input[value=range]");
  await page.fill("#split-ranges", "3-1");
  await page.locator(".split-problem", { hasText: "Invalid page range: 3-1." }).waitFor();
  await page.fill("#split-ranges", "1-3, 5");
  await page.locator(".split-preview-count", { hasText: "2 files" }).waitFor();
  assert.deepEqual(await page.locator(".split-preview-list li").allTextContents(), [
    "report_p1-3.pdf",
    "report_p5.pdf",
  ]);
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click(".split-submit");
  const saved = await downloading;
  assert.equal(saved.suggestedFilename(), "report_split.zip");
  const zip = path.join(session.files, "report_split.zip");
  await saved.saveAs(zip);
  await dialog.waitFor({ state: "hidden" });
  const { stdout } = await run("zipinfo", ["-1", zip]);
  assert.deepEqual(stdout.trim().split("\n"), ["report_p1-3.pdf", "report_p5.pdf"]);
  await run("unzip", ["-o", "-q", zip, "-d", path.join(session.files, "parts")]);
  const first = await inspectPdf(path.join(session.files, "parts", "report_p1-3.pdf"));
  assert.ok(first.checked, first.checkOutput);
  assert.deepEqual(first.texts, ["One", "Two", "Three"]);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("Blank Page opens one empty A4 page that downloads", async () => {
  const { page, errors, alerts } = await editorRecordingAlerts();
  await page.click("#blank-page-btn");
  await waitForPages(page, 1);
  const { file: output, written } = await downloadChecked(session, page, "blank.pdf");
  assert.ok(written.checked, written.checkOutput);
  assert.deepEqual(await pageSizes(output), [[595, 842]]);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});
