// Page commands through the real editor and core: rotating one page and all pages (undo turns them
// back and the raster is drawn again at the old rotation), a blank page from the add-pages dialog,
// a crop dragged on the page, and the downloaded file as qpdf and Poppler read it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/**
 * What a page view shows: its displayed size at zoom 1, its raster's backing size and where the
 * raster's dark pixels (the page's one line of text) lie, as fractions of the raster.
 */
function pageShown(page, position) {
  return page.evaluate((index) => {
    const view = document.querySelectorAll(".page-view")[index - 1];
    const raster = view.querySelector(".page-raster");
    const pixels = raster.getContext("2d").getImageData(0, 0, raster.width, raster.height).data;
    let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
    for (let y = 0; y < raster.height; y += 1) {
      for (let x = 0; x < raster.width; x += 1) {
        const at = (y * raster.width + x) * 4;
        if (pixels[at] > 100 || pixels[at + 3] < 200) continue;
        [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
      }
    }
    return {
      width: Number(raster.dataset.baseWidth),
      height: Number(raster.dataset.baseHeight),
      landscapeRaster: raster.width > raster.height,
      renderState: view.dataset.canvasRenderState,
      layerRotation: Number(view.querySelector(".textLayer").dataset.mainRotation),
      ink: Number.isFinite(left)
        ? {
            left: left / raster.width,
            top: top / raster.height,
            right: right / raster.width,
            bottom: bottom / raster.height,
          }
        : null,
    };
  }, position);
}

/** Waits until the stored rotations are these and no rotation is being drawn. */
async function waitForRotations(page, expected) {
  await page.waitForFunction(
    (wanted) =>
      JSON.stringify(window.pageRotations) === JSON.stringify(wanted) &&
      document.getElementById("busy-overlay").hidden &&
      [...document.querySelectorAll(".page-view")].every((view) => view.dataset.canvasRenderState !== "rendering"),
    expected,
  );
}

/** Makes a page current and turns it with the toolbar's Rotate button. */
async function rotatePage(page, position) {
  await page.evaluate((pageNum) => window.scrollToPage(pageNum), position);
  assert.equal(await page.evaluate(() => window.currentPageNum), position);
  await page.click("#rotate-page-btn");
}

/** Drags a crop handle of the first page by a screen movement. */
async function dragCropHandle(page, side, dx, dy) {
  const box = await page.locator(`.page-view >> nth=0 >> .crop-handle[data-side="${side}"]`).boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
  await page.mouse.move(x + dx, y + dy, { steps: 3 });
  await page.mouse.up();
}

const LETTER = { width: 612 * (4 / 3), height: 792 * (4 / 3) };

test("rotating, undoing, a blank page and a crop reach the downloaded file", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "three pages.pdf"), ["One", "Two", "Three"]);
    await chooseDocument(page, source, 3);
    const upright = await pageShown(page, 2);
    assert.deepEqual([upright.width, upright.height], [LETTER.width, LETTER.height]);
    assert.ok(upright.ink && upright.ink.bottom < 0.5, "the line of text is near the top of the upright page");

    // One page: page 2 turns a quarter turn clockwise, the others stay.
    await rotatePage(page, 2);
    await waitForRotations(page, { 2: 90 });
    const turned = await pageShown(page, 2);
    assert.deepEqual([turned.width, turned.height], [LETTER.height, LETTER.width]);
    assert.equal(turned.landscapeRaster, true);
    assert.equal(turned.layerRotation, 90);
    assert.ok(turned.ink && turned.ink.left > 0.5, "the top of the page is now on the right");
    assert.equal((await pageShown(page, 1)).layerRotation, 0);

    // All pages, then undo: one step back to only page 2 turned, drawn again at that rotation.
    await page.click("#rotate-all-btn");
    await waitForRotations(page, { 1: 90, 2: 180, 3: 90 });
    const upsideDown = await pageShown(page, 2);
    assert.ok(upsideDown.ink && upsideDown.ink.top > 0.5, "half a turn puts the line at the bottom");
    await page.click("#undo-btn");
    await waitForRotations(page, { 2: 90 });
    const [first, second, third] = [await pageShown(page, 1), await pageShown(page, 2), await pageShown(page, 3)];
    for (const [shown, landscape] of [
      [first, false],
      [second, true],
      [third, false],
    ]) {
      assert.equal(shown.landscapeRaster, landscape);
      assert.equal(shown.renderState, "rendered");
    }
    assert.ok(first.ink && first.ink.bottom < 0.5, "page 1 is upright again");
    assert.ok(second.ink && second.ink.left > 0.5, "page 2 keeps its quarter turn");
    await page.click("#redo-btn");
    await waitForRotations(page, { 1: 90, 2: 180, 3: 90 });
    await page.click("#undo-btn");
    await waitForRotations(page, { 2: 90 });

    // A blank page from the add-pages dialog: original page 4, the first page's size.
    const railButton = page.locator("#add-page-btn, .add-page-btn").first();
    if ((await railButton.count()) > 0) {
      // The rail opens while the pointer is over it.
      await page.hover("#thumbnail-rail");
      await railButton.click();
    } else await page.evaluate(() => import("/ui/pages/add_pages_dialog.js").then((m) => m.openAddPagesDialog()));
    await page.getByRole("dialog", { name: "Add Pages" }).getByRole("button", { name: "Blank Page" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".page-view").length === 4);
    const blank = await page.evaluate(() => {
      const view = document.querySelectorAll(".page-view")[3];
      return { original: view.dataset.originalPage, isBlank: view.dataset.isBlank, lists: window.annotations[4] };
    });
    assert.deepEqual(blank, { original: "4", isBlank: "true", lists: [] });
    const blankShown = await pageShown(page, 4);
    assert.deepEqual([blankShown.width, blankShown.height, blankShown.ink], [LETTER.width, LETTER.height, null]);
    // A quarter turn of a blank page swaps its sides.
    await rotatePage(page, 4);
    await waitForRotations(page, { 2: 90, 4: 90 });
    const blankTurned = await pageShown(page, 4);
    assert.deepEqual([blankTurned.width, blankTurned.height], [LETTER.height, LETTER.width]);

    // Crop: the top margin of page 1 dragged 60 pixels down at zoom 1, then 40 more at zoom 2
    // (20 base units); dragging past half the page stops at half.
    await page.evaluate(() => window.scrollToPage(1));
    await page.click("#crop-mode");
    await page.waitForSelector(".page-view .crop-overlay .crop-handle");
    await dragCropHandle(page, "top", 0, 60);
    assert.deepEqual(await page.evaluate(() => window.cropSettings[1]), { top: 60, right: 0, bottom: 0, left: 0 });
    await page.click("#zoom-in-btn");
    await page.waitForFunction(() => window.currentZoom > 1);
    const zoom = await page.evaluate(() => window.currentZoom);
    await page.evaluate(() => window.scrollToPage(1));
    await dragCropHandle(page, "top", 0, 40);
    const afterZoomedDrag = await page.evaluate(() => window.cropSettings[1].top);
    assert.ok(Math.abs(afterZoomedDrag - (60 + 40 / zoom)) < 0.01, `top margin ${afterZoomedDrag}`);
    await dragCropHandle(page, "left", 2000, 0);
    assert.equal(await page.evaluate(() => window.cropSettings[1].left), LETTER.width / 2);
    await dragCropHandle(page, "left", -4000, 0);
    assert.equal(await page.evaluate(() => window.cropSettings[1].left), 0);
    const band = await page.locator('.page-view >> nth=0 >> .crop-band[data-side="top"]').boundingBox();
    assert.ok(Math.abs(band.height - afterZoomedDrag * zoom) < 1, "the darkened band covers the top margin");
    await page.click("#crop-mode");
    assert.equal(await page.locator(".crop-overlay").count(), 0);
    assert.equal(await page.evaluate(() => window.cropSettings[1].top), afterZoomedDrag);
    await page.click("#zoom-reset-btn");

    const downloading = page.waitForEvent("download", { timeout: 60_000 });
    await page.click("#download-btn");
    const target = path.join(session.files, "page commands.pdf");
    await (await downloading).saveAs(target);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 4);
    assert.deepEqual(written.texts, ["One", "Two", "Three", ""]);

    const { stdout: boxes } = await run("pdfinfo", ["-box", "-f", "1", "-l", "4", target]);
    const rotations = [...boxes.matchAll(/Page +\d+ rot: +(\d+)/g)].map((match) => Number(match[1]));
    assert.deepEqual(rotations, [0, 90, 0, 90]);
    const media = [...boxes.matchAll(/Page +\d+ MediaBox: +([\d.]+) +([\d.]+) +([\d.]+) +([\d.]+)/g)].map((m) =>
      m.slice(1).map(Number),
    );
    assert.deepEqual(media[3], [0, 0, 612, 792], "the blank page keeps the first page's unrotated size");
    // The top margin in points: base units × 3/4, cut from the top of the 792-point page.
    const crop = boxes
      .match(/Page +1 CropBox: +([\d.]+) +([\d.]+) +([\d.]+) +([\d.]+)/)
      .slice(1)
      .map(Number);
    const expectedTop = 792 - afterZoomedDrag * 0.75;
    assert.deepEqual(crop.slice(0, 3), [0, 0, 612]);
    assert.ok(Math.abs(crop[3] - expectedTop) < 0.01, `crop box top ${crop[3]}, expected ${expectedTop}`);
    assert.match(boxes, /Page +2 CropBox: +0\.00 +0\.00 +612\.00 +792\.00/);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("a deleted blank page comes back with undo, at its place and its size", async () => {
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, await writeTextPdf(path.join(session.files, "blank undo.pdf"), ["One", "Two"]), 2);
    const result = await page.evaluate(async () => {
      const pages = () =>
        [...document.querySelectorAll(".page-view")].map((view) => [
          view.dataset.originalPage,
          view.querySelector(".page-raster").dataset.baseWidth,
        ]);
      const blank = await window.addBlankPage();
      window.reorderPages([1, blank, 2]);
      const before = pages();
      window.deletePageDirectly(2);
      const deleted = pages();
      await window.undo();
      return { before, deleted, restored: pages() };
    });
    assert.deepEqual(
      result.deleted.map(([original]) => original),
      ["1", "2"],
    );
    assert.deepEqual(result.restored, result.before, "the blank page is back between 1 and 2 at its width");
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
