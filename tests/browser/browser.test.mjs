// Browser-mode end-to-end tests: a real `corvex serve` process and Debian's Chromium driven by
// Playwright, the editor in its non-desktop mode (no bridge, downloads instead of native dialogs).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";

import { inspectPdf, textPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";

const CORVEX = process.env.CORVEX_BINARY;
const OPEN_FAILED = "This PDF could not be opened. The file may be damaged or incomplete.";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let server;
let baseUrl;
let profile; // the fresh --user-data-dir
let context;
let files;

/** Starts `corvex serve` on a free port; resolves once it prints its address. */
async function startServer() {
  const child = spawn(CORVEX, ["serve", "--port", "0", "--json"], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`corvex serve exited with ${code}`)));
  });
  return { child, url: JSON.parse(first).url };
}

before(async () => {
  assert.ok(CORVEX, "CORVEX_BINARY must name the corvex program");
  server = await startServer();
  baseUrl = server.url;
  files = await mkdtemp(path.join(tmpdir(), "corvex-browser-files-"));
  profile = await mkdtemp(path.join(tmpdir(), "corvex-browser-profile-"));
  // A persistent context is how Playwright takes a user-data folder of our choosing.
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
  });
});

after(async () => {
  await context?.close();
  server?.child.kill("SIGTERM");
  await rm(profile, { recursive: true, force: true });
  await rm(files, { recursive: true, force: true });
});

/** A fresh editor page that records the page's uncaught errors. */
async function openEditor() {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(baseUrl);
  await page.waitForSelector("#file-input", { state: "attached" });
  return { page, errors };
}

/** Chooses a valid file on the start screen and waits until every page view exists. */
async function chooseDocument(page, file, pageCount) {
  const fixture = await inspectPdf(file);
  assert.ok(fixture.checked && fixture.pages === pageCount, fixture.checkOutput);
  await page.setInputFiles("#file-input", file);
  await page.waitForFunction(
    (count) => document.querySelectorAll(".page-view").length === count && !window.__corvexPagesLoading,
    pageCount,
    {
      timeout: 60_000,
    },
  );
}

describe("editor in a browser", () => {
  test("opens a chosen PDF, zooms, and downloads a valid copy made by the core", async () => {
    const { page, errors } = await openEditor();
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
    const { page } = await openEditor();
    try {
      const whole = textPdf(["Cut short"]);
      const damaged = path.join(files, "damaged.pdf");
      await writeFile(
        damaged,
        Buffer.concat([whole.subarray(0, 40), Buffer.from("\u0000garbage, not a PDF object\n")]),
      );
      await page.setInputFiles("#file-input", damaged);
      await page.waitForFunction((text) => document.getElementById("start-message").textContent === text, OPEN_FAILED);
      assert.equal(await page.isVisible("#start-screen"), true);
      assert.equal(await page.locator(".toast", { hasText: OPEN_FAILED }).count(), 1);
      assert.equal(await page.isDisabled("#download-btn"), true);
    } finally {
      await page.close();
    }
  });

  test("an 81-page document renders 6 rasters up front and page 7 once scrolled near it", async () => {
    const { page } = await openEditor();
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
