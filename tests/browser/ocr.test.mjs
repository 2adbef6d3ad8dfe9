// Text recognition in the editor end to end (harness.mjs: a real `corvex serve` and Debian's
// Chromium driven by Playwright): a scanned document without text is recognised through the
// "OCR - Extract Text" dialog; the recognised lines lie invisible and selectable over the words,
// follow the zoom, and the download is searchable for other readers. Cancel stops a run after its
// page, the recognised text can be copied, and a failing recognition shows its sentence.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { callCore } from "../../editor/platform/core_client.js";
import { writeScannedPdf } from "../fixtures/scanned_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";

const PAGE_TEXTS = ["Seven quick zebras", "Jumping brown foxes"];
const WORDS_PATTERN = [/seven\s+quick\s+zebras/i, /jumping\s+brown\s+foxes/i];
/** Where the fixture's line is, in points from the page's top left: x 72, baseline 120 down, 28 pt. */
const LINE = { left: 72, baseline: 120, size: 28 };
const BASE_UNITS = 4 / 3;
const run = promisify(execFile);

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Records the progress texts and the status texts the dialog shows, each list in order. */
async function watchDialogTexts(page) {
  await page.evaluate(() => {
    window.__ocrWatcher?.disconnect();
    window.__ocrTexts = { progress: [], status: [] };
    const dialog = document.getElementById("ocr-dialog");
    const note = () => {
      for (const [list, selector] of [
        ["progress", ".ocr-progress-text"],
        ["status", ".ocr-status"],
      ]) {
        const node = dialog.querySelector(selector);
        const seen = window.__ocrTexts[list];
        if (node.textContent && !node.closest("[hidden]") && seen.at(-1) !== node.textContent) {
          seen.push(node.textContent);
        }
      }
    };
    window.__ocrWatcher = new MutationObserver(note);
    window.__ocrWatcher.observe(dialog, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

async function openDialog(page) {
  await page.click("#ocr-btn");
  await page.locator("#ocr-dialog").waitFor({ state: "visible" });
}

/** The recognised line over a page, with its place relative to the page view. */
async function layerLine(page, originalPage) {
  return page.evaluate((original) => {
    const view = document.querySelector(`.page-view[data-original-page="${original}"]`);
    const line = view.querySelector(".ocr-text-layer > .ocr-text-line");
    if (!line) return null;
    const frame = view.getBoundingClientRect();
    const box = line.getBoundingClientRect();
    const style = getComputedStyle(line);
    const bounds = window.ocrTextBlocks[original][0].bounds;
    return {
      boxWidth: bounds[2] * frame.width,
      text: line.textContent,
      left: box.left - frame.left,
      top: box.top - frame.top,
      bottom: box.bottom - frame.top,
      width: box.width,
      client: { x: box.left, y: box.top, width: box.width, height: box.height },
      color: style.color,
    };
  }, originalPage);
}

test("recognising every page lays invisible selectable lines over the words and the download is searchable", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const scanned = await writeScannedPdf(session.files, PAGE_TEXTS);
    await chooseDocument(page, scanned, 2);
    const availability = await callCore("ocr-availability", {}, { base: session.baseUrl.replace(/\/$/, "") });

    assert.equal(await page.evaluate(() => window.hasUnsavedChanges), false);
    await openDialog(page);
    assert.equal(await page.locator("#ocr-dialog h2").textContent(), "OCR - Extract Text");
    assert.equal(await page.locator("input[name=ocr-pages]:checked").getAttribute("value"), "current");
    assert.equal(await page.locator("#ocr-add-layer").isChecked(), true);
    assert.equal(await page.locator("#ocr-copy-text").isChecked(), false);
    const chosen = await page.locator("#ocr-language").inputValue();
    assert.ok(
      availability.languages.some(
        ({ code, tag }) => code === chosen && [code, tag].includes(availability.default_language),
      ),
      `the recogniser's default language is chosen, not ${chosen}`,
    );

    // A run cancelled on its first page finishes that page and recognises no other.
    await page.check("input[name=ocr-pages][value=all]");
    await watchDialogTexts(page);
    await page.click("#ocr-dialog .ocr-start");
    assert.equal(await page.locator("#ocr-dialog .ocr-start").textContent(), "Processing...");
    assert.equal(await page.locator("#ocr-dialog .ocr-start").isDisabled(), true);
    await page.locator("#ocr-dialog .ocr-progress-text", { hasText: "Processing page 1 of 2..." }).waitFor();
    await page.click("#ocr-dialog .ocr-cancel");
    await page.locator("#ocr-dialog").waitFor({ state: "hidden" });
    await page.waitForFunction(() => window.ocrTextBlocks[1]?.length > 0, null, { timeout: 60_000 });
    await page.waitForTimeout(3000);
    assert.equal(await page.evaluate(() => window.ocrTextBlocks[2]), undefined, "the run stopped after page 1");
    assert.match((await layerLine(page, 1)).text, WORDS_PATTERN[0]);

    // The whole document.
    await openDialog(page);
    assert.equal(await page.locator("#ocr-dialog .ocr-progress").isVisible(), false, "the dialog opens reset");
    await page.check("input[name=ocr-pages][value=all]");
    await watchDialogTexts(page);
    await page.click("#ocr-dialog .ocr-start");
    const status = page.locator("#ocr-dialog .ocr-status");
    await status.waitFor({ state: "visible", timeout: 120_000 });
    assert.equal(await status.textContent(), "Searchable text layer added to pages!");
    assert.deepEqual(await page.evaluate(() => window.__ocrTexts), {
      progress: ["Processing page 1 of 2...", "Processing page 2 of 2...", "Complete!"],
      status: ["Searchable text layer added to pages!"],
    });
    assert.equal(await page.locator("#ocr-dialog .ocr-start").textContent(), "Start OCR");
    // The dialog closes by itself and resets.
    await page.locator("#ocr-dialog").waitFor({ state: "hidden", timeout: 5000 });
    assert.equal(await status.isVisible(), false);

    const stored = await page.evaluate(() => [1, 2].map((p) => window.ocrTextBlocks[p]));
    for (const [index, blocks] of stored.entries()) {
      assert.match(blocks.map((block) => block.text).join(" "), WORDS_PATTERN[index]);
      assert.ok(blocks[0].words.length >= 3, "the blocks keep their words");
    }
    assert.equal(await page.evaluate(() => window.hasUnsavedChanges), true);

    // Dragging across the line selects its text and moves nothing.
    const line = await layerLine(page, 1);
    const y = line.client.y + line.client.height / 2;
    await page.mouse.move(line.client.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(line.client.x + line.client.width / 2, y, { steps: 5 });
    await page.mouse.move(line.client.x + line.client.width - 2, y, { steps: 5 });
    await page.mouse.up();
    const selected = await page.evaluate(() => window.getSelection().toString());
    assert.match(selected, /quick/);
    assert.equal(await page.locator(".overlay-element").count(), 0);

    // Each line lies over its words at zoom 1 and at zoom 2 or more, invisible.
    for (const zoomed of [false, true]) {
      for (let click = 0; zoomed && click < 20 && (await page.evaluate(() => window.currentZoom)) < 2; click += 1) {
        await page.click("#zoom-in-btn");
      }
      const zoom = await page.evaluate(() => window.currentZoom);
      assert.ok(!zoomed || zoom >= 2, `zoomed to ${zoom}`);
      for (const original of [1, 2]) {
        const line = await layerLine(page, original);
        const scale = BASE_UNITS * zoom;
        assert.ok(Math.abs(line.left - LINE.left * scale) < 6 * zoom, `page ${original} at ${zoom}: left ${line.left}`);
        const capTop = (LINE.baseline - 0.72 * LINE.size) * scale;
        assert.ok(Math.abs(line.top - capTop) < 8 * zoom, `page ${original} at ${zoom}: top ${line.top}`);
        assert.ok(line.bottom > LINE.baseline * scale, `page ${original} at ${zoom}: reaches the baseline`);
        assert.ok(Math.abs(line.width - line.boxWidth) < 1, `page ${original} at ${zoom}: stretched to its box`);
        assert.equal(line.color, "rgba(0, 0, 0, 0)");
      }
    }

    // Turning a recognised page turns its layer with it: the line stays over its words.
    const unturned = await layerLine(page, 1);
    const unturnedHeight = await page.evaluate(
      () => document.querySelector('.page-view[data-original-page="1"]').offsetHeight,
    );
    await page.evaluate(() => window.setPageRotation(1, 90));
    await page.waitForFunction(() => {
      const line = document.querySelector('.page-view[data-original-page="1"] .ocr-text-line');
      const box = line?.getBoundingClientRect();
      return box && box.height > box.width;
    });
    const turned = await layerLine(page, 1);
    const centre = (line) => ({ x: line.left + line.client.width / 2, y: line.top + line.client.height / 2 });
    const expected = { x: unturnedHeight - centre(unturned).y, y: centre(unturned).x };
    assert.ok(
      Math.abs(centre(turned).x - expected.x) < 8 && Math.abs(centre(turned).y - expected.y) < 8,
      JSON.stringify({ turned, expected }),
    );

    const { file, written } = await downloadChecked(session, page, "recognised.pdf");
    assert.equal(written.pages, 2);
    written.texts.forEach((text, index) => assert.match(text, WORDS_PATTERN[index]));
    // In the file too: MuPDF reads the turned page's words where the turned image shows them (the
    // line's top left at 72 points goes to 792 − 72 across, its baseline 120 points down to 672).
    const { stdout } = await run("mutool", ["draw", "-F", "stext", "-o", "-", file, "1"]);
    const quick = [...stdout.matchAll(/<char quad="([^"]+)"[^>]* c="q"\/>/g)].map((match) =>
      match[1].split(" ").map(Number),
    );
    assert.ok(quick.length > 0, "MuPDF reads the q of quick");
    const [x0, y0, , , , , x3, y3] = quick[0];
    const across = (x0 + x3) / 2;
    const down = (y0 + y3) / 2;
    assert.ok(across > 792 - 120 - 5 && across < 792 - 120 + LINE.size, `across ${across}`);
    assert.ok(down > LINE.left && down < LINE.left + 400, `down ${down}`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("the current page's text is copied, and a failing recognition shows its sentence and keeps the layers", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const scanned = await writeScannedPdf(session.files, PAGE_TEXTS, { name: "second.pdf" });
    await chooseDocument(page, scanned, 2);
    await session.context.grantPermissions(["clipboard-read", "clipboard-write"], {
      origin: new URL(session.baseUrl).origin,
    });

    // The current page, its text copied.
    await openDialog(page);
    await page.check("#ocr-copy-text");
    await page.click("#ocr-dialog .ocr-start");
    const status = page.locator("#ocr-dialog .ocr-status");
    await status.waitFor({ state: "visible", timeout: 60_000 });
    assert.equal(await status.textContent(), "Text extracted and copied to clipboard!");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^--- Page 1 ---\n/);
    assert.match(copied, WORDS_PATTERN[0]);
    assert.doesNotMatch(copied, WORDS_PATTERN[1], "only the current page");
    await page.locator("#ocr-dialog").waitFor({ state: "hidden", timeout: 5000 });
    assert.match((await layerLine(page, 1)).text, WORDS_PATTERN[0]);

    await openDialog(page);
    // A language the recogniser does not have.
    await page.evaluate(() => {
      const select = document.getElementById("ocr-language");
      select.append(new Option("Nowhere", "zz-nowhere"));
      select.value = "zz-nowhere";
    });
    await page.click("#ocr-dialog .ocr-start");
    await status.waitFor({ state: "visible", timeout: 60_000 });
    assert.match(await status.textContent(), /^Error: \S/);
    assert.match(await status.getAttribute("class"), /ocr-status-error/);
    assert.equal(await page.locator("#ocr-dialog .ocr-start").textContent(), "Start OCR");
    assert.equal(await page.locator("#ocr-dialog .ocr-start").isDisabled(), false);
    await page.waitForTimeout(2500);
    assert.equal(await page.locator("#ocr-dialog").isVisible(), true, "an error leaves the dialog open");
    assert.match((await layerLine(page, 1)).text, WORDS_PATTERN[0], "the earlier layer stays");

    await page.click("#ocr-dialog .ocr-dialog-close");
    await page.locator("#ocr-dialog").waitFor({ state: "hidden" });
    assert.equal(await status.isVisible(), false);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
