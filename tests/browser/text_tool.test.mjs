// The Text tool and Print in a browser (harness.mjs: a real `corvex serve` and Debian's Chromium
// driven by Playwright). The system's print dialog is the one thing replaced: window.print records
// what would be printed.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, clickEmptyPageArea, openEditor, startBrowserSession } from "./harness.mjs";
import { centreOf, drag, zoomTo } from "./pointer.mjs";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Opens a fresh editor on a one-page letter-size document. */
async function editorWithPage(name) {
  const opened = await openEditor(session);
  await chooseDocument(opened.page, await writeTextPdf(path.join(session.files, name), ["Page text"]), 1);
  return opened;
}

/** @param {import("playwright-core").Page} page */
const records = (page) => page.evaluate(() => window.annotations[1].map((record) => ({ ...record })));

describe("Text tool", () => {
  test("places a box in the visible page, typing replaces its text and fits the box, an empty box goes", async () => {
    const { page, errors } = await editorWithPage("place.pdf");
    try {
      await page.click("#text-mode");
      await page.waitForSelector(".text-box.editing");
      const [placed] = await records(page);
      // The 816-pixel page is fully visible: the 200-unit box is centred, 50 units below its top.
      assert.deepEqual(
        [placed.x, placed.y, placed.width, placed.height, placed.text, placed.fontSize, placed.fontFamily],
        [308, 50, 200, 24, "Your text here", 16, "helvetica"],
      );
      assert.equal(placed.id, await page.getAttribute(".text-box", "data-element-id"));

      await page.keyboard.type("Hi");
      const [typed] = await records(page);
      assert.equal(typed.text, "Hi");
      assert.ok(typed.width >= 50 && typed.width < 100, `fitted to the text: ${typed.width}`);
      const shown = await page.locator(".text-box").boundingBox();
      assert.ok(Math.abs(shown.width - typed.width) < 1 && Math.abs(shown.height - typed.height) < 1);
      const controls = await page.locator("#text-controls").boundingBox();
      assert.ok(controls && controls.y + controls.height <= shown.y, "the controls sit above the box");

      await page.fill("#font-size", "30");
      await page.press("#font-size", "Enter");
      assert.equal((await records(page))[0].fontSize, 30);
      await page.fill("#font-size", "100");
      await page.press("#font-size", "Enter");
      assert.equal((await records(page))[0].fontSize, 30, "sizes above 72 are refused");
      assert.equal(await page.inputValue("#font-size"), "30");

      await page.click("#text-mode");
      await page.waitForFunction(() => window.annotations[1].length === 2);
      await page.keyboard.press("Delete");
      await clickEmptyPageArea(page);
      await page.waitForFunction(() => window.annotations[1].length === 1);
      assert.equal(await page.locator(".text-box").count(), 1, "the box left empty is gone with its view");
      assert.equal((await records(page))[0].text, "Hi");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("a box is selected, dragged, resized, follows the zoom, turns and is deleted with the Delete key", async () => {
    const { page, errors } = await editorWithPage("gestures.pdf");
    try {
      await page.click("#text-mode");
      await page.keyboard.type("Move me");
      await clickEmptyPageArea(page);
      await page.waitForSelector(".text-box:not(.selected)");

      const box = page.locator(".text-box");
      await box.click();
      assert.equal(await box.evaluate((view) => view.classList.contains("selected")), true);
      assert.equal(await box.evaluate((view) => view.classList.contains("editing")), false, "one click selects");
      assert.equal(await page.isVisible("#text-controls"), true);

      const [before] = await records(page);
      const from = await centreOf(box);
      await drag(page, from, { x: from.x + 100, y: from.y + 50 });
      const [moved] = await records(page);
      assert.ok(Math.abs(moved.x - before.x - 100) < 1 && Math.abs(moved.y - before.y - 50) < 1);
      assert.equal(moved.text, "Move me");

      const side = await centreOf(page.locator(".text-box .handle-e"));
      await drag(page, side, { x: side.x + 60, y: side.y + 200 });
      const [wider] = await records(page);
      assert.ok(Math.abs(wider.width - moved.width - 60) < 1, "a side changes the width");
      assert.equal(wider.fontSize, moved.fontSize);
      assert.equal(wider.manuallyResized, true);

      const corner = await centreOf(page.locator(".text-box .handle-se"));
      await drag(page, corner, { x: corner.x + 30, y: corner.y + 40 });
      const [scaled] = await records(page);
      const factor = scaled.width / wider.width;
      assert.ok(factor > 1.05, `a corner scales the box (${factor})`);
      assert.ok(Math.abs(scaled.fontSize / wider.fontSize - factor) < 0.02, "and the font with it");
      assert.ok(Math.abs(scaled.x - wider.x) < 0.5 && Math.abs(scaled.y - wider.y) < 0.5, "top-left stays");

      await page.click("#zoom-in-btn");
      await page.waitForFunction(() => document.getElementById("zoom-level").textContent === "110%");
      const left = await box.evaluate((view) => Number.parseFloat(view.style.left));
      assert.ok(Math.abs(left - scaled.x * 1.1) < 0.5, "the view follows the zoom; the record stays");
      assert.deepEqual((await records(page))[0], scaled);

      // From below the centre to its right: a quarter turn anticlockwise.
      const middle = await centreOf(box);
      const turn = await centreOf(page.locator(".text-box .rotate-handle"));
      await drag(page, turn, { x: middle.x + (turn.y - middle.y), y: middle.y });
      const [turned] = await records(page);
      assert.ok(Math.abs(turned.rotation - 270) < 2, `rotated to ${turned.rotation}`);
      assert.match(await box.evaluate((view) => view.style.transform), /^rotate\(/);
      assert.equal(await page.locator(".rotation-indicator").count(), 0, "the angle indicator goes on release");

      await page.keyboard.press("Delete");
      assert.equal(await page.locator(".text-box").count(), 0);
      assert.deepEqual(await records(page), []);
      assert.equal(await page.evaluate(() => window.hasUnsavedChanges), true);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("placing by a double click, Escape and the arrow keys", () => {
  test("a double click on empty page area places a box at the pointer at any zoom; Escape ends editing, arrows nudge", async () => {
    const { page, errors } = await editorWithPage("double.pdf");
    try {
      await zoomTo(page, 150);
      const pageBox = await page.locator(".page-view").boundingBox();
      const at = { x: pageBox.x + 150, y: pageBox.y + 450 };
      await page.mouse.dblclick(at.x, at.y);
      await page.waitForSelector(".text-box.editing");
      const [placed] = await records(page);
      assert.ok(Math.abs(placed.x - 100) < 0.5 && Math.abs(placed.y - 300) < 0.5, `at ${placed.x}, ${placed.y}`);
      assert.deepEqual([placed.text, placed.width, placed.fontSize], ["Your text here", 200, 16]);
      assert.equal(await page.isVisible("#text-controls"), true);

      await page.keyboard.type("Hello");
      await page.keyboard.press("Escape");
      const box = page.locator(".text-box");
      assert.deepEqual(
        await box.evaluate((view) => [...view.classList].filter((name) => /editing|selected/.test(name))),
        ["selected"],
      );
      assert.equal((await records(page))[0].text, "Hello");

      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Shift+ArrowDown");
      const [nudged] = await records(page);
      assert.ok(Math.abs(nudged.x - placed.x - 1) < 1e-9 && Math.abs(nudged.y - placed.y - 10) < 1e-9);
      const left = await box.evaluate((view) => Number.parseFloat(view.style.left));
      assert.ok(Math.abs(left - nudged.x * 1.5) < 0.01, "the view moves with its record");
      await page.keyboard.press("Control+z");
      assert.ok(Math.abs((await records(page))[0].y - placed.y - 1e-9) < 1e-6, "a nudge is undone at once");

      // A double click on the box edits it, and one beside the page places nothing.
      await box.dblclick();
      await page.mouse.dblclick(5, 300);
      assert.equal((await records(page)).length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("a corner scales to a size the size field shows exactly, and the field follows", async () => {
    const { page, errors } = await editorWithPage("corner.pdf");
    try {
      await page.click("#text-mode");
      await page.keyboard.type("Scale me");
      await page.keyboard.press("Escape");
      for (const [dx, dy] of [
        [37, 13],
        [-11, 29],
      ]) {
        const corner = await centreOf(page.locator(".text-box .handle-se"));
        await drag(page, corner, { x: corner.x + dx, y: corner.y + dy });
        const [scaled] = await records(page);
        assert.equal(
          scaled.fontSize,
          Number(scaled.fontSize.toFixed(2)),
          `stored with two decimals: ${scaled.fontSize}`,
        );
        assert.equal(Number(await page.inputValue("#font-size")), scaled.fontSize, "the field shows the stored size");
        const shown = await page.$eval(".text-box-field", (field) => Number.parseFloat(field.style.fontSize));
        assert.ok(Math.abs(shown - (scaled.fontSize * 4) / 3) < 1e-3, `the view shows it: ${shown}`);
      }
      assert.notEqual((await records(page))[0].fontSize, 16);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("the text controls stay clear of a box turned by 45 degrees near the page's top", async () => {
    const { page, errors } = await editorWithPage("turned.pdf");
    try {
      await page.click("#text-mode");
      await page.keyboard.type("A turned line of text");
      await page.keyboard.press("Escape");
      const box = page.locator(".text-box");
      // The handle sits below the centre; moving it a quarter of the way round turns the box by 45°.
      const middle = await centreOf(box);
      const turn = await centreOf(page.locator(".text-box .rotate-handle"));
      const radius = turn.y - middle.y;
      await drag(page, turn, { x: middle.x - radius / Math.SQRT2, y: middle.y + radius / Math.SQRT2 });
      const [turned] = await records(page);
      assert.ok(Math.abs(turned.rotation - 45) < 1, `turned to ${turned.rotation}`);
      const outline = await box.boundingBox();
      const controls = await page.locator("#text-controls").boundingBox();
      assert.ok(controls, "the controls show");
      const apart =
        controls.y >= outline.y + outline.height ||
        controls.y + controls.height <= outline.y ||
        controls.x >= outline.x + outline.width ||
        controls.x + controls.width <= outline.x;
      assert.ok(apart, `controls ${JSON.stringify(controls)} cover the box ${JSON.stringify(outline)}`);
      const pageBox = await page.locator(".page-view").boundingBox();
      assert.ok(controls.x >= pageBox.x && controls.x + controls.width <= pageBox.x + pageBox.width);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("snapping", () => {
  test("a box dragged to within 5 pixels of another's bottom lands on it, with a guide while dragging", async () => {
    const { page, errors } = await editorWithPage("snap.pdf");
    try {
      for (const text of ["First", "Second"]) {
        await page.click("#text-mode");
        await page.keyboard.type(text);
        await clickEmptyPageArea(page);
      }
      const [first, second] = await records(page);
      assert.deepEqual([second.x, second.y], [first.x, first.y], "both start at the same place");
      const from = await centreOf(page.locator(".text-box").nth(1));
      const down = first.height + 3;
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (let step = 1; step <= 5; step += 1) await page.mouse.move(from.x + 40, from.y + (down * step) / 5);
      assert.ok((await page.locator(".snap-guide-y").count()) >= 1, "a horizontal guide shows");
      await page.mouse.up();
      const [, moved] = await records(page);
      assert.ok(Math.abs(moved.y - (first.y + first.height)) < 1e-6, `${moved.y} lies on ${first.y + first.height}`);
      assert.equal(await page.locator(".snap-guide").count(), 0, "guides go on release");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("dragging onto another page", () => {
  test("moves the box's record to the end of that page's list and its view into that page", async () => {
    const { page, errors } = await openEditor(session);
    try {
      const source = await writeTextPdf(path.join(session.files, "two.pdf"), ["One", "Two"]);
      await chooseDocument(page, source, 2);
      for (let step = 0; step < 5; step += 1) await page.click("#zoom-out-btn");
      await page.waitForFunction(() => document.getElementById("zoom-level").textContent === "50%");
      await page.click("#text-mode");
      await page.keyboard.type("Travel");
      await page.mouse.click(5, 300); // beside the pages: the selection ends
      const from = await centreOf(page.locator(".text-box"));
      await drag(page, from, { x: from.x, y: from.y + 560 });
      const lists = await page.evaluate(() => [window.annotations[1].length, window.annotations[2].map((r) => r.text)]);
      assert.deepEqual(lists, [0, ["Travel"]]);
      assert.equal(await page.getAttribute(".text-box >> xpath=..", "data-original-page"), "2");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("display faces", () => {
  test("are registered after start without reading a file; loads are shared and fall back when a file fails", async () => {
    const page = await session.context.newPage();
    const warnings = [];
    page.on("console", (message) => {
      if (message.type() === "warning") warnings.push(message.text());
    });
    try {
      await page.goto(session.baseUrl);
      await page.waitForFunction(() => [...document.fonts].some((face) => face.family === "verdana-bolditalic"), null, {
        timeout: 5000,
      });
      const faces = await page.evaluate(() => [...document.fonts].map((face) => [face.family, face.status]));
      const names = faces.map(([family]) => family);
      assert.ok(names.includes("dejavusans-bold") && !names.includes("dejavusans-italic"));
      assert.deepEqual(
        faces.filter(([, status]) => status !== "unloaded"),
        [],
        "no file is read before text needs it",
      );

      const loaded = await page.evaluate(async () => {
        const names = await Promise.all([
          window.loadFontFace("Georgia", "bold"),
          window.loadFontFace("georgia", "bold"),
        ]);
        const face = [...document.fonts].find((entry) => entry.family === "georgia-bold");
        return { names, status: face.status, unknown: await window.loadFontFace("nosuchfont", "bold") };
      });
      assert.deepEqual(loaded.names, ["georgia-bold", "georgia-bold"]);
      assert.equal(loaded.unknown, "helvetica-regular");
      const failures = warnings.filter((text) => text === "Font load check failed for georgia-bold");
      // Without its file the face is reported once and text shows in the fallback fonts.
      assert.equal(failures.length, loaded.status === "error" ? 1 : 0, `${loaded.status}: ${warnings.join(" | ")}`);
      assert.ok(["loaded", "error"].includes(loaded.status));

      const metrics = await page.evaluate(() => [
        window.measureTextMetrics("Hi", "georgia", 20, "bold", "normal"),
        window.measureTextMetrics("Hi\nHi", "georgia", 20, "bold", "normal"),
      ]);
      assert.equal(metrics[1].width, metrics[0].width, "the widest line counts");
      assert.ok(metrics[0].width > 10 && metrics[0].lineHeight > 15 && metrics[0].lineHeight < 30);
      assert.equal(metrics[1].height, Math.ceil(2 * metrics[1].lineHeight) + 4);
    } finally {
      await page.close();
    }
  });
});

describe("Print", () => {
  test("shows the busy overlay, renders the output pages and opens the print dialog 500 ms after", async () => {
    const page = await session.context.newPage();
    await page.addInitScript(() => {
      window.__printLog = [];
      window.print = () => {
        const images = [...document.querySelectorAll(".print-container img")];
        window.__printLog.push({
          at: performance.now(),
          sizes: images.map((image) => [image.naturalWidth, image.naturalHeight]),
        });
      };
      document.addEventListener("DOMContentLoaded", () => {
        const overlay = document.getElementById("busy-overlay");
        new MutationObserver(() =>
          window.__printLog.push({ at: performance.now(), busy: overlay.hidden ? null : overlay.innerText }),
        ).observe(overlay, { attributes: true, attributeFilter: ["hidden"] });
      });
    });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    try {
      await page.goto(session.baseUrl);
      const source = await writeTextPdf(path.join(session.files, "print.pdf"), ["First", "Second"]);
      await chooseDocument(page, source, 2);
      // Opening shows its own busy overlay; only printing's is of interest here.
      await page.evaluate(() => (window.__printLog.length = 0));
      await page.click("#print-btn");
      await page.waitForFunction(() => window.__printLog.some((entry) => entry.sizes), null, { timeout: 60_000 });
      const log = await page.evaluate(() => window.__printLog);
      const [shownBusy, hiddenBusy, printed] = log;
      assert.match(shownBusy.busy, /Preparing\s+Generating PDF for printing\.\.\./);
      assert.equal(hiddenBusy.busy, null);
      assert.ok(printed.at - hiddenBusy.at >= 490, `printing waits 500 ms (${printed.at - hiddenBusy.at})`);
      // Letter pages at 300 dots per inch.
      assert.deepEqual(printed.sizes, [
        [2550, 3300],
        [2550, 3300],
      ]);

      await page.emulateMedia({ media: "print" });
      assert.equal(await page.isVisible("#editor-viewport"), false, "the editor is not printed");
      assert.equal(await page.isVisible(".print-container img >> nth=1"), true);
      await page.emulateMedia({ media: "screen" });
      assert.equal(await page.isVisible(".print-container"), false);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
