// Browser-mode end-to-end tests of opening, zooming and downloading (harness.mjs: a real
// `corvex serve` and Debian's Chromium driven by Playwright).
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { inspectPdf, textPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

let session;
let files;

before(async () => {
  session = await startBrowserSession();
  files = session.files;
});

after(async () => {
  await session?.close();
});

describe("editor in a browser", () => {
  test("opens a chosen PDF, zooms, and downloads a valid copy made by the core", async () => {
    const { page, errors } = await openEditor(session);
    try {
      assert.equal(await page.evaluate(() => window.isDesktopApp), false);
      const source = await writeTextPdf(path.join(files, "three pages.pdf"), [
        "First page",
        "Second page",
        "Third page",
      ]);
      await chooseDocument(page, source, 3);

      assert.equal(await page.textContent("#document-summary"), "three pages.pdf — 3 pages");
      await page.waitForFunction(() =>
        [...document.querySelectorAll(".page-view")].every((view) => view.dataset.canvasRenderState === "rendered"),
      );
      const spans = await page.$$eval(".page-view .textLayer span[data-span-id]", (nodes) =>
        nodes.map((node) => node.textContent),
      );
      assert.deepEqual(
        ["First page", "Second page", "Third page"].map((text) => spans.includes(text)),
        [true, true, true],
      );

      const width = () => page.$eval(".page-view", (view) => view.getBoundingClientRect().width);
      const before100 = await width();
      await page.click("#zoom-in-btn");
      await page.waitForFunction(() => document.getElementById("zoom-level").textContent === "110%");
      assert.ok(Math.abs((await width()) / before100 - 1.1) < 0.02, "pages grow with the zoom");
      await page.click("#zoom-out-btn");
      await page.waitForFunction(() => document.getElementById("zoom-level").textContent === "100%");
      assert.ok(Math.abs((await width()) - before100) < 1);

      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-btn")]);
      assert.equal(download.suggestedFilename(), "three pages.pdf");
      const target = path.join(files, "downloaded.pdf");
      await download.saveAs(target);
      const written = await inspectPdf(target);
      assert.ok(written.checked, written.checkOutput);
      assert.equal(written.pages, 3);
      assert.deepEqual(written.texts, ["First page", "Second page", "Third page"]);
      await page.waitForFunction(() => document.getElementById("download-btn").textContent === "Downloaded!");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("a damaged file shows the open error and the start screen stays", async () => {
    const { page } = await openEditor(session);
    try {
      const whole = textPdf(["Cut short"]);
      const damaged = path.join(files, "damaged.pdf");
      await writeFile(
        damaged,
        Buffer.concat([whole.subarray(0, 40), Buffer.from("\u0000garbage, not a PDF object\n")]),
      );
      await page.setInputFiles("#file-input", damaged);
      const saying = "damaged.pdf is damaged";
      await page.waitForFunction((text) => document.getElementById("start-message").textContent === text, saying);
      assert.equal(await page.isVisible("#start-screen"), true);
      assert.equal(await page.locator(".toast", { hasText: saying }).count(), 1);
      assert.equal(await page.isDisabled("#download-btn"), true);
    } finally {
      await page.close();
    }
  });

  test("an 81-page document renders 6 rasters up front and page 7 once scrolled near it", async () => {
    const { page } = await openEditor(session);
    try {
      const texts = Array.from({ length: 81 }, (_, index) => `Page ${index + 1}`);
      await chooseDocument(page, await writeTextPdf(path.join(files, "long.pdf"), texts), 81);
      const states = () => page.$$eval(".page-view", (views) => views.map((view) => view.dataset.canvasRenderState));

      const upFront = await states();
      assert.deepEqual(upFront.slice(0, 6), Array(6).fill("rendered"));
      assert.deepEqual(upFront.slice(6), Array(75).fill("pending"));

      await page.$eval(".page-view:nth-child(6)", (view) => {
        document.getElementById("editor-viewport").scrollTop = view.offsetTop;
      });
      await page.waitForFunction(
        () => document.querySelectorAll(".page-view")[6].dataset.canvasRenderState === "rendered",
      );
      const afterScroll = await states();
      assert.equal(afterScroll[80], "pending", "pages far below stay pending");
    } finally {
      await page.close();
    }
  });
});
