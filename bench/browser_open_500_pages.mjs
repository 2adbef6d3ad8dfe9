// Opening a 500-page PDF in the browser (Chromium against `corvex serve`): from choosing the file
// on the start screen to the first page painted, and to the window being usable (overlay gone,
// the page area scrolls); a real wheel turn is then checked to scroll. Medians over the runs.
// Run: CORVEX_BINARY=build/cli/corvex node bench/browser_open_500_pages.mjs [runs]
import { startBrowserSession } from "../tests/browser/harness.mjs";
import { OPEN_AND_TIME, benchmarkPdfBase64, median } from "./open_timing.mjs";

process.env.CORVEX_BINARY ??= "build/cli/corvex";
const runs = Number(process.argv[2] ?? 3);
const PAGES = 500;
const base64 = benchmarkPdfBase64(PAGES);

const samples = [];
const browser = await startBrowserSession();
try {
  for (let i = 0; i < runs; i += 1) {
    const page = await browser.context.newPage();
    try {
      await page.goto(browser.baseUrl);
      await page.waitForSelector("#file-input", { state: "attached" });
      const timing = await page.evaluate(new Function(OPEN_AND_TIME), base64);
      // The wheel over the first page moves the page area.
      const box = await page.locator(".page-view").first().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 300));
      const before = await page.evaluate(() => document.getElementById("editor-viewport").scrollTop);
      await page.mouse.wheel(0, 400);
      await page.waitForFunction((start) => document.getElementById("editor-viewport").scrollTop !== start, before, {
        timeout: 5000,
      });
      samples.push(timing);
    } finally {
      await page.close();
    }
  }
} finally {
  await browser.close();
}
const list = (key) => samples.map((s) => s[key].toFixed(0)).join(", ");
console.log(
  `browser, ${PAGES} pages: first page painted median ${median(samples.map((s) => s.painted)).toFixed(0)} ms (${list("painted")}); ` +
    `usable median ${median(samples.map((s) => s.usable)).toFixed(0)} ms (${list("usable")}) over ${runs} runs`,
);
