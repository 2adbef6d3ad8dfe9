// A user writes with the Text tool and downloads: the core writes the box as real text, and the
// written page, rendered by MuPDF at 96 dots per inch, shows it where and as large as the editor
// showed it (harness.mjs: a real `corvex serve` and Debian's Chromium driven by Playwright).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { decodeEnvelope } from "../../editor/platform/core_client.js";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, clickEmptyPageArea, openEditor, startBrowserSession } from "./harness.mjs";
import { measureInk } from "./images.mjs";

const run = promisify(execFile);
const TYPED = ["Corvex text box", "second line"];
/** Pixels of the box's colour (#cc0000 and its anti-aliased edges on white) and of black text. */
const INK_TESTS = {
  red: "return r - g > 80 && Math.abs(g - b) < 40;",
  black: "return r < 110 && g < 110 && b < 110 && Math.abs(r - g) < 20;",
};
const EDGE_TOLERANCE_PX = 3;
const INK_TOLERANCE = 0.2;

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/**
 * @param {{left: number, top: number, right: number, bottom: number} | null} shown
 * @param {{left: number, top: number, right: number, bottom: number} | null} written
 * @param {string} what
 */
function assertSameBox(shown, written, what) {
  assert.ok(shown && written, `${what}: ink on both (${JSON.stringify({ shown, written })})`);
  for (const edge of ["left", "top", "right", "bottom"]) {
    assert.ok(
      Math.abs(shown[edge] - written[edge]) <= EDGE_TOLERANCE_PX,
      `${what}: ${edge} edge ${shown[edge]} on screen, ${written[edge]} in the output`,
    );
  }
}

test("a text box typed, styled and downloaded is written as text where and as large as it was shown", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "letter.pdf"), ["Under the box"]);
    await chooseDocument(page, source, 1);
    await page.waitForFunction(() => document.querySelector(".page-view").dataset.canvasRenderState === "rendered");

    await page.click("#text-mode");
    await page.waitForSelector(".text-box.editing");
    assert.equal(await page.$eval(".text-box-field", (field) => document.activeElement === field), true);
    await page.keyboard.type(TYPED[0]);
    await page.keyboard.press("Enter");
    await page.keyboard.type(TYPED[1]);
    await page.selectOption("#font-family", "georgia");
    await page.click("#bold-btn");
    await page.locator("#text-color").fill("#cc0000");

    const record = await page.evaluate(() => ({ ...window.annotations[1][0] }));
    assert.equal(record.text, TYPED.join("\n"));
    assert.deepEqual(
      [record.fontFamily, record.fontWeight, record.fontStyle, record.color, record.textDecoration],
      ["georgia", "bold", "normal", "#cc0000", "none"],
    );
    // The face is usable before the screen is compared with the output.
    await page.evaluate(async () => {
      await window.loadFontFace("georgia", "bold");
      await document.fonts.ready;
    });

    // A press on empty page area clears the selection: no outline, handles or controls remain.
    await clickEmptyPageArea(page);
    await page.waitForSelector("#text-controls", { state: "hidden" });
    assert.equal(await page.locator(".text-box.selected").count(), 0);
    const shown = await page.locator(".page-view").screenshot();

    const exportRequest = page.waitForRequest((request) => request.url().endsWith("/api/core/export"));
    const consoleErrors = [];
    page.on("console", (message) => {
      if (message.type() === "error") consoleErrors.push(message.text());
    });
    // Whichever comes first: the download, or the error toast of a failed export (then null).
    const downloading = page.waitForEvent("download", { timeout: 60_000 }).catch(() => null);
    const failing = page.waitForSelector(".toast-error", { timeout: 60_000 }).then(
      () => null,
      () => null,
    );
    await page.click("#download-btn");
    const header = decodeEnvelope((await exportRequest).postDataBuffer());
    const [sent] = header.elements.annotations["1"];
    assert.deepEqual(sent.visualLines.lines, TYPED, "the box's lines as the view broke them");
    assert.ok(sent.visualLines.lineHeight > 0);
    assert.equal(sent.textarea, undefined);
    assert.equal(header.currentZoom, 1);
    assert.deepEqual(header.pageViews["1"], { baseWidth: 816, baseHeight: 1056 });

    const target = path.join(session.files, "with text box.pdf");
    const download = await Promise.race([downloading, failing]);
    assert.ok(download, `the export failed: ${consoleErrors.join(" | ")}`);
    await download.saveAs(target);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 1);
    for (const line of ["Under the box", ...TYPED]) assert.ok(written.texts[0].includes(line), written.texts[0]);

    const rendered = path.join(session.files, "written.png");
    await run("mutool", ["draw", "-q", "-r", "96", "-o", rendered, target, "1"]);
    const [onScreen, inOutput] = await measureInk(session.context, [shown, await readFile(rendered)], INK_TESTS);
    assert.deepEqual([inOutput.width, inOutput.height], [onScreen.width, onScreen.height], "same page size");
    assertSameBox(onScreen.ink.black.box, inOutput.ink.black.box, "the page's own text");
    assertSameBox(onScreen.ink.red.box, inOutput.ink.red.box, "the text box");
    const ratio = inOutput.ink.red.count / onScreen.ink.red.count;
    assert.ok(Math.abs(ratio - 1) <= INK_TOLERANCE, `as much ink in the output as on screen (ratio ${ratio})`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

/** pdftotext wraps right-to-left stretches in invisible direction marks; readers do not show them. */
const withoutDirectionMarks = (text) => text.replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "");

test("boxes typed in several scripts are written with every character, each script in its own face", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, await writeTextPdf(path.join(session.files, "scripts.pdf"), ["Latin caption"]), 1);
    const boxes = [["Hello مرحبا שלום"], ["こんにちは", "مرحبا", "שלום"], ["नमस्ते Hello"]];
    for (const [index, lines] of boxes.entries()) {
      await page.click("#text-mode");
      await page.waitForSelector(".text-box.editing");
      for (const [lineIndex, line] of lines.entries()) {
        if (lineIndex > 0) await page.keyboard.press("Enter");
        await page.keyboard.insertText(line);
      }
      await page.keyboard.press("Escape");
      // Boxes one below the other, clear of each other and of the caption.
      await page.evaluate((at) => {
        const record = window.annotations[1][at];
        record.y = 150 + at * 150;
        window.rerenderAnnotations();
      }, index);
    }
    assert.deepEqual(
      await page.evaluate(() => window.annotations[1].map((record) => record.text)),
      boxes.map((lines) => lines.join("\n")),
    );

    const downloading = page.waitForEvent("download", { timeout: 60_000 });
    await page.click("#download-btn");
    const target = path.join(session.files, "scripts out.pdf");
    await (await downloading).saveAs(target);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    const extracted = withoutDirectionMarks(written.texts[0]);
    for (const line of boxes.flat()) {
      // A line that starts right to left comes back word by word in the page's direction; every
      // word is whole and in its own order.
      for (const word of /^[\u0590-\u08ff]/.test(line) ? line.split(" ") : [line]) {
        assert.ok(extracted.includes(word), `"${word}" in ${JSON.stringify(extracted)}`);
      }
    }
    const { stdout: fonts } = await run("pdffonts", [target]);
    for (const face of ["LiberationSans", "NotoSansArabic", "NotoSansHebrew", "NotoSansCJKjp", "NotoSansDevanagari"]) {
      assert.match(fonts, new RegExp(`\\+${face}`), `${face} embedded as a subset:\n${fonts}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
