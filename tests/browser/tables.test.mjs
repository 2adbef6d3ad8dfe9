// Tables through the real Table tool (harness.mjs: a real `corvex serve` and Debian's Chromium driven
// by Playwright): pick a size, type into the cells, drag borders, move, resize, copy to another page,
// undo and redo, then Download; MuPDF reads the written pages and every cell's text starts where the
// cell showed it, at zoom 1 and at zoom 2.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { decodeEnvelope } from "../../editor/platform/core_client.js";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, clickEmptyPageArea, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);
/** Points per base unit: a page is shown at 4/3 pixels per point at zoom 1. */
const POINTS_PER_UNIT = 0.75;
const LONG_TEXT = "A rather long description that wraps";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** @param {import("playwright-core").Page} page @param {number} originalPage */
const tableRecords = (page, originalPage) =>
  page.evaluate((p) => structuredClone(window.tables[p] ?? []), originalPage);

/** @param {any} table */
const widthsOf = (table) => table.cells[0].map((cell) => cell.width);
/** @param {any} table */
const heightsOf = (table) => table.cells.map((row) => row[0].height);

/** Presses at one point and releases at another, with a given number of moves in between. */
async function drag(page, from, to, steps = 5) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= steps; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
  }
  await page.mouse.up();
}

/** The centre of the first element a selector finds, in window pixels. */
async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `${selector} is shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The top-left corner of the first table on the first page, in window pixels. */
async function tableCorner(page) {
  const box = await page.locator('.page-view[data-original-page="1"] .table-element').boundingBox();
  return { x: box.x, y: box.y };
}

/**
 * Where each non-empty cell shows its first character: the pen position of the first character and
 * the baseline of the first line, in points of the page (pixels on the page ÷ zoom × 3/4).
 */
function shownCellTexts(page) {
  return page.evaluate((pointsPerUnit) => {
    const zoom = window.currentZoom;
    const found = [];
    for (const view of document.querySelectorAll('.page-view > .overlay-element[data-kind="tables"]')) {
      const pageView = view.closest(".page-view");
      const frame = pageView.getBoundingClientRect();
      for (const cell of view.querySelectorAll("[data-row][data-col]")) {
        const text = cell.textContent;
        if (!text.trim()) continue;
        const range = document.createRange();
        range.setStart(cell.firstChild, 0);
        range.setEnd(cell.firstChild, 1);
        // A box of no height aligned on the baseline sits exactly on it.
        const probe = document.createElement("span");
        Object.assign(probe.style, { display: "inline-block", height: "0", width: "0", verticalAlign: "baseline" });
        cell.prepend(probe);
        const baseline = probe.getBoundingClientRect().top;
        probe.remove();
        found.push({
          page: Number(pageView.dataset.originalPage),
          word: text.split(/\s+/u)[0],
          x: ((range.getBoundingClientRect().left - frame.left - pageView.clientLeft) / zoom) * pointsPerUnit,
          y: ((baseline - frame.top - pageView.clientTop) / zoom) * pointsPerUnit,
        });
      }
    }
    return found;
  }, POINTS_PER_UNIT);
}

/**
 * Every character MuPDF reads on a page with its pen position (points from the top-left), line by
 * line.
 * @returns {Promise<{text: string, chars: {x: number, y: number}[]}[]>}
 */
async function writtenLines(file, pageNumber) {
  const { stdout } = await run("mutool", ["draw", "-q", "-F", "stext", "-o", "-", file, String(pageNumber)], {
    maxBuffer: 1 << 26,
  });
  return stdout
    .split("<line")
    .slice(1)
    .map((line) => {
      const chars = [...line.matchAll(/<char [^>]*?x="([^"]+)" y="([^"]+)"[^>]*? c="([^"]*)"/gu)].map((m) => ({
        x: Number(m[1]),
        y: Number(m[2]),
        c: m[3]
          .replace(/&quot;/gu, '"')
          .replace(/&lt;/gu, "<")
          .replace(/&gt;/gu, ">")
          .replace(/&amp;/gu, "&"),
      }));
      return { text: chars.map((char) => char.c).join(""), chars };
    });
}

/** Downloads the document and returns the export request's header and the written file. */
async function download(page, name) {
  const exportRequest = page.waitForRequest((request) => request.url().endsWith("/api/core/export"));
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click("#download-btn");
  const header = decodeEnvelope((await exportRequest).postDataBuffer());
  const file = path.join(session.files, name);
  await (await downloading).saveAs(file);
  return { header, file };
}

/** Each shown cell text starts in the written file where it was shown, within a point. */
async function assertWrittenWhereShown(page, file, label) {
  const shown = await shownCellTexts(page);
  assert.ok(shown.length >= 8, `${label}: cell texts on both pages (${shown.length})`);
  const lines = { 1: await writtenLines(file, 1), 2: await writtenLines(file, 2) };
  for (const cell of shown) {
    const matches = lines[cell.page].flatMap(({ text, chars }) =>
      [...text.matchAll(new RegExp(`(?<![\\p{L}])${cell.word}`, "gu"))].map((m) => chars[m.index]),
    );
    const near = matches.find((char) => Math.abs(char.x - cell.x) <= 1 && Math.abs(char.y - cell.y) <= 1);
    assert.ok(
      near,
      `${label}: "${cell.word}" on page ${cell.page} shown at ${cell.x.toFixed(2)}, ${cell.y.toFixed(2)}; ` +
        `written at ${JSON.stringify(matches)}`,
    );
  }
}

test("a table picked, filled, resized, moved, copied to page 2 and downloaded is written where it was shown", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "two pages.pdf"), ["First page", "Second page"]);
    await chooseDocument(page, source, 2);

    // The size picker: hovering shows rows x columns; picking inserts, selects and leaves the mode.
    await page.click("#table-mode");
    await page.hover('.table-size-choice[data-rows="2"][data-cols="3"]');
    assert.equal(await page.textContent(".table-size-label"), "2 x 3");
    await page.click('.table-size-choice[data-rows="2"][data-cols="3"]');
    assert.equal(await page.isHidden("#table-size-picker"), true);
    assert.equal(await page.locator("#table-mode.active").count(), 0, "the Table tool is left");
    let [table] = await tableRecords(page, 1);
    assert.deepEqual([table.rows, table.cols, widthsOf(table), heightsOf(table)], [2, 3, [80, 80, 80], [28, 28]]);
    assert.deepEqual(
      [table.fontFamily, table.fontSize, table.borderWidth, table.borderColor],
      ["helvetica", 12, 1, "#d1d5db"],
    );
    const pageBox = await page.locator('.page-view[data-original-page="1"]').boundingBox();
    assert.ok(Math.abs(table.x + 120 - pageBox.width / 2) < 0.5, `centred on the page (x ${table.x})`);
    assert.equal(await page.locator(".table-element.selected").count(), 1);
    assert.equal(await page.isVisible("#table-controls"), true);

    // Typing: a click edits a cell, Tab goes on, a press outside ends the editing and the selection.
    await page.click('.table-cell[data-row="0"][data-col="0"]');
    await page.keyboard.type("Name");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Qty");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Price");
    await clickEmptyPageArea(page);
    assert.equal(await page.locator(".table-element.selected").count(), 0);
    assert.equal(await page.isHidden("#table-controls"), true);
    [table] = await tableRecords(page, 1);
    assert.deepEqual(
      table.cells[0].map((cell) => cell.text),
      ["Name", "Qty", "Price"],
    );

    // A double click selects a cell's text; Enter ends the editing.
    await page.dblclick('.table-cell[data-row="0"][data-col="1"]');
    assert.equal(await page.evaluate(() => String(window.getSelection())), "Qty");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("table-cell")), false);

    // Tab wraps to the next row; a long text wraps and its whole row grows when editing ends.
    await page.click('.table-cell[data-row="0"][data-col="2"]');
    await page.keyboard.press("Tab");
    await page.keyboard.type(LONG_TEXT);
    await page.keyboard.press("Enter");
    [table] = await tableRecords(page, 1);
    assert.equal(table.cells[1][0].text, LONG_TEXT);
    const grown = heightsOf(table)[1];
    assert.ok(grown > 3 * 14.4, `the row grew to its lines (${grown})`);
    assert.deepEqual(
      table.cells[1].map((cell) => cell.height),
      [grown, grown, grown],
    );
    assert.equal(heightsOf(table)[0], 28);

    // Column borders: one that would make the long text wrap again is refused, another one moves.
    let corner = await tableCorner(page);
    await drag(page, { x: corner.x + 80, y: corner.y + 10 }, { x: corner.x + 40, y: corner.y + 10 }, 1);
    [table] = await tableRecords(page, 1);
    assert.deepEqual(widthsOf(table), [80, 80, 80], "the narrowing that forces wrapping is refused");
    await drag(page, { x: corner.x + 160, y: corner.y + 10 }, { x: corner.x + 180, y: corner.y + 10 });
    [table] = await tableRecords(page, 1);
    assert.deepEqual(widthsOf(table), [80, 100, 60]);
    // A row border: the two rows share the move, the table keeps its height.
    await drag(page, { x: corner.x + 40, y: corner.y + 28 }, { x: corner.x + 40, y: corner.y + 24 });
    [table] = await tableRecords(page, 1);
    assert.deepEqual(heightsOf(table), [24, grown + 4]);

    // Moving by the grip above the table.
    const before = { x: table.x, y: table.y };
    const grip = await centreOf(page, '.page-view[data-original-page="1"] .table-move-grip');
    await drag(page, grip, { x: grip.x + 100, y: grip.y + 150 });
    [table] = await tableRecords(page, 1);
    assert.deepEqual([table.x - before.x, table.y - before.y], [100, 150]);

    // Resizing by a corner scales every column and row.
    const handle = await centreOf(page, '.page-view[data-original-page="1"] .table-element .handle-se');
    await drag(page, handle, { x: handle.x + 60, y: handle.y + 30 });
    [table] = await tableRecords(page, 1);
    const rowsBefore = [24, grown + 4];
    const fy = (28 + grown + 30) / (28 + grown);
    assert.deepEqual(widthsOf(table), [100, 125, 75]);
    heightsOf(table).forEach((height, row) => assert.ok(Math.abs(height - rowsBefore[row] * fy) < 1e-6));
    assert.deepEqual([table.x - before.x, table.y - before.y], [100, 150]);

    // Undo and redo the resize.
    await page.click("#undo-btn");
    await page.waitForFunction(() => window.tables[1][0].cells[0][1].width === 100);
    [table] = await tableRecords(page, 1);
    assert.deepEqual([widthsOf(table), heightsOf(table)], [[80, 100, 60], rowsBefore]);
    assert.equal(await page.locator(".table-cell").count(), 6, "the view is rebuilt from the record");
    await page.click("#redo-btn");
    await page.waitForFunction(() => window.tables[1][0].cells[0][1].width === 125);

    // Copy, then paste onto page 2: the same place, its own cells.
    await page.locator('.page-view[data-original-page="1"] .table-frame').click({ position: { x: 2, y: 30 } });
    assert.equal(await page.locator(".table-element.selected").count(), 1);
    await page.keyboard.press("Control+c");
    await page.evaluate(() => window.scrollToPage(2));
    await page.keyboard.press("Control+v");
    const [copy] = await tableRecords(page, 2);
    [table] = await tableRecords(page, 1);
    assert.match(copy.id, /^table-\d+$/u);
    assert.deepEqual({ ...copy, id: table.id }, table);
    await page.evaluate(() => {
      window.tables[2][0].cells[0][0].text = "changed";
    });
    assert.equal((await tableRecords(page, 1))[0].cells[0][0].text, "Name", "a deep copy");
    await page.evaluate(() => {
      window.tables[2][0].cells[0][0].text = "Name";
    });
    await page.evaluate(() => window.scrollToPage(1));

    // Download at zoom 1 and at zoom 2: every cell's text is written where it was shown.
    await page.evaluate(() => document.fonts.ready);
    const atOne = await download(page, "tables at zoom 1.pdf");
    const [sent] = atOne.header.elements.tables["1"];
    assert.deepEqual(sent.cells[1][0].visualLines.lines.length > 2, true, "the long text goes as its lines");
    const writtenOne = await inspectPdf(atOne.file);
    assert.ok(writtenOne.checked, writtenOne.checkOutput);
    for (const word of ["Name", "Qty", "Price", "description"]) {
      assert.ok(writtenOne.texts[0].includes(word) && writtenOne.texts[1].includes(word), word);
    }
    await assertWrittenWhereShown(page, atOne.file, "zoom 1");

    for (let step = 0; step < 10; step += 1) await page.click("#zoom-in-btn");
    await page.waitForFunction(() => window.currentZoom === 2);
    await page.evaluate(() => window.scrollToPage(1));
    const atTwo = await download(page, "tables at zoom 2.pdf");
    assert.equal(atTwo.header.currentZoom, 2);
    const writtenTwo = await inspectPdf(atTwo.file);
    assert.ok(writtenTwo.checked, writtenTwo.checkOutput);
    await assertWrittenWhereShown(page, atTwo.file, "zoom 2");
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
