// The thumbnail rail in a browser: selecting thumbnails with Shift and Ctrl, deleting pages with
// the thumbnail's button and with the keys, undo and redo of deletions with the pages' elements,
// reordering by dragging a thumbnail, and the download that shows the pages as the rail does
// (harness.mjs: a real `corvex serve` and Debian's Chromium driven by Playwright).
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

const PAGE_TEXTS = ["Page one", "Page two", "Page three", "Page four"];

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** @returns {Promise<{views: number[], thumbnails: number[], labels: string[], numbers: string[]}>} */
function railAndPages(page) {
  return page.evaluate(() => {
    const originals = (selector) =>
      [...document.querySelectorAll(selector)].map((element) => Number(element.dataset.originalPage));
    return {
      views: originals("#pdf-container > .page-view"),
      thumbnails: originals("#thumbnail-rail .page-thumbnail"),
      labels: [...document.querySelectorAll("#thumbnail-rail .thumbnail-label")].map((label) => label.textContent),
      numbers: [...document.querySelectorAll("#pdf-container > .page-view")].map((view) => view.dataset.pageNum),
    };
  });
}

/** Asserts that the rail and the page views show the same pages in the same order, numbered 1..n. */
async function assertShown(page, expected, what) {
  const shown = await railAndPages(page);
  const numbers = expected.map((_, index) => String(index + 1));
  assert.deepEqual(shown, { views: expected, thumbnails: expected, labels: numbers, numbers }, what);
}

/** The rail opens while the pointer is over its strip. */
const openRail = (page) => page.hover("#thumbnail-rail", { position: { x: 8, y: 200 } });

const thumbnail = (page, originalPage) => page.locator(`.page-thumbnail[data-original-page="${originalPage}"]`);

/** @returns {Promise<number[]>} the selected thumbnails' original pages, in display order */
const selectedPages = (page) =>
  page.$$eval(".page-thumbnail.selected", (entries) => entries.map((entry) => Number(entry.dataset.originalPage)));

/** Places a text box with the Text tool on the page the rail scrolled to, and leaves it. */
async function typeTextBox(page, originalPage, text) {
  await thumbnail(page, originalPage).click();
  await page.click("#text-mode");
  await page.waitForSelector(".text-box.editing");
  await page.keyboard.type(text);
  await page.keyboard.press("Escape");
  const texts = await page.evaluate((at) => (window.annotations[at] ?? []).map((record) => record.text), originalPage);
  assert.deepEqual(texts, [text], `the box is on page ${originalPage}`);
}

/** Drags a thumbnail with the mouse to a point given relative to another thumbnail's box. */
async function dragThumbnail(page, originalPage, ontoPage, fraction) {
  const from = await thumbnail(page, originalPage).boundingBox();
  const onto = await thumbnail(page, ontoPage).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 20, { steps: 4 });
  await page.mouse.move(onto.x + onto.width / 2, onto.y + onto.height * fraction, { steps: 12 });
  assert.equal(await page.locator(".thumbnail-drop-indicator").isVisible(), true, "the insertion mark shows");
  await page.mouse.up();
}

test("pages are selected, deleted, brought back and reordered through the rail, and downloaded so", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, await writeTextPdf(path.join(session.files, "four.pdf"), PAGE_TEXTS), 4);
    await assertShown(page, [1, 2, 3, 4], "one thumbnail per page");
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll(".page-thumbnail")].every((entry) => entry.dataset.thumbnailState === "rendered"),
      null,
      { timeout: 30_000 },
    );
    // A rendered thumbnail shows the page's text as dark pixels on white.
    const ink = await page.$eval(".page-thumbnail .thumbnail-canvas", (canvas) => {
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let dark = 0;
      for (let index = 0; index < data.length; index += 4) if (data[index] < 200) dark += 1;
      return { dark, width: canvas.width, height: canvas.height };
    });
    assert.deepEqual([ink.width, ink.height], [122, 158], "0.2 of a Letter page");
    assert.ok(ink.dark > 20, `the page's text is drawn (${ink.dark} dark pixels)`);

    await openRail(page);
    await typeTextBox(page, 2, "Note on two");
    await typeTextBox(page, 1, "Stays with one");
    assert.equal(await page.locator("#thumbnail-rail.open").count(), 1, "a click pins the rail open");

    // Shift ranges from the anchor; Ctrl toggles one page out.
    await thumbnail(page, 1).click();
    await thumbnail(page, 3).click({ modifiers: ["Shift"] });
    assert.deepEqual(await selectedPages(page), [1, 2, 3]);
    await thumbnail(page, 2).click({ modifiers: ["Control"] });
    assert.deepEqual(await selectedPages(page), [1, 3]);

    // The thumbnail's own button deletes its page with its elements; the next page is selected.
    await thumbnail(page, 2).hover();
    await thumbnail(page, 2).locator(".thumbnail-delete").click();
    await assertShown(page, [1, 3, 4], "page 2 deleted by its button");
    assert.equal(await page.evaluate(() => 2 in window.annotations), false, "its text box went with it");
    assert.deepEqual(await selectedPages(page), [3]);

    // Delete with the rail focused deletes the selected pages, not the selected element.
    await thumbnail(page, 4).click();
    await page.keyboard.press("Delete");
    await assertShown(page, [1, 3], "page 4 deleted by the key");

    // Undo brings both back at their places, the text box with its page; redo deletes page 2 again.
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => document.querySelectorAll(".page-view").length === 3);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => document.querySelectorAll(".page-view").length === 4);
    await assertShown(page, [1, 2, 3, 4], "undo restores the pages in their order");
    assert.deepEqual(await page.evaluate(() => window.annotations[2].map((record) => record.text)), ["Note on two"]);
    assert.equal(await page.locator('.page-view[data-original-page="2"] .text-box').count(), 1);
    await page.click("#redo-btn");
    await page.waitForFunction(() => document.querySelectorAll(".page-view").length === 3);
    await assertShown(page, [1, 3, 4], "redo deletes page 2 again");

    // Dragging page 1 into the lower half of the last thumbnail moves it to the end.
    await dragThumbnail(page, 1, 4, 0.8);
    await assertShown(page, [3, 4, 1], "page 1 dragged to the end");
    await page.locator("#thumbnail-rail").screenshot({ path: path.join(session.files, "rail.png") });

    const downloading = page.waitForEvent("download", { timeout: 60_000 });
    await page.click("#download-btn");
    const target = path.join(session.files, "reordered.pdf");
    await (await downloading).saveAs(target);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 3);
    const expected = [["Page three"], ["Page four"], ["Page one", "Stays with one"]];
    expected.forEach((lines, index) => {
      for (const line of lines) assert.ok(written.texts[index].includes(line), `${line} on page ${index + 1}`);
    });
    const all = written.texts.join("\n");
    for (const gone of ["Page two", "Note on two"]) assert.ok(!all.includes(gone), `${gone} is not written`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("deleting the only page closes the document and shift after deleting the anchor is a plain click", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, await writeTextPdf(path.join(session.files, "three.pdf"), PAGE_TEXTS.slice(0, 3)), 3);
    assert.equal(await page.locator(".page-thumbnail").first().isVisible(), false, "the rail starts collapsed");
    await openRail(page);
    await thumbnail(page, 2).click();
    await thumbnail(page, 2).locator(".thumbnail-delete").click();
    await assertShown(page, [1, 3], "page 2 deleted");
    await thumbnail(page, 3).click({ modifiers: ["Shift"] });
    assert.deepEqual(await selectedPages(page), [3], "the deleted anchor starts no range");

    await thumbnail(page, 1).click();
    await thumbnail(page, 3).click({ modifiers: ["Shift"] });
    assert.deepEqual(await selectedPages(page), [1, 3]);
    await page.keyboard.press("Backspace");
    await page.waitForSelector("#start-screen", { state: "visible" });
    assert.equal(await page.locator(".page-thumbnail").count(), 0, "the rail is empty");
    assert.equal(await page.locator("#thumbnail-rail").isVisible(), false);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("a thumbnail dragged to the rail's bottom edge scrolls the rail and drops further down", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const texts = Array.from({ length: 30 }, (_, index) => `Sheet ${index + 1}`);
    await chooseDocument(page, await writeTextPdf(path.join(session.files, "thirty.pdf"), texts), 30);
    await openRail(page);
    await thumbnail(page, 1).click();
    const pane = page.locator("#thumbnail-rail .thumbnail-pane");
    const paneBox = await pane.boundingBox();
    const from = await thumbnail(page, 1).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, paneBox.y + paneBox.height - 10, { steps: 10 });
    await page.waitForFunction(() => document.querySelector("#thumbnail-rail .thumbnail-pane").scrollTop > 1500, null, {
      timeout: 10_000,
    });
    // Back out of the zone, the rail stops; the drop lands after the thumbnail under the pointer.
    await page.mouse.move(from.x + from.width / 2, paneBox.y + paneBox.height / 2, { steps: 6 });
    const scrolled = await pane.evaluate((element) => element.scrollTop);
    await page.waitForTimeout(300);
    assert.equal(await pane.evaluate((element) => element.scrollTop), scrolled, "no scrolling outside the zone");
    const target = await page.evaluate(
      (y) => {
        const entries = [...document.querySelectorAll(".page-thumbnail:not(.dragging)")];
        const under = entries.find((entry) => {
          const box = entry.getBoundingClientRect();
          return box.top <= y && y <= box.bottom;
        });
        return under ? Number(under.dataset.originalPage) : null;
      },
      paneBox.y + paneBox.height / 2,
    );
    assert.ok(target !== null, "a thumbnail is under the pointer");
    const targetBox = await thumbnail(page, target).boundingBox();
    await page.mouse.move(from.x + from.width / 2, targetBox.y + targetBox.height * 0.8, { steps: 4 });
    await page.mouse.up();
    const expected = texts.map((_, index) => index + 1).filter((number) => number !== 1);
    expected.splice(expected.indexOf(target) + 1, 0, 1);
    await assertShown(page, expected, `page 1 dropped after page ${target}`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
