// Freehand drawings and text markups made with their real tools: a stroke drawn with the mouse in
// draw mode, moved and resized by a corner, through undo and redo; a highlight, a strikethrough
// and an underline dragged over the page's words; then Download, and the written pages rendered by
// MuPDF at 96 dots per inch (one base unit is one pixel) show each where the editor showed it, at
// zoom 1 and at zoom 2 (harness.mjs: a real `corvex serve` and Debian's Chromium).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { drawingPointOnPage } from "../../editor/model/elements.js";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";
import { measureInk } from "./images.mjs";

const run = promisify(execFile);
const BASE_UNITS_PER_POINT = 4 / 3;
/** One point, in pixels of a 96 dpi render. */
const ONE_POINT_PX = BASE_UNITS_PER_POINT;
/** Pixels a predicate may lose at an anti-aliased edge. */
const EDGE_PX = 1;
const INK_TESTS = {
  stroke: "return b > 150 && r < 60 && g < 60;",
  highlight: "return r > 200 && g > 200 && b < 170;",
  strike: "return r > 170 && g < 80 && b < 80;",
  underline: "return r < 60 && g > 70 && g < 140 && b > 160;",
};
const PEN = { color: "#0000ff", strokeWidth: 6 };

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** @returns {Promise<Record<string, {left: number, top: number, right: number, bottom: number}>[]>} word boxes per page, base units */
async function wordBoxes(file) {
  const { stdout } = await run("pdftotext", ["-bbox", file, "-"]);
  const pages = stdout.split("<page ").slice(1);
  return pages.map((text) => {
    const words = {};
    for (const match of text.matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</g)) {
      const [left, top, right, bottom] = match.slice(1, 5).map((value) => Number(value) * BASE_UNITS_PER_POINT);
      words[match[5]] = { left, top, right, bottom };
    }
    return words;
  });
}

async function zoomTo(page, zoom) {
  await page.click("#zoom-reset-btn");
  for (let clicks = 0; (await page.evaluate(() => window.currentZoom)) !== zoom; clicks += 1) {
    assert.ok(clicks < 20, `zoom ${zoom} not reached`);
    await page.click("#zoom-in-btn");
  }
}

/** A page view's top-left on screen after scrolling it into view, and the zoom. */
async function pageFrame(page, index) {
  await page.evaluate((index) => document.querySelectorAll(".page-view")[index].scrollIntoView(), index);
  const box = await page.locator(".page-view").nth(index).boundingBox();
  return { x: box.x, y: box.y, zoom: await page.evaluate(() => window.currentZoom) };
}

/** The screen position of a point in base units of a page. */
function onScreen(frame, point) {
  return { x: frame.x + point.x * frame.zoom, y: frame.y + point.y * frame.zoom };
}

/** Presses, moves through the points and releases (screen pixels). */
async function dragThrough(page, points) {
  await page.mouse.move(points[0].x, points[0].y);
  await page.mouse.down();
  for (const point of points.slice(1)) await page.mouse.move(point.x, point.y, { steps: 6 });
  await page.mouse.up();
}

/** Draws a stroke through points in base units of a page with the draw tool. */
async function drawStroke(page, frame, points) {
  await page.click("#draw-mode");
  await page.locator("#draw-color").fill(PEN.color);
  await page.locator("#draw-stroke-width").fill(String(PEN.strokeWidth));
  await dragThrough(
    page,
    points.map((point) => onScreen(frame, point)),
  );
}

/** Drags with a markup tool across a line of text from one x to another (base units). */
async function markAcross(page, frame, tool, word, fromX, toX) {
  await page.click(`#${tool}`);
  const y = (word.top + word.bottom) / 2;
  await dragThrough(page, [onScreen(frame, { x: fromX, y }), onScreen(frame, { x: toX, y })]);
}

async function downloadTo(page, target) {
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click("#download-btn");
  await (await downloading).saveAs(target);
  const written = await inspectPdf(target);
  assert.ok(written.checked, written.checkOutput);
  return written;
}

async function renderPage(file, pageNumber) {
  const png = path.join(session.files, `${path.basename(file, ".pdf")}-${pageNumber}.png`);
  await run("mutool", ["draw", "-q", "-r", "96", "-o", png, file, String(pageNumber)]);
  return readFile(png);
}

function assertNear(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} ± ${tolerance}`);
}

function assertInkBox(ink, expected, what) {
  assert.ok(ink.box, `${what}: no ink`);
  for (const edge of ["left", "top", "right", "bottom"]) {
    // The last pixel row or column with ink lies one pixel inside the box's right and bottom edges.
    const measured = edge === "right" || edge === "bottom" ? ink.box[edge] + 1 : ink.box[edge];
    assertNear(measured, expected[edge], ONE_POINT_PX + EDGE_PX, `${what} ${edge}`);
  }
}

/** Where the export writes a drawing's stroke: its points as shown, widened by half the stroke. */
function strokeBox(record) {
  const shown = record.paths.map((point) => drawingPointOnPage(record, point));
  const half = record.strokeWidth / 2;
  return {
    left: Math.min(...shown.map((p) => p.x)) - half,
    top: Math.min(...shown.map((p) => p.y)) - half,
    right: Math.max(...shown.map((p) => p.x)) + half,
    bottom: Math.max(...shown.map((p) => p.y)) + half,
  };
}

/** The box of a markup's marks as the export strokes or fills them. */
function markBox(record) {
  const rects = record.rects;
  const left = Math.min(...rects.map((r) => r.x));
  const right = Math.max(...rects.map((r) => r.x + r.width));
  if (record.type === "highlight") {
    return {
      left,
      right,
      top: Math.min(...rects.map((r) => r.y)),
      bottom: Math.max(...rects.map((r) => r.y + r.height)),
    };
  }
  const lineY = (r) => (record.type === "strikethrough" ? r.y + r.height / 2 : r.y + r.height);
  return {
    left,
    right,
    top: Math.min(...rects.map(lineY)) - 1,
    bottom: Math.max(...rects.map(lineY)) + 1,
  };
}

const recordsOf = (page, map, pageNumber) =>
  page.evaluate(([map, n]) => structuredClone(window[map][n] ?? []), [map, pageNumber]);

test("a stroke and three markups made with their tools are written where they were shown, at zoom 1 and 2", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "words.pdf"), [
      "Alpha Bravo Charlie Delta",
      "Second page",
    ]);
    const [words1, words2] = await wordBoxes(source);
    await chooseDocument(page, source, 2);

    // Zoom 1: a stroke, moved and resized by a corner.
    let frame = await pageFrame(page, 0);
    const drawn = [
      { x: 300, y: 400 },
      { x: 340, y: 440 },
      { x: 380, y: 410 },
      { x: 420, y: 450 },
    ];
    await drawStroke(page, frame, drawn);
    assert.equal(await page.locator(".page-view > .drawing-surface").count(), 2, "a surface on every page");
    let [drawing] = await recordsOf(page, "drawings", 1);
    assert.deepEqual([drawing.color, drawing.strokeWidth], [PEN.color, PEN.strokeWidth]);
    assert.ok(drawing.paths.length >= 4);
    for (const [key, value] of Object.entries({ x: 300, y: 400, width: 120, height: 50 })) {
      assertNear(drawing[key], value, 0.01, `the new drawing's ${key}`);
    }

    await page.click("#default-mode");
    assert.equal(await page.locator(".drawing-surface").count(), 0, "leaving draw mode removes the surfaces");
    const view = page.locator(".overlay-element.drawing");
    const viewBox = await view.boundingBox();
    const grab = { x: viewBox.x + viewBox.width / 2, y: viewBox.y + viewBox.height / 2 };
    await dragThrough(page, [grab, { x: grab.x + 100, y: grab.y + 60 }]);
    [drawing] = await recordsOf(page, "drawings", 1);
    assertNear(drawing.x, 400, 1, "moved x");
    assertNear(drawing.y, 460, 1, "moved y");
    assert.deepEqual(drawing.paths.slice(0, 1), [{ x: 300, y: 400 }], "the stroke keeps its points");
    const moved = drawing;

    const corner = await page.locator(".drawing.selected > .handle-se").boundingBox();
    const from = { x: corner.x + corner.width / 2, y: corner.y + corner.height / 2 };
    await dragThrough(page, [from, { x: from.x + 28, y: from.y + 5 }]);
    [drawing] = await recordsOf(page, "drawings", 1);
    assertNear(drawing.width + 20, moved.width + 20 + 28, 1, "the corner widens the view");
    assertNear(
      (drawing.height + 20) / (drawing.width + 20),
      (moved.height + 20) / (moved.width + 20),
      0.01,
      "a corner keeps the proportions",
    );
    const resized = drawing;

    // Drawings are not copied: copy and paste leave the page as it was.
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+v");
    assert.equal((await recordsOf(page, "drawings", 1)).length, 1);

    await page.click("#undo-btn");
    await page.waitForFunction((width) => window.drawings[1][0].width !== width, resized.width);
    assert.deepEqual(await recordsOf(page, "drawings", 1), [moved], "undo goes back to before the resize");
    await page.click("#redo-btn");
    await page.waitForFunction((width) => window.drawings[1][0].width === width, resized.width);
    assert.equal(await page.locator(".overlay-element.drawing").count(), 1);

    // Markups over the first page's words: the underline starts left of the line.
    await markAcross(page, frame, "highlight-mode", words1.Bravo, words1.Bravo.left + 2, words1.Bravo.right - 2);
    await markAcross(
      page,
      frame,
      "strikethrough-mode",
      words1.Charlie,
      words1.Charlie.left + 2,
      words1.Charlie.right - 2,
    );
    await markAcross(page, frame, "underline-mode", words1.Alpha, 20, words1.Alpha.right - 2);
    await page.click("#default-mode");
    await page.locator(".markup-underline .markup-rect").first().click();
    assert.equal(await page.locator("#line-color-picker").isVisible(), true, "a selected underline shows its colours");
    await page.click('#line-color-picker [data-color="#0066cc"]');

    const markups = await recordsOf(page, "highlights", 1);
    assert.deepEqual(
      markups.map((m) => [m.type, m.color, m.text]),
      [
        ["highlight", "rgba(255, 255, 0, 0.4)", "Alpha Bravo Charlie Delta"],
        ["strikethrough", "#ff0000", "Alpha Bravo Charlie Delta"],
        ["underline", "#0066cc", "Alpha Bravo Charlie Delta"],
      ],
    );
    const [highlight, strike, underline] = markups;
    const charWidth = (words1.Delta.right - words1.Alpha.left) / "Alpha Bravo Charlie Delta".length;
    assertNear(
      underline.rects[0].x,
      words1.Alpha.left,
      1,
      "a drag from left of the line starts at its first character",
    );
    for (const [record, word] of [
      [highlight, words1.Bravo],
      [strike, words1.Charlie],
    ]) {
      const rect = record.rects[0];
      assertNear(rect.x, word.left, charWidth, `${record.type} starts at its word`);
      assertNear(rect.x + rect.width, word.right, charWidth, `${record.type} ends at its word`);
    }

    const atZoom1 = path.join(session.files, "zoom 1.pdf");
    await downloadTo(page, atZoom1);
    // What the page shows, without the selection's outline and buttons.
    await page.keyboard.press("Escape");
    const shownPng = await page.locator(".page-view").first().screenshot();
    const [shown1, written1] = await measureInk(session.context, [shownPng, await renderPage(atZoom1, 1)], INK_TESTS);
    for (const [name, ink] of Object.entries(written1.ink)) {
      for (const edge of ["left", "top", "right", "bottom"]) {
        assertNear(ink.box?.[edge], shown1.ink[name].box?.[edge], 2, `the ${name}'s ${edge} on screen and written`);
      }
    }
    assertInkBox(written1.ink.stroke, strokeBox(resized), "the stroke");
    assertInkBox(written1.ink.highlight, markBox(highlight), "the highlight");
    assertInkBox(written1.ink.strike, markBox(strike), "the strikethrough");
    assertInkBox(written1.ink.underline, markBox(underline), "the underline");
    // The highlight lies over the word as the output's own text places it.
    const [outputWords] = await wordBoxes(atZoom1);
    const lit = written1.ink.highlight.box;
    assert.ok(lit.left <= outputWords.Bravo.left + charWidth && lit.right + 1 >= outputWords.Bravo.right - charWidth);
    assert.ok(lit.top <= outputWords.Bravo.top + 4 && lit.bottom + 1 >= outputWords.Bravo.bottom - 4);

    // Zoom 2: a stroke and a highlight on the second page.
    await zoomTo(page, 2);
    frame = await pageFrame(page, 1);
    await drawStroke(page, frame, [
      { x: 200, y: 300 },
      { x: 260, y: 340 },
      { x: 320, y: 310 },
    ]);
    const [drawing2] = await recordsOf(page, "drawings", 2);
    for (const [key, value] of Object.entries({ x: 200, y: 300, width: 120, height: 40 })) {
      assertNear(drawing2[key], value, 0.01, `the zoom 2 drawing's ${key}`);
    }
    await markAcross(page, frame, "highlight-mode", words2.page, words2.page.left + 2, words2.page.right - 2);
    const [highlight2] = await recordsOf(page, "highlights", 2);
    assertNear(highlight2.rects[0].x, words2.page.left, charWidth, "the zoom 2 highlight starts at its word");

    const atZoom2 = path.join(session.files, "zoom 2.pdf");
    await downloadTo(page, atZoom2);
    const [again1, written2] = await measureInk(
      session.context,
      [await renderPage(atZoom2, 1), await renderPage(atZoom2, 2)],
      INK_TESTS,
    );
    assertInkBox(again1.ink.stroke, strokeBox(resized), "the first stroke written at zoom 2");
    assertInkBox(again1.ink.highlight, markBox(highlight), "the first highlight written at zoom 2");
    assertInkBox(written2.ink.stroke, strokeBox(drawing2), "the stroke drawn at zoom 2");
    assertInkBox(written2.ink.highlight, markBox(highlight2), "the highlight made at zoom 2");

    // A markup's delete button removes it whole; its page's list goes with its last markup.
    await page.click("#default-mode");
    await page.locator(".markup-highlight .markup-rect").last().click();
    await page.click(".markup-highlight.selected > .element-delete");
    assert.equal(await page.evaluate(() => window.highlights[2]), undefined);
    assert.equal((await recordsOf(page, "highlights", 1)).length, 3);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
