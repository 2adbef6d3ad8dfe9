// Browser-mode harness: a real `corvex serve` process and Debian's Chromium driven by Playwright,
// the editor in its non-desktop mode (no bridge, downloads instead of native dialogs).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

import { inspectPdf } from "../fixtures/make_pdf.mjs";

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

/** Starts `corvex serve` on a free port; resolves once it prints its address. */
async function startServer(corvex) {
  const child = spawn(corvex, ["serve", "--port", "0", "--json"], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`corvex serve exited with ${code}`)));
  });
  return { child, url: JSON.parse(first).url };
}

/**
 * Starts the server and a browser with a fresh profile and a folder for the test's files.
 * @returns {Promise<{baseUrl: string, context: import("playwright-core").BrowserContext, files: string,
 *   close: () => Promise<void>}>}
 */
export async function startBrowserSession() {
  const corvex = process.env.CORVEX_BINARY;
  assert.ok(corvex, "CORVEX_BINARY must name the corvex program");
  const server = await startServer(corvex);
  const files = await mkdtemp(path.join(tmpdir(), "corvex-browser-files-"));
  const profile = await mkdtemp(path.join(tmpdir(), "corvex-browser-profile-"));
  // A persistent context is how Playwright takes a user-data folder of our choosing.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
  });
  return {
    baseUrl: server.url,
    context,
    files,
    async close() {
      await context.close();
      server.child.kill("SIGTERM");
      await rm(profile, { recursive: true, force: true });
      await rm(files, { recursive: true, force: true });
    },
  };
}

/** A fresh editor page that records the page's uncaught errors. */
export async function openEditor(session) {
  const page = await session.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(session.baseUrl);
  await page.waitForSelector("#file-input", { state: "attached" });
  return { page, errors };
}

/** Chooses a valid file on the start screen and waits until every page view exists. */
export async function chooseDocument(page, file, pageCount) {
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

/** Clicks the first page where it shows nothing (its fixtures write one line near the top). */
export async function clickEmptyPageArea(page) {
  const pageBox = await page.locator(".page-view").first().boundingBox();
  await page.mouse.click(pageBox.x + 20, pageBox.y + 600);
}

/**
 * Presses Download and saves the file in the session's folder; the file must pass `qpdf --check`.
 * @returns {Promise<{file: string, written: Awaited<ReturnType<typeof inspectPdf>>}>}
 */
export async function downloadChecked(session, page, name) {
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click("#download-btn");
  const file = path.join(session.files, name);
  await (await downloading).saveAs(file);
  const written = await inspectPdf(file);
  assert.ok(written.checked, written.checkOutput);
  return { file, written };
}

/**
 * Records every title and message the busy overlay shows, in order, in `window.__busyShown`
 * ("Title / message"), so a test can check the steps a long command went through.
 * @param {import("playwright-core").Page} page
 */
export async function recordBusyOverlay(page) {
  await page.evaluate(() => {
    window.__busyShown = [];
    const overlay = document.getElementById("busy-overlay");
    const note = () => {
      if (overlay.hidden) return;
      const shown = `${overlay.querySelector(".busy-title").textContent} / ${overlay.querySelector(".busy-message").textContent}`;
      if (window.__busyShown.at(-1) !== shown) window.__busyShown.push(shown);
    };
    new MutationObserver(note).observe(overlay, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
  });
}
