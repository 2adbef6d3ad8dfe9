// Shapes and redaction boxes made with their real tools in the editor (harness.mjs: a real
// `corvex serve` and Debian's Chromium driven by Playwright): armed placement by drag and by click,
// the shape controls, resizing, moving, rotating, copy and paste onto another page, undo and redo;
// then Download, with the written pages rendered by MuPDF and compared with the screen.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession, downloadChecked } from "./harness.mjs";
import { measureInk } from "./images.mjs";

const run = promisify(execFile);

/** Each shape gets its own colour through the controls, so renders tell them apart. */
const INK_TESTS = {
  green: "return g > 120 && r < 90 && b < 90;",
  blue: "return b > 150 && r < 90 && g < 90;",
  magenta: "return r > 150 && b > 150 && g < 90;",
  red: "return r > 150 && g < 90 && b < 90;",
};
/** One point, in pixels of a render at 96 dots per inch times the zoom. */
const POINT_PX = 4 / 3;

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/**
 * Where a point of a page view is on the screen.
 * @param {import("playwright-core").Page} page
 * @param {number} index page view in display order
 * @param {number} x base units
 * @param {number} y base units
 */
async function onPage(page, index, x, y) {
  const box = await page.locator(".page-view").nth(index).boundingBox();
  const zoom = await page.evaluate(() => window.currentZoom);
  return { x: box.x + x * zoom, y: box.y + y * zoom };
}

/** Presses, moves in steps and releases the primary button between two screen points. */
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

/** The centre of an element on the screen. */
async function centreOf(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Arms a placement tool and checks the banner, the button and the page state it shows. */
async function arm(page, tool, label) {
  await page.click(`#${tool}`);
  const banner = page.locator("#rect-placement-banner");
  await banner.waitFor({ state: "visible" });
  assert.equal(
    await banner.locator(".placement-banner-text").textContent(),
    `Drag on the page to draw ${label}, or click to place one`,
  );
  assert.equal(await page.locator(`#${tool}.active`).count(), 1, `${tool} looks active`);
  assert.equal(await page.evaluate(() => document.body.classList.contains("placing")), true);
}

/** After a placement: the banner is gone and the select tool is active again. */
async function assertDisarmed(page) {
  await page.locator("#rect-placement-banner").waitFor({ state: "hidden" });
  assert.equal(await page.evaluate(() => document.body.classList.contains("placing")), false);
  assert.equal(await page.locator("#default-mode.active").count(), 1, "the select tool is back");
}

const shapesOf = (page, number) => page.evaluate((number) => structuredClone(window.shapes[number] ?? []), number);
const pick = (record, ...fields) => fields.map((field) => Math.round(record[field] * 100) / 100);

/**
 * The ink box of one colour inside a region of a page view as the screen shows it, in pixels of
 * the page at the zoom: the region is scrolled into view and only it is captured (a page larger
 * than the viewport cannot be captured whole).
 * @param {import("playwright-core").Page} page
 * @param {number} index page view in display order
 * @param {string} colour a key of INK_TESTS
 * @param {{left: number, top: number, right: number, bottom: number}} region base units
 */
async function shownInk(page, index, colour, region) {
  const zoom = await page.evaluate(() => window.currentZoom);
  await page.evaluate(
    ({ index, left, top }) => {
      const viewport = document.getElementById("editor-viewport");
      const frame = viewport.getBoundingClientRect();
      const box = document.querySelectorAll(".page-view")[index].getBoundingClientRect();
      viewport.scrollTop += box.top + top - frame.top - 10;
      viewport.scrollLeft += box.left + left - frame.left - 10;
    },
    { index, left: region.left * zoom, top: region.top * zoom },
  );
  const box = await page.locator(".page-view").nth(index).boundingBox();
  const clip = {
    x: box.x + region.left * zoom,
    y: box.y + region.top * zoom,
    width: (region.right - region.left) * zoom,
    height: (region.bottom - region.top) * zoom,
  };
  const shown = await page.screenshot({ clip });
  const [{ ink }] = await measureInk(session.context, [shown], { [colour]: INK_TESTS[colour] });
  const found = ink[colour].box;
  if (!found) return null;
  const dx = Math.round(region.left * zoom);
  const dy = Math.round(region.top * zoom);
  return { left: found.left + dx, right: found.right + dx, top: found.top + dy, bottom: found.bottom + dy };
}

/**
 * Each shape's ink on screen (selection cleared) against the written page rendered by MuPDF at the
 * same scale: every edge within one point.
 * @param {import("playwright-core").Page} page
 * @param {string} file the downloaded PDF
 * @param {number} pageNumber
 * @param {number} zoom
 * @param {Record<string, any>} shapes colour → the shape's record
 */
async function assertScreenMatchesOutput(page, file, pageNumber, zoom, shapes) {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".overlay-element.selected"));
  const rendered = path.join(session.files, `page ${pageNumber} at ${zoom}.png`);
  await run("mutool", ["draw", "-q", "-r", String(96 * zoom), "-o", rendered, file, String(pageNumber)]);
  const [{ ink }] = await measureInk(session.context, [await readFile(rendered)], INK_TESTS);
  for (const [colour, shape] of Object.entries(shapes)) {
    const margin = 30;
    const region = {
      left: Math.max(0, shape.x - margin),
      top: Math.max(0, shape.y - margin),
      right: shape.x + shape.width + margin,
      bottom: shape.y + shape.height + margin,
    };
    const shown = await shownInk(page, pageNumber - 1, colour, region);
    const written = ink[colour].box;
    assert.ok(
      shown && written,
      `${colour} at zoom ${zoom}: ink on screen and in the output (${JSON.stringify({ shown, written })})`,
    );
    for (const edge of ["left", "top", "right", "bottom"]) {
      assert.ok(
        Math.abs(shown[edge] - written[edge]) <= POINT_PX * zoom,
        `${colour} at zoom ${zoom}: ${edge} edge ${shown[edge]} on screen, ${written[edge]} in the output`,
      );
    }
  }
}

/** Downloads through the Download button; resolves to the saved file. */
async function download(page, name) {
  return (await downloadChecked(session, page, name)).file;
}

test("shapes drawn, styled, resized, moved and pasted with their tools are written where they show", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "two pages.pdf"), ["First page", "Second page"]);
    await chooseDocument(page, source, 2);

    // A rectangle dragged out from its bottom-right to its top-left corner.
    await arm(page, "rectangle-mode", "a rectangle");
    await drag(page, await onPage(page, 0, 300, 250), await onPage(page, 0, 100, 150));
    await assertDisarmed(page);
    let [rectangle] = await shapesOf(page, 1);
    assert.equal(rectangle.type, "rectangle");
    assert.deepEqual(pick(rectangle, "x", "y", "width", "height"), [100, 150, 200, 100]);
    assert.deepEqual(
      [rectangle.borderColor, rectangle.fillColor, rectangle.hasBorder, rectangle.hasFill, rectangle.strokeWidth],
      ["#3498db", "#3498db", true, false, 2],
    );
    assert.equal(await page.locator(".shape-rectangle.selected").count(), 1, "selected once created");
    await page.locator("#shape-controls").waitFor({ state: "visible" });

    // The controls: a fill colour switches the fill on, "None" takes it off and back on, and the
    // border goes.
    await page.locator("#shape-fill-color").fill("#00c000");
    [rectangle] = await shapesOf(page, 1);
    assert.deepEqual([rectangle.fillColor, rectangle.hasFill], ["#00c000", true]);
    await page.click("#shape-fill-none");
    assert.equal((await shapesOf(page, 1))[0].hasFill, false);
    await page.click("#shape-fill-none");
    await page.click("#shape-border-none");
    [rectangle] = await shapesOf(page, 1);
    assert.deepEqual([rectangle.hasFill, rectangle.hasBorder], [true, false]);

    // The bottom-right handle resizes; a drag of the shape moves it.
    const grip = await centreOf(page.locator(".shape-rectangle > .handle-se"));
    await drag(page, grip, { x: grip.x + 40, y: grip.y + 20 });
    [rectangle] = await shapesOf(page, 1);
    assert.deepEqual(pick(rectangle, "x", "y", "width", "height"), [100, 150, 240, 120]);
    await drag(page, await onPage(page, 0, 200, 200), await onPage(page, 0, 250, 230));
    [rectangle] = await shapesOf(page, 1);
    assert.deepEqual(pick(rectangle, "x", "y", "width", "height"), [150, 180, 240, 120]);

    // A circle dropped by a click, blue outline; the click after placing does not clear the selection.
    await arm(page, "circle-mode", "a circle");
    const click = await onPage(page, 0, 600, 200);
    await page.mouse.click(click.x, click.y);
    await assertDisarmed(page);
    const circle = (await shapesOf(page, 1))[1];
    assert.deepEqual(pick(circle, "x", "y", "width", "height"), [550, 150, 100, 100]);
    assert.equal(await page.locator(".shape-circle.selected").count(), 1);
    await page.locator("#shape-border-color").fill("#0000ff");
    await page.locator("#shape-stroke-width").fill("4");
    await page.locator("#shape-stroke-width").press("Enter");
    assert.deepEqual(
      [(await shapesOf(page, 1))[1].borderColor, (await shapesOf(page, 1))[1].strokeWidth],
      ["#0000ff", 4],
    );

    // A line dragged right to left: it starts at the drag's left edge, through the press point.
    await arm(page, "line-mode", "a line");
    await drag(page, await onPage(page, 0, 600, 400), await onPage(page, 0, 400, 450));
    await assertDisarmed(page);
    const line = (await shapesOf(page, 1))[2];
    assert.deepEqual(
      pick(line, "x", "y", "width", "height", "startX", "startY", "endX", "endY"),
      [400, 399, 200, 2, 400, 400, 600, 400],
    );
    await page.locator("#shape-border-color").fill("#ff00ff");

    await arm(page, "arrow-mode", "an arrow");
    await drag(page, await onPage(page, 0, 100, 500), await onPage(page, 0, 350, 520));
    await assertDisarmed(page);
    const arrow = (await shapesOf(page, 1))[3];
    assert.deepEqual([arrow.type, ...pick(arrow, "x", "y", "width", "height")], ["arrow", 100, 499, 250, 2]);
    await page.locator("#shape-border-color").fill("#ff0000");

    // Escape disarms a placement without placing anything.
    await arm(page, "rectangle-mode", "a rectangle");
    await page.keyboard.press("Escape");
    await assertDisarmed(page);
    assert.equal((await shapesOf(page, 1)).length, 4);

    // Copy the rectangle, paste it onto page 2 (same place), undo and redo the paste.
    await page.mouse.click(...Object.values(await onPage(page, 0, 200, 250)));
    assert.equal(await page.locator(".shape-rectangle.selected").count(), 1);
    await page.keyboard.press("Control+c");
    await page.evaluate(() => window.scrollToPage(2));
    await page.keyboard.press("Control+v");
    let [pasted] = await shapesOf(page, 2);
    assert.deepEqual(pick(pasted, "x", "y", "width", "height"), [150, 180, 240, 120]);
    assert.match(pasted.id, /^shape-\d+$/);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => (window.shapes[2] ?? []).length === 0);
    assert.equal(await page.locator(".page-view").nth(1).locator(".shape").count(), 0);
    await page.keyboard.press("Control+y");
    await page.waitForFunction(() => (window.shapes[2] ?? []).length === 1);
    [pasted] = await shapesOf(page, 2);
    assert.deepEqual(pick(pasted, "x", "y", "width", "height"), [150, 180, 240, 120]);
    assert.equal((await shapesOf(page, 1)).length, 4, "redo keeps page 1's shapes");
    await page.evaluate(() => window.scrollToPage(1));

    const file = await download(page, "shapes.pdf");
    for (const zoom of [1, 2]) {
      if (zoom === 2) {
        for (let step = 0; step < 10; step += 1) await page.click("#zoom-in-btn");
        await page.waitForFunction(() => window.currentZoom === 2);
        // The sharp re-render follows 100 ms after the last zoom step.
        await page.waitForTimeout(600);
      }
      const [rectangle, circle, line, arrow] = await shapesOf(page, 1);
      await assertScreenMatchesOutput(page, file, 1, zoom, {
        green: rectangle,
        blue: circle,
        magenta: line,
        red: arrow,
      });
      await assertScreenMatchesOutput(page, file, 2, zoom, { green: (await shapesOf(page, 2))[0] });
    }
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("redaction boxes are drawn by drag and by click, stop shrinking at 8 units and turn", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "secret.pdf"), ["Account 12345"]);
    await chooseDocument(page, source, 1);
    const boxes = () => page.evaluate(() => structuredClone(window.blackBoxes[1]));

    await arm(page, "black-box-mode", "a redaction box");
    await drag(page, await onPage(page, 0, 100, 100), await onPage(page, 0, 300, 160));
    await assertDisarmed(page);
    assert.deepEqual(pick((await boxes())[0], "x", "y", "width", "height"), [100, 100, 200, 60]);
    assert.equal(await page.locator(".redaction-box.selected").count(), 1);
    assert.equal(
      await page
        .locator(".redaction-box")
        .first()
        .evaluate((view) => getComputedStyle(view).backgroundColor),
      "rgb(0, 0, 0)",
    );

    // A click drops a 200 × 50 box centred on it; near the page's edge it stays inside the page.
    await arm(page, "black-box-mode", "a redaction box");
    const click = await onPage(page, 0, 400, 700);
    await page.mouse.click(click.x, click.y);
    await assertDisarmed(page);
    assert.deepEqual(pick((await boxes())[1], "x", "y", "width", "height"), [300, 675, 200, 50]);
    await arm(page, "black-box-mode", "a redaction box");
    const nearEdge = await onPage(page, 0, 810, 710);
    await page.mouse.click(nearEdge.x, nearEdge.y);
    assert.deepEqual(pick((await boxes())[2], "x", "y", "width", "height"), [616, 685, 200, 50]);

    // The left handle pulled past the right edge: the box stops at 8 units, its right edge fixed.
    await page.mouse.click(...Object.values(await onPage(page, 0, 200, 130)));
    const first = page.locator(".redaction-box").first();
    await drag(page, await centreOf(first.locator(".handle-w")), await onPage(page, 0, 500, 130));
    assert.deepEqual(pick((await boxes())[0], "x", "width", "height"), [292, 8, 60]);
    // The top handle pulled down past the bottom: 8 units high, the bottom edge fixed.
    await drag(page, await centreOf(first.locator(".handle-n")), await onPage(page, 0, 296, 400));
    assert.deepEqual(pick((await boxes())[0], "y", "height"), [152, 8]);

    // The rotation handle turns the second box by a quarter turn about its centre.
    await page.mouse.click(...Object.values(await onPage(page, 0, 400, 700)));
    const second = page.locator(".redaction-box").nth(1);
    const handle = await centreOf(second.locator(".rotate-handle"));
    const centre = await onPage(page, 0, 400, 700);
    await drag(page, handle, { x: centre.x - (handle.y - centre.y), y: centre.y });
    const turned = (await boxes())[1].rotation;
    assert.ok(Math.abs(turned - 90) < 3, `turned to ${turned}°`);
    assert.match(await second.evaluate((view) => view.style.transform), /rotate\(/);

    // Undo brings the box back unturned, redo turns it again.
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => !window.blackBoxes[1][1].rotation);
    await page.keyboard.press("Control+y");
    await page.waitForFunction(() => window.blackBoxes[1][1].rotation > 80);

    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
