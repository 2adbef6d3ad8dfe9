// Print in the browser: the print view's sheets are the pages' sizes in points, Chromium's own
// printing (Playwright's page.pdf, which prints the page with its CSS paper sizes) puts each page on
// its own paper at true size, Cancel while pages are prepared leaves nothing behind and prints
// nothing, and the editor's pages still show afterwards.
//
// The browser's print dialog cannot be driven, so window.print is replaced in the page by a
// recorder that notes the call and, as the browser does when its dialog closes, fires
// "afterprint". That is the only stand-in; everything else is the real editor and Chromium.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { PRINT_PAGES, drawnBox, pageSizes, printPdf } from "../fixtures/print_pdfs.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(() => session?.close());

/** Replaces window.print by the recorder and records every progress line the overlay shows. */
async function recordPrinting(page) {
  await page.evaluate(() => {
    window.__printCalls = 0;
    window.__progress = [];
    window.print = () => {
      window.__printCalls += 1;
    };
    const overlay = document.getElementById("busy-overlay");
    new MutationObserver(() => {
      const text = overlay.querySelector(".busy-progress")?.textContent;
      if (text && text !== window.__progress.at(-1)) window.__progress.push(text);
    }).observe(overlay, { subtree: true, childList: true, characterData: true });
  });
}

/** The navy pixels of the first page as the screen shows it. */
async function navyPixelsShown(page) {
  const png = await page.locator(".page-view").first().screenshot();
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let navy = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 60 && data[i + 1] < 70 && data[i + 2] > 90) navy += 1;
    return navy;
  }, png.toString("base64"));
}

test("the print view prints every page on its own paper at true size, with progress, and the pages show afterwards", async () => {
  const source = path.join(session.files, "two sizes.pdf");
  await writeFile(source, printPdf());
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, source, 2);
    await recordPrinting(page);
    await page.waitForFunction(() => document.querySelector(".page-view")?.dataset.canvasRenderState !== "pending");
    const shownBefore = await navyPixelsShown(page);
    assert.ok(shownBefore > 10000, `the picture shows before printing (${shownBefore})`);

    await page.click("#print-btn");
    await page.waitForFunction(() => window.__printCalls === 1, null, { timeout: 60_000 });
    assert.deepEqual(await page.evaluate(() => window.__progress), ["Page 1 of 2", "Page 2 of 2"]);
    assert.equal(await page.isHidden("#busy-overlay"), true);

    // Each sheet is its page in points, on a paper of its own size with no margin.
    await page.emulateMedia({ media: "print" });
    const sheets = await page.$$eval("#print-container .print-page", (nodes) =>
      nodes.map((node) => {
        const box = node.getBoundingClientRect();
        return { width: box.width, page: getComputedStyle(node).page };
      }),
    );
    assert.deepEqual(
      sheets.map((sheet) => Math.round(sheet.width * 0.75 * 100) / 100),
      PRINT_PAGES.map((p) => p.width),
    );
    assert.notEqual(sheets[0].page, sheets[1].page);

    const printed = path.join(session.files, "printed.pdf");
    await writeFile(printed, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const sizes = await pageSizes(printed);
    assert.equal(sizes.length, 2);
    for (const [index, expected] of PRINT_PAGES.entries()) {
      const size = sizes[index];
      assert.ok(
        Math.abs(size.width - expected.width) <= 0.01 * expected.width &&
          Math.abs(size.height - expected.height) <= 0.01 * expected.height,
        `page ${index + 1}: ${JSON.stringify(size)}`,
      );
      const [want, got] = [await drawnBox(source, index + 1), await drawnBox(printed, index + 1)];
      for (const side of ["left", "right", "top", "bottom"]) {
        const span = side === "left" || side === "right" ? expected.width : expected.height;
        assert.ok(
          Math.abs(got[side] - want[side]) <= 0.01 * span,
          `page ${index + 1} ${side}: ${got[side]} instead of ${want[side]}`,
        );
      }
    }

    await page.emulateMedia({ media: "screen" });
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    await page.waitForFunction(
      () => !document.getElementById("print-container") && !document.getElementById("print-page-size"),
    );
    const shownAfter = await navyPixelsShown(page);
    assert.ok(shownAfter > 0.9 * shownBefore, `the picture shows after printing (${shownAfter} of ${shownBefore})`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("Cancel while pages are prepared stops, leaves no print view and never prints", async () => {
  const pageCount = 60;
  const source = await writeTextPdf(
    path.join(session.files, "long.pdf"),
    Array.from({ length: pageCount }, (_, index) => `Page ${index + 1}`),
  );
  const { page, errors } = await openEditor(session);
  try {
    await chooseDocument(page, source, pageCount);
    await recordPrinting(page);
    await page.click("#print-btn");
    await page.waitForFunction(() => window.__progress.length >= 2, null, { timeout: 60_000 });
    await page.click("#busy-overlay .busy-cancel");
    await page.waitForSelector("#busy-overlay", { state: "hidden" });
    await page.waitForTimeout(1500); // a print would come 500 ms after preparing
    const state = await page.evaluate(() => ({
      printCalls: window.__printCalls,
      progress: window.__progress,
      printView: Boolean(document.getElementById("print-container") || document.getElementById("print-page-size")),
      pageViews: document.querySelectorAll(".page-view").length,
    }));
    assert.equal(state.printCalls, 0);
    assert.equal(state.printView, false);
    assert.equal(state.pageViews, pageCount);
    const last = Number(/^Page (\d+) of 60$/.exec(state.progress.at(-1))?.[1]);
    assert.ok(last >= 2 && last < pageCount, `stopped part-way: ${state.progress.at(-1)}`);
    state.progress.forEach((text, index) => assert.equal(text, `Page ${index + 1} of ${pageCount}`));
    // Printing again afterwards works from the start.
    await page.click("#print-btn");
    await page.waitForFunction(() => window.__printCalls === 1, null, { timeout: 120_000 });
    assert.equal(await page.$$eval("#print-container .print-page", (nodes) => nodes.length), pageCount);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
