// Password protection against the real editor and core: the lock button and its dialog, a Download
// that only opens with the password (qpdf, poppler, PDF.js in the page and the editor's own open
// flow), the lock keeping its look across tool changes, a plain file once it is turned off, split
// parts protected with the dialog's password, and the toolbar staying on its lines at 1280 px.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);
const PROTECTED_AS = "Пароль-ß-ﬁ";
const TYPED = "Пароль-ß-fi"; // what a reader types: the ligature is two letters once normalised

/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;

before(async () => {
  session = await startBrowserSession();
});
after(async () => {
  await session?.close();
});

/** Presses Download and saves what the browser was handed, without checking it. */
async function download(page, name) {
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click("#download-btn");
  const file = path.join(session.files, name);
  await (await downloading).saveAs(file);
  return file;
}

/** Runs a reader; resolves {ok, output} instead of throwing on a non-zero exit. */
async function reader(program, args) {
  try {
    const { stdout, stderr } = await run(program, args);
    return { ok: true, output: stdout + stderr };
  } catch (error) {
    return { ok: false, output: `${error.stdout ?? ""}${error.stderr ?? ""}` };
  }
}

/** Asserts the file opens only with the password, in qpdf and poppler, and shows the page's text. */
async function assertProtected(file, text) {
  assert.equal((await reader("qpdf", ["--check", file])).ok, false, "qpdf opened it without the password");
  assert.equal((await reader("pdftotext", [file, "-"])).ok, false, "pdftotext opened it without the password");
  const check = await reader("qpdf", [`--password=${TYPED}`, "--check", file]);
  assert.ok(check.ok, check.output);
  const shown = await reader("qpdf", [`--password=${TYPED}`, "--show-encryption", file]);
  assert.match(shown.output, /R = 6/);
  assert.match(shown.output, /file encryption method: AESv3/);
  const extracted = await reader("pdftotext", ["-upw", TYPED, file, "-"]);
  assert.ok(extracted.ok, extracted.output);
  assert.match(extracted.output, new RegExp(text));
  assert.equal((await readFile(file)).subarray(0, 8).toString("latin1"), "%PDF-1.7");
}

/** Asserts the file is plain and shows the text. */
async function assertPlain(file, text) {
  const shown = await reader("qpdf", ["--show-encryption", file]);
  assert.match(shown.output, /File is not encrypted/);
  const extracted = await reader("pdftotext", [file, "-"]);
  assert.match(extracted.output, new RegExp(text));
}

/** What PDF.js, in the page, reads on page 1 of the file with the password (or the error's name). */
async function readWithPdfJs(page, file, password) {
  const bytes = [...(await readFile(file))];
  return page.evaluate(
    async ({ bytes, password }) => {
      const { getDocument } = await import("/web/pdf.mjs");
      try {
        const pdf = await getDocument({ data: new Uint8Array(bytes), password: password ?? undefined }).promise;
        const content = await (await pdf.getPage(1)).getTextContent();
        await pdf.destroy();
        return content.items.map((item) => item.str).join(" ");
      } catch (error) {
        return `refused: ${error.name}`;
      }
    },
    { bytes, password },
  );
}

/** Opens an editor page that accepts confirmations and records every alert. */
async function editor() {
  const { page, errors } = await openEditor(session);
  const alerts = [];
  page.on("dialog", async (dialog) => {
    if (dialog.type() === "alert") alerts.push(dialog.message());
    await dialog.accept();
  });
  return { page, errors, alerts };
}

/** Whether every button of the lock's toolbar group sits on one line. */
async function lockGroupOnOneLine(page) {
  return page.evaluate(() => {
    const group = document.getElementById("lock-mode")?.closest(".toolbar-group");
    if (!group) return false;
    const tops = [...group.children].filter((child) => child.offsetParent).map((child) => child.offsetTop);
    return tops.every((top) => Math.abs(top - tops[0]) < 4);
  });
}

test("the lock protects every Download until it is clicked again, and the open document stays plain", async () => {
  const { page, errors, alerts } = await editor();
  const input = await writeTextPdf(path.join(session.files, "report.pdf"), ["Protected report", "Second page"]);
  await chooseDocument(page, input, 2);

  const lock = page.locator("#lock-mode");
  assert.equal(await lock.getAttribute("title"), "Password Protection");
  assert.equal(await lock.evaluate((button) => button.classList.contains("active")), false);
  assert.ok(await lockGroupOnOneLine(page), "the lock's toolbar group wraps at 1280 px");
  await page.locator("#toolbar").screenshot({ path: path.join(session.files, "toolbar.png") });

  // Cancel closes the dialog, protects nothing and empties the field.
  await lock.click();
  const dialog = page.locator("#password-protection-dialog");
  await dialog.waitFor({ state: "visible" });
  assert.match(await dialog.innerText(), /Password Protection/);
  assert.equal(await page.getAttribute("#password-protection-input", "type"), "password");
  assert.equal(await page.getAttribute("#password-protection-input", "placeholder"), "Enter Password");
  await page.fill("#password-protection-input", "not this one");
  await page.click(".password-protection-cancel");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await page.inputValue("#password-protection-input"), "");
  assert.equal(await lock.evaluate((button) => button.classList.contains("active")), false);

  // Apply with a password: the lock looks active and keeps that look while tools change.
  await page.evaluate(() => (window.hasUnsavedChanges = false));
  await lock.click();
  await page.fill("#password-protection-input", PROTECTED_AS);
  await page.click(".password-protection-apply");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await lock.evaluate((button) => button.classList.contains("active")), true);
  assert.equal(await page.evaluate(() => window.hasUnsavedChanges), true);
  for (const tool of ["#draw-mode", "#highlight-mode", "#default-mode"]) {
    await page.click(tool);
    assert.equal(await lock.evaluate((button) => button.classList.contains("active")), true, `after ${tool}`);
  }

  const locked = await download(page, "locked.pdf");
  await assertProtected(locked, "Protected report");
  assert.equal(await readWithPdfJs(page, locked, null), "refused: PasswordException");
  assert.equal(await readWithPdfJs(page, locked, "wrong"), "refused: PasswordException");
  assert.match(await readWithPdfJs(page, locked, TYPED), /Protected report/);
  // Exporting twice gives two different files (fresh salts and keys), both protected.
  const again = await download(page, "locked-again.pdf");
  await assertProtected(again, "Protected report");
  assert.notDeepEqual(await readFile(again), await readFile(locked));

  // A click on the active lock turns protection off at once, without the dialog.
  await lock.click();
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await lock.evaluate((button) => button.classList.contains("active")), false);
  await assertPlain(await download(page, "plain.pdf"), "Protected report");
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("the protected download opens in the editor behind its password, and closing turns protection off", async () => {
  const { page, errors, alerts } = await editor();
  const input = await writeTextPdf(path.join(session.files, "minutes.pdf"), ["Board minutes"]);
  await chooseDocument(page, input, 1);
  await page.click("#lock-mode");
  await page.fill("#password-protection-input", PROTECTED_AS);
  await page.click(".password-protection-apply");
  const locked = await download(page, "minutes-locked.pdf");
  await assertProtected(locked, "Board minutes");

  // Opening another file closes this document: the lock goes off and the field is empty.
  await page.setInputFiles("#file-input", locked);
  const prompt = page.locator("#pdf-password-dialog");
  await prompt.waitFor({ state: "visible" });
  await page.fill("#pdf-password-input", TYPED);
  await page.click(".pdf-password-submit");
  await page.waitForFunction(
    () => document.querySelector(".page-view .textLayer")?.textContent.includes("Board minutes"),
    null,
    {
      timeout: 60_000,
    },
  );
  assert.equal(await page.locator("#lock-mode").evaluate((button) => button.classList.contains("active")), false);
  assert.equal(await page.inputValue("#password-protection-input"), "");
  await assertPlain(await download(page, "reopened.pdf"), "Board minutes");
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});

test("split protects each part with the password of its dialog, the lock's password by default", async () => {
  const { page, errors, alerts } = await editor();
  const input = await writeTextPdf(path.join(session.files, "parts.pdf"), ["Part one", "Part two"]);
  await chooseDocument(page, input, 2);
  await page.click("#lock-mode");
  await page.fill("#password-protection-input", PROTECTED_AS);
  await page.click(".password-protection-apply");
  await page.click("#split-btn");
  await page.locator("#split-dialog").waitFor({ state: "visible" });
  assert.equal(await page.inputValue("#split-password"), PROTECTED_AS);
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click(".split-submit");
  const archive = path.join(session.files, "parts_split.zip");
  await (await downloading).saveAs(archive);
  const folder = path.join(session.files, "parts");
  await mkdir(folder, { recursive: true });
  await run("unzip", ["-o", archive, "-d", folder]);
  const names = (await readdir(folder)).sort();
  assert.deepEqual(names, ["parts_p1.pdf", "parts_p2.pdf"]);
  await assertProtected(path.join(folder, "parts_p1.pdf"), "Part one");
  await assertProtected(path.join(folder, "parts_p2.pdf"), "Part two");
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});
