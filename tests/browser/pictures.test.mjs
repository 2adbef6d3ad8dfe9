// Signatures and pictures through their real tools (harness.mjs: a real `corvex serve` and Debian's
// Chromium driven by Playwright): a signature drawn on the pad with the mouse, inserted, moved,
// resized by a corner and a side, turned, pasted onto the second page, undone and redone; pictures
// chosen in the Image tool's file chooser at zoom 1 and zoom 2; and the downloaded file, rendered by
// MuPDF, showing the signature's ink and the pictures where the editor showed them, within a point.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession, downloadChecked } from "./harness.mjs";

const run = promisify(execFile);
/** One point is 4/3 base units; a scaled picture placed at a fraction of a pixel has its edge rows
 * blended on screen, which moves the first row counted as ink by up to one more unit. */
const TOLERANCE_UNITS = 4 / 3 + 1;
const PAD_SCALE = 300 / 96;
const INK = {
  dark: "return r < 128 && g < 128 && b < 128;",
  blue: "return b > 150 && r < 90 && g < 90;",
  red: "return r > 150 && g < 90 && b < 90;",
};

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Drags with the mouse from one point to another in small steps. */
async function drag(page, from, to, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= steps; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
  }
  await page.mouse.up();
}

/** @returns {Promise<{x: number, y: number, width: number, height: number}>} a locator's centre and box */
async function boxOf(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "the element is shown");
  return { ...box, cx: box.x + box.width / 2, cy: box.y + box.height / 2 };
}

/** @returns {Promise<any[]>} copies of a map's records on a page */
function records(page, map, pageNumber) {
  return page.evaluate(([map, n]) => (window[map][n] ?? []).map((record) => ({ ...record })), [map, pageNumber]);
}

async function zoomTo(page, zoom) {
  await page.click("#zoom-reset-btn");
  for (let step = 1; Math.abs((await page.evaluate(() => window.currentZoom)) - zoom) > 1e-9; step += 1) {
    assert.ok(step < 40, `could not reach zoom ${zoom}`);
    await page.click(zoom > 1 ? "#zoom-in-btn" : "#zoom-out-btn");
  }
}

/**
 * The bounding box of the pixels a test accepts inside a region of a PNG, decoded by the browser.
 * @param {{left: number, top: number, right: number, bottom: number} | null} region pixels, exclusive
 * @returns {Promise<{left: number, top: number, right: number, bottom: number} | null>} exclusive edges
 */
function inkBox(page, png, test, region = null) {
  return page.evaluate(
    async ({ base64, test, region }) => {
      const accepts = new Function("r", "g", "b", test);
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
      const area = region ?? { left: 0, top: 0, right: bitmap.width, bottom: bitmap.height };
      let box = null;
      for (let y = Math.max(0, area.top); y < Math.min(bitmap.height, area.bottom); y += 1) {
        for (let x = Math.max(0, area.left); x < Math.min(bitmap.width, area.right); x += 1) {
          const i = 4 * (y * bitmap.width + x);
          if (!accepts(data[i], data[i + 1], data[i + 2])) continue;
          box ??= { left: x, top: y, right: x + 1, bottom: y + 1 };
          box.left = Math.min(box.left, x);
          box.top = Math.min(box.top, y);
          box.right = Math.max(box.right, x + 1);
          box.bottom = Math.max(box.bottom, y + 1);
        }
      }
      return box;
    },
    { base64: png.toString("base64"), test, region },
  );
}

/**
 * Where an element's ink shows on screen, in base units of its page: a screenshot of the view's
 * surroundings, measured and divided by the zoom.
 */
async function inkOnScreen(page, viewSelector, test) {
  const view = page.locator(viewSelector);
  // Scrolled to the middle of the viewport, so that the screenshot around it is whole.
  await view.evaluate((element) => {
    const viewport = document.getElementById("editor-viewport");
    const frame = viewport.getBoundingClientRect();
    const box = element.getBoundingClientRect();
    viewport.scrollBy(
      box.left + box.width / 2 - (frame.left + frame.width / 2),
      box.top + box.height / 2 - (frame.top + frame.height / 2),
    );
  });
  const pageView = page.locator(".page-view", { has: view });
  const origin = await pageView.boundingBox();
  const shown = await view.boundingBox();
  // Whole pixels, so the screenshot covers exactly the clip measured from.
  const x = Math.floor(shown.x - 8);
  const y = Math.floor(shown.y - 8);
  const clip = {
    x,
    y,
    width: Math.ceil(shown.x + shown.width + 8) - x,
    height: Math.ceil(shown.y + shown.height + 8) - y,
  };
  const zoom = await page.evaluate(() => window.currentZoom);
  const frame = await page.locator("#editor-viewport").boundingBox();
  assert.ok(clip.x >= frame.x && clip.y >= frame.y && clip.x + clip.width <= frame.x + frame.width, "in view");
  assert.ok(clip.y + clip.height <= frame.y + frame.height, `${viewSelector} in view`);
  const box = await inkBox(page, await page.screenshot({ clip }), test);
  assert.ok(box, `${viewSelector}: ink on screen`);
  return {
    left: (clip.x - origin.x + box.left) / zoom,
    top: (clip.y - origin.y + box.top) / zoom,
    right: (clip.x - origin.x + box.right) / zoom,
    bottom: (clip.y - origin.y + box.bottom) / zoom,
  };
}

/** Where a box's ink is in a page rendered at `scale` pixels per base unit, in base units. */
async function inkInOutput(page, png, test, near, scale) {
  const margin = 12;
  const region = {
    left: Math.floor((near.left - margin) * scale),
    top: Math.floor((near.top - margin) * scale),
    right: Math.ceil((near.right + margin) * scale),
    bottom: Math.ceil((near.bottom + margin) * scale),
  };
  const box = await inkBox(page, png, test, region);
  assert.ok(box, "ink in the output");
  return { left: box.left / scale, top: box.top / scale, right: box.right / scale, bottom: box.bottom / scale };
}

function assertSameBox(shown, written, what) {
  for (const edge of ["left", "top", "right", "bottom"]) {
    assert.ok(
      Math.abs(shown[edge] - written[edge]) <= TOLERANCE_UNITS,
      `${what}: ${edge} edge at ${shown[edge].toFixed(2)} on screen, ${written[edge].toFixed(2)} in the output`,
    );
  }
}

/** Downloads the document; checks it with qpdf; renders its pages at `scale` pixels per base unit. */
async function download(page, name, scale) {
  const { file: target, written } = await downloadChecked(session, page, name);
  assert.equal(written.pages, 2);
  const renders = [];
  for (const pageNumber of [1, 2]) {
    const png = path.join(session.files, `${name}-${pageNumber}.png`);
    await run("mutool", ["draw", "-q", "-r", String(96 * scale), "-o", png, target, String(pageNumber)]);
    renders.push(await readFile(png));
  }
  return renders;
}

/** A PNG of one colour made by the browser, written to a file. */
async function writeSolidPng(page, file, width, height, colour) {
  const base64 = await page.evaluate(
    async ([width, height, colour]) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext("2d");
      context.fillStyle = colour;
      context.fillRect(0, 0, width, height);
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
      return btoa(String.fromCharCode(...bytes));
    },
    [width, height, colour],
  );
  await writeFile(file, Buffer.from(base64, "base64"));
  return file;
}

/** The visible part of the page that fills most of the view, screen pixels relative to the page. */
function visiblePartOfPage(page, pageIndex) {
  return page.evaluate((index) => {
    const view = document.querySelectorAll(".page-view")[index].getBoundingClientRect();
    const frame = document.getElementById("editor-viewport").getBoundingClientRect();
    const left = Math.max(view.left, frame.left, 0);
    const top = Math.max(view.top, frame.top, 0);
    const right = Math.min(view.right, frame.right, window.innerWidth);
    const bottom = Math.min(view.bottom, frame.bottom, window.innerHeight);
    return { left: left - view.left, top: top - view.top, width: right - left, height: bottom - top };
  }, pageIndex);
}

/** Chooses an image through the Image tool's file chooser; resolves with the new picture record. */
async function insertPicture(page, file) {
  const before = (await records(page, "images", 1)).length;
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#image-mode")]);
  assert.equal(await chooser.element().getAttribute("accept"), "image/png,image/jpeg");
  await chooser.setFiles(file);
  await page.waitForFunction((count) => window.images[1].length > count, before);
  const added = (await records(page, "images", 1)).at(-1);
  await page.waitForSelector(`.overlay-element.selected[data-element-id="${added.id}"] > img`);
  return added;
}

/** A press on the page's left margin, where nothing is, clears the selection. */
async function deselect(page) {
  // A zoom keeps the view's centre in place, so the page's left edge may be scrolled out of view.
  await page.evaluate(() => (document.getElementById("editor-viewport").scrollLeft = 0));
  const pageBox = await boxOf(page.locator(".page-view").first());
  const frame = await boxOf(page.locator("#editor-viewport"));
  await page.mouse.click(pageBox.x + 4, Math.max(pageBox.y, frame.y) + 40);
  await page.waitForFunction(() => !document.querySelector(".overlay-element.selected"));
}

test("a signature drawn on the pad and pictures are placed, edited and written where they were shown", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "contract.pdf"), ["Agreement", "Annex"]);
    await chooseDocument(page, source, 2);
    await page.waitForFunction(() => document.querySelector(".page-view").dataset.canvasRenderState === "rendered");

    // The pad: 536 × 200 units backed by 300/96 pixels per unit at this screen's ratio of 1.
    await page.click("#signature-mode");
    await page.waitForSelector("#signature-pad-dialog[open]");
    const surface = page.locator("#signature-pad-dialog canvas");
    assert.deepEqual(await surface.evaluate((c) => [c.width, c.height, getComputedStyle(c).touchAction]), [
      1675,
      625,
      "none",
    ]);
    const pad = await boxOf(surface);
    const at = (x, y) => ({ x: pad.x + 1 + x, y: pad.y + 1 + y });
    // Clear empties the pad: a stroke drawn and cleared leaves no ink in the signature.
    await drag(page, at(20, 20), at(500, 180));
    await page.click("#signature-pad-dialog button[data-action=clear]");
    await drag(page, at(100, 60), at(200, 140));
    await drag(page, at(200, 140), at(300, 70));
    await page.click("#signature-pad-dialog button[data-action=insert]");
    await page.waitForSelector("#signature-pad-dialog:not([open])", { state: "attached" });

    const [signature] = await records(page, "signatures", 1);
    assert.match(signature.data, /^data:image\/png;base64,/);
    // The strokes' extent (200 × 80 units), their 3-unit width and the 10-pixel margin per side.
    const margin = 20 / PAD_SCALE;
    assert.ok(Math.abs(signature.width - (200 + 3 + margin)) < 1.5, `signature width ${signature.width}`);
    assert.ok(Math.abs(signature.height - (80 + 3 + margin)) < 1.5, `signature height ${signature.height}`);
    // On the current page, centred in its visible part and on the upper third of it.
    const visible = await visiblePartOfPage(page, 0);
    const expectedX = visible.left + visible.width / 2 - signature.width / 2;
    const expectedY = visible.top + visible.height / 3 - signature.height / 2;
    assert.ok(
      Math.abs(signature.x - expectedX) < 0.01 && Math.abs(signature.y - expectedY) < 0.01,
      JSON.stringify({ x: signature.x, y: signature.y, visible }),
    );
    const view = `.overlay-element[data-element-id="${signature.id}"]`;
    await page.waitForSelector(`${view}.selected > img`);
    assert.equal(await page.locator(view).getAttribute("data-kind"), "signatures");

    // Closing the pad emptied it: it opens blank.
    await page.click("#signature-mode");
    await page.waitForSelector("#signature-pad-dialog[open]");
    assert.equal(
      await surface.evaluate((c) =>
        c
          .getContext("2d")
          .getImageData(0, 0, c.width, c.height)
          .data.some((v) => v !== 0),
      ),
      false,
    );
    await page.keyboard.press("Escape");
    await page.waitForSelector("#signature-pad-dialog:not([open])", { state: "attached" });

    // Move it down and right.
    let shown = await boxOf(page.locator(view));
    await drag(page, { x: shown.cx, y: shown.cy }, { x: shown.cx + 120, y: shown.cy + 260 });
    let moved = (await records(page, "signatures", 1))[0];
    // Pointer positions are whole pixels: the place follows the pointer within a pixel.
    assert.ok(
      Math.abs(moved.x - signature.x - 120) <= 1 && Math.abs(moved.y - signature.y - 260) <= 1,
      `moved to ${moved.x}, ${moved.y} from ${signature.x}, ${signature.y}`,
    );

    // A corner keeps the proportions: the width follows the pointer.
    let handle = await boxOf(page.locator(`${view} > .handle-se`));
    await drag(page, { x: handle.cx, y: handle.cy }, { x: handle.cx + 60, y: handle.cy + 5 });
    const cornered = (await records(page, "signatures", 1))[0];
    assert.ok(Math.abs(cornered.width - moved.width - 60) < 0.01, `corner width ${cornered.width}`);
    assert.ok(Math.abs(cornered.width / cornered.height - moved.width / moved.height) < 1e-6, "proportions kept");
    assert.deepEqual([cornered.x, cornered.y], [moved.x, moved.y], "the opposite corner stays");

    // A side changes only the width.
    handle = await boxOf(page.locator(`${view} > .handle-w`));
    await drag(page, { x: handle.cx, y: handle.cy }, { x: handle.cx - 40, y: handle.cy + 30 });
    const sided = (await records(page, "signatures", 1))[0];
    assert.ok(
      Math.abs(sided.width - cornered.width - 40) < 0.01 && Math.abs(sided.x - cornered.x + 40) < 0.01,
      "width and left edge",
    );
    // The shared gestures read the view's size in whole pixels, so a side may round the height.
    assert.ok(Math.abs(sided.height - cornered.height) <= 0.5, `height ${sided.height}, was ${cornered.height}`);

    // The rotation handle turns it about its centre: from below the centre to 30° further round.
    shown = await boxOf(page.locator(view));
    handle = await boxOf(page.locator(`${view} > .rotate-handle`));
    const radius = handle.cy - shown.cy;
    const turnedTo = {
      x: shown.cx + radius * Math.cos((120 * Math.PI) / 180),
      y: shown.cy + radius * Math.sin((120 * Math.PI) / 180),
    };
    await drag(page, { x: handle.cx, y: handle.cy }, turnedTo);
    const turned = (await records(page, "signatures", 1))[0];
    assert.ok(Math.abs(turned.rotation - 30) < 1, `rotation ${turned.rotation}`);
    assert.match(await page.locator(view).evaluate((v) => v.style.transform), /^rotate\(/);

    // Copy, and paste onto the second page: the same place there.
    await page.waitForSelector(`${view}.selected`);
    await page.keyboard.press("Control+c");
    await page.evaluate(() => window.scrollToPage(2));
    await page.keyboard.press("Control+v");
    await page.waitForFunction(() => window.signatures[2]?.length === 1);
    const [pasted] = await records(page, "signatures", 2);
    assert.match(pasted.id, /^signature-\d+$/);
    assert.deepEqual(
      [pasted.x, pasted.y, pasted.width, pasted.height, pasted.rotation, pasted.data === turned.data],
      [turned.x, turned.y, turned.width, turned.height, turned.rotation, true],
    );
    const pastedView = `.page-view[data-original-page="2"] > .overlay-element[data-element-id="${pasted.id}"]`;
    await page.waitForSelector(`${pastedView}.selected > img`);

    // Undo takes the paste away; redo brings it back, with its image shown again.
    await page.click("#undo-btn");
    await page.waitForFunction(() => (window.signatures[2] ?? []).length === 0);
    assert.equal(await page.locator(pastedView).count(), 0);
    await page.waitForSelector(`${view} > img`);
    assert.equal(
      (await records(page, "signatures", 1))[0].rotation,
      turned.rotation,
      "the turn before the paste stays",
    );
    await page.click("#redo-btn");
    await page.waitForSelector(`${pastedView} > img`);
    assert.equal(await page.locator(".page-view > .overlay-element[data-kind=signatures]").count(), 2);

    // A picture chosen in the Image tool's file chooser, on the page in view.
    await page.evaluate(() => window.scrollToPage(1));
    const bluePng = await writeSolidPng(page, path.join(session.files, "blue.png"), 120, 60, "#0000ff");
    const placeAt = await visiblePartOfPage(page, 0);
    const picture = await insertPicture(page, bluePng);
    assert.deepEqual([picture.width, picture.height, picture.format, picture.rotation], [200, 100, "png", 0]);
    const expectedPicture = {
      x: Math.max(10, placeAt.left + placeAt.width / 2 - 100),
      y: Math.max(10, placeAt.top + placeAt.height / 3 - 50),
    };
    assert.ok(
      Math.abs(picture.x - expectedPicture.x) < 0.01 && Math.abs(picture.y - expectedPicture.y) < 0.01,
      JSON.stringify([picture.x, picture.y]),
    );
    assert.equal(await page.locator(".tool-button.active").count(), 0, "every tool mode is left");
    const pictureView = `.overlay-element[data-element-id="${picture.id}"]`;
    // Make the picture wider by its right side so the two do not overlap.
    handle = await boxOf(page.locator(`${pictureView} > .handle-e`));
    await drag(page, { x: handle.cx, y: handle.cy }, { x: handle.cx + 50, y: handle.cy });
    assert.equal((await records(page, "images", 1))[0].width, 250);

    await deselect(page);
    const signatureShown = await inkOnScreen(page, view, INK.dark);
    const pictureShown = await inkOnScreen(page, pictureView, INK.blue);
    const [firstPage, secondPage] = await download(page, "signed at zoom 1.pdf", 1);
    assertSameBox(
      signatureShown,
      await inkInOutput(page, firstPage, INK.dark, signatureShown, 1),
      "signature at zoom 1",
    );
    assertSameBox(pictureShown, await inkInOutput(page, firstPage, INK.blue, pictureShown, 1), "picture at zoom 1");
    // The pasted copy is written at the same place on the second page.
    assertSameBox(signatureShown, await inkInOutput(page, secondPage, INK.dark, signatureShown, 1), "pasted signature");

    // At zoom 2 a new picture stores its place divided by the zoom; everything is written where shown.
    await zoomTo(page, 2);
    await page.evaluate(() => window.scrollToPage(1));
    const redPng = await writeSolidPng(page, path.join(session.files, "red.png"), 100, 50, "#ff0000");
    const placeAtTwo = await visiblePartOfPage(page, 0);
    const second = await insertPicture(page, redPng);
    assert.deepEqual([second.width, second.height], [200, 100]);
    assert.ok(
      Math.abs(second.x - Math.max(10, placeAtTwo.left + placeAtTwo.width / 2 - 100) / 2) < 0.01,
      `x ${second.x}`,
    );
    assert.ok(
      Math.abs(second.y - Math.max(10, placeAtTwo.top + placeAtTwo.height / 3 - 50) / 2) < 0.01,
      `y ${second.y}`,
    );
    await deselect(page);
    const shownAtTwo = {
      signature: await inkOnScreen(page, view, INK.dark),
      picture: await inkOnScreen(page, pictureView, INK.blue),
      second: await inkOnScreen(page, `.overlay-element[data-element-id="${second.id}"]`, INK.red),
    };
    assertSameBox(shownAtTwo.signature, signatureShown, "the signature keeps its place at zoom 2");
    const [atTwo] = await download(page, "signed at zoom 2.pdf", 2);
    assertSameBox(
      shownAtTwo.signature,
      await inkInOutput(page, atTwo, INK.dark, shownAtTwo.signature, 2),
      "signature at zoom 2",
    );
    assertSameBox(
      shownAtTwo.picture,
      await inkInOutput(page, atTwo, INK.blue, shownAtTwo.picture, 2),
      "picture at zoom 2",
    );
    assertSameBox(
      shownAtTwo.second,
      await inkInOutput(page, atTwo, INK.red, shownAtTwo.second, 2),
      "picture placed at zoom 2",
    );
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("a picture whose data cannot be decoded keeps its record and gets no view", async () => {
  const { page, errors } = await openEditor(session);
  const logged = [];
  page.on("console", (message) => {
    if (message.type() === "error") logged.push(message.text());
  });
  try {
    const source = await writeTextPdf(path.join(session.files, "broken.pdf"), ["One", "Two"]);
    await chooseDocument(page, source, 2);
    await page.evaluate(() => {
      window.images[2].push({
        id: "broken-picture",
        x: 10,
        y: 10,
        width: 50,
        height: 50,
        data: "data:image/png;base64,AAAA",
      });
      window.rerenderAnnotations();
    });
    await page.waitForFunction(() => document.querySelector(".page-view") !== null);
    const deadline = Date.now() + 5000;
    while (!logged.some((line) => line.includes("broken-picture")) && Date.now() < deadline)
      await page.waitForTimeout(50);
    assert.ok(
      logged.some((line) => /picture broken-picture on page 2/.test(line)),
      `the error names the element and its page: ${logged.join(" | ")}`,
    );
    assert.equal(await page.locator('[data-element-id="broken-picture"]').count(), 0);
    assert.equal((await records(page, "images", 2)).length, 1);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
