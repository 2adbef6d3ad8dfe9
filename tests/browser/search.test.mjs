// The find bar in a browser against the real editor: Ctrl+F opens it, typing searches the pages'
// text layers, Enter and Shift+Enter step through the matches with wrap-around and scroll each into
// the middle of the view, and Escape closes the bar and leaves the text layers as they were built.
// Replace All turns every match into the new word in the downloaded PDF; Redact and Redact All
// queue matches, which the search no longer finds and the download no longer holds.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;
let source;

before(async () => {
  session = await startBrowserSession();
  source = await writeTextPdf(path.join(session.files, "quarterly.pdf"), [
    "Quarterly report one",
    "report and Report",
    "Final report",
  ]);
});
after(async () => {
  await session?.close();
});

/** @returns {Promise<string>} the counter's text */
const counter = (page) => page.locator("#search-results-count").textContent();

/**
 * Where the current match is: its page, its text, and how far its middle is from the middle of the
 * pages' viewport, in pixels.
 */
function currentMatch(page) {
  return page.evaluate(() => {
    const selected = document.querySelectorAll(".page-view > .textLayer .highlight.selected");
    if (selected.length !== 1) return { count: selected.length };
    const piece = selected[0];
    const view = piece.closest(".page-view");
    const pageNum = [...document.querySelectorAll("#pdf-container > .page-view")].indexOf(view) + 1;
    const box = piece.getBoundingClientRect();
    const viewport = document.getElementById("editor-viewport").getBoundingClientRect();
    const offCentre = Math.abs(box.top + box.height / 2 - (viewport.top + viewport.height / 2));
    return { count: 1, pageNum, text: piece.textContent, offCentre };
  });
}

/** Waits until the current match is on `pageNum` and has been scrolled to the middle of the view. */
async function waitForCurrentMatchCentred(page, pageNum) {
  await page.waitForFunction(
    (expected) => {
      const piece = document.querySelector(".page-view > .textLayer .highlight.selected");
      const view = piece?.closest(".page-view");
      if (!view || [...document.querySelectorAll("#pdf-container > .page-view")].indexOf(view) + 1 !== expected) {
        return false;
      }
      const box = piece.getBoundingClientRect();
      const viewport = document.getElementById("editor-viewport").getBoundingClientRect();
      return Math.abs(box.top + box.height / 2 - (viewport.top + viewport.height / 2)) < 20;
    },
    pageNum,
    { timeout: 10_000 },
  );
}

/** @returns {Promise<string[]>} the text of every text-layer span, page after page */
const spanTexts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".page-view > .textLayer span[data-span-id]")].map((span) => span.textContent),
  );

describe("the find bar", () => {
  let page;
  let errors;
  let builtTexts;
  before(async () => {
    ({ page, errors } = await openEditor(session));
    await chooseDocument(page, source, 3);
    await page.waitForFunction(() => document.querySelectorAll(".textLayer[data-ready='true']").length === 3, null, {
      timeout: 60_000,
    });
    builtTexts = await spanTexts(page);
  });
  after(() => page?.close());

  test("the toolbar button names the find bar and its shortcut", async () => {
    assert.equal(await page.getAttribute("#search-mode", "title"), "Find & Replace (Ctrl+F)");
    assert.equal(await page.isVisible("#search-modal"), false);
  });

  test("Ctrl+F opens the bar with its field focused; typing finds every match, the first current", async () => {
    await page.keyboard.press("Control+f");
    await page.waitForSelector("#search-modal", { state: "visible" });
    assert.equal(await page.getAttribute("#search-input", "placeholder"), "Search in document...");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "search-input");
    assert.equal(await counter(page), "");
    await page.keyboard.type("REPORT");
    assert.equal(await counter(page), "1 / 4");
    const pieces = await page.evaluate(() =>
      [...document.querySelectorAll(".page-view > .textLayer .highlight")].map((piece) => piece.textContent),
    );
    assert.deepEqual(pieces, ["report", "report", "Report", "report"]);
    const current = await currentMatch(page);
    assert.deepEqual([current.count, current.pageNum, current.text], [1, 1, "report"]);
    assert.deepEqual(await spanTexts(page), builtTexts, "highlighting leaves the spans' text as it was");
  });

  test("Enter goes to the next match and scrolls it to the middle of the view; Shift+Enter goes back", async () => {
    await page.keyboard.press("Enter");
    assert.equal(await counter(page), "2 / 4");
    await waitForCurrentMatchCentred(page, 2);
    assert.equal((await currentMatch(page)).text, "report");

    await page.keyboard.press("Enter");
    assert.equal(await counter(page), "3 / 4");
    assert.deepEqual([(await currentMatch(page)).pageNum, (await currentMatch(page)).text], [2, "Report"]);

    await page.keyboard.press("Shift+Enter");
    await page.keyboard.press("Shift+Enter");
    assert.equal(await counter(page), "1 / 4");
    assert.equal((await currentMatch(page)).pageNum, 1);

    await page.keyboard.press("Shift+Enter");
    assert.equal(await counter(page), "4 / 4", "Previous from the first match wraps to the last");
    await waitForCurrentMatchCentred(page, 3);
    await page.click("#search-next-btn");
    assert.equal(await counter(page), "1 / 4", "Next from the last match wraps to the first");
  });

  test("a query without matches shows 0 / 0 and disables the arrows; an empty field shows nothing", async () => {
    await page.fill("#search-input", "invoice");
    assert.equal(await counter(page), "0 / 0");
    assert.equal(await page.isDisabled("#search-next-btn"), true);
    assert.equal(await page.isDisabled("#search-prev-btn"), true);
    assert.equal(await page.locator(".page-view > .textLayer .highlight").count(), 0);
    await page.fill("#search-input", "  ");
    assert.equal(await counter(page), "");
    await page.fill("#search-input", "report");
    assert.equal(await counter(page), "1 / 4");
    assert.equal(await page.isDisabled("#search-next-btn"), false);
  });

  test("Escape closes the bar, even from the page, and removes every highlight", async () => {
    await page
      .locator(".page-view")
      .first()
      .click({ position: { x: 30, y: 700 } });
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#search-modal"), false);
    assert.equal(await page.locator(".page-view > .textLayer .highlight").count(), 0);
    const pieces = await page.evaluate(
      () => document.querySelectorAll(".page-view > .textLayer span[data-span-id] *").length,
    );
    assert.equal(pieces, 0, "every span holds plain text again");
    assert.deepEqual(await spanTexts(page), builtTexts);
  });

  test("the toolbar button opens the bar and searches its kept text again, and closes it", async () => {
    await page.click("#search-mode");
    await page.waitForSelector("#search-modal", { state: "visible" });
    assert.equal(await page.inputValue("#search-input"), "report");
    assert.equal(await counter(page), "1 / 4");
    assert.equal(await page.getAttribute("#search-mode", "aria-pressed"), "true");
    await page.click("#search-mode");
    assert.equal(await page.isVisible("#search-modal"), false);
    assert.equal(await page.locator(".page-view > .textLayer .highlight").count(), 0);
  });

  test("an edited span's text is not found; the matches after it keep their places", async () => {
    await page.evaluate(() => {
      const span = document.querySelectorAll(".page-view")[1].querySelector(".textLayer span[data-span-id]");
      window.whitedOutSpans[2] = [{ id: span.dataset.spanId }];
    });
    try {
      await page.keyboard.press("Control+f");
      await page.waitForSelector("#search-modal", { state: "visible" });
      assert.equal(await counter(page), "1 / 2");
      await page.keyboard.press("Enter");
      assert.deepEqual([(await currentMatch(page)).pageNum, (await currentMatch(page)).text], [3, "report"]);
    } finally {
      await page.evaluate(() => delete window.whitedOutSpans[2]);
      await page.keyboard.press("Escape");
    }
  });

  test("Ctrl+H opens the replace bar with its field focused; the buttons follow the results", async () => {
    await page.keyboard.press("Control+h");
    await page.waitForSelector("#replace-bar", { state: "visible" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "replace-input");
    assert.equal(await page.getAttribute("#replace-input", "placeholder"), "Replace with...");
    assert.equal(
      await page.textContent("#search-modal .search-redact-row .search-row-label"),
      "Remove matches from the PDF on export",
    );
    assert.equal(await page.getAttribute("#search-redact-btn", "title"), "Redact this match (removed on export)");
    assert.equal(await page.getAttribute("#search-redact-all-btn", "title"), "Redact every match (removed on export)");
    const enabled = () =>
      page.$$eval(
        ["#replace-btn", "#replace-all-btn", "#search-redact-btn", "#search-redact-all-btn"].join(","),
        (buttons) => buttons.map((button) => !button.disabled),
      );
    await page.fill("#search-input", "invoice");
    assert.deepEqual(await enabled(), [false, false, false, false], "no match: nothing to replace or redact");
    await page.fill("#search-input", "report");
    assert.deepEqual(await enabled(), [true, true, true, true]);
    await page.fill("#search-input", "");
    assert.deepEqual(await enabled(), [false, false, false, false], "no query: nothing to replace or redact");
    await page.click("#search-close-btn");
    assert.equal(await page.isVisible("#search-modal"), false);
    await page.keyboard.press("Control+f");
    assert.equal(await page.isVisible("#replace-bar"), false, "closing hid the replace bar");
    await page.keyboard.press("Escape");
  });

  test("while the bar is open its Escape comes before the selection's: a selected box stays selected", async () => {
    await page.click("#text-mode");
    await page.keyboard.type("Memo");
    await page.keyboard.press("Escape");
    const selected = () => page.locator(".text-box.selected").count();
    assert.equal(await selected(), 1);

    await page.keyboard.press("Control+f");
    await page.fill("#search-input", "report");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "search-prev-btn");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#search-modal"), false);
    assert.equal(await selected(), 1, "the Escape that closed the bar did not also clear the selection");
    await page.keyboard.press("Escape");
    assert.equal(await selected(), 0);
  });

  test("the page raised no errors", () => {
    assert.deepEqual(errors, []);
  });
});

describe("in a long document", () => {
  test("pages whose text comes in while the bar is open join the results; the current match stays", async () => {
    const file = await writeTextPdf(
      path.join(session.files, "long.pdf"),
      Array.from({ length: 14 }, (_, index) => `Chapter ${index + 1} summary`),
    );
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, file, 14);
      await page.waitForSelector(".page-view:first-child > .textLayer[data-ready='true']", { state: "attached" });
      await page.keyboard.press("Control+f");
      await page.keyboard.type("summary");
      // The pages near the view: each of those with a text layer counts its one match.
      await page.waitForFunction(
        () =>
          document.getElementById("search-results-count").textContent ===
          `1 / ${document.querySelectorAll(".textLayer[data-ready='true']").length}`,
      );
      const builtAtFirst = await page.locator(".textLayer[data-ready='true']").count();
      assert.ok(builtAtFirst < 14, `only the pages near the view have text layers (${builtAtFirst})`);

      await page.evaluate(() => {
        const viewport = document.getElementById("editor-viewport");
        viewport.scrollTop = viewport.scrollHeight;
      });
      // Every page with a text layer counts its one match, the ones built later too.
      await page.waitForFunction(
        (before) => {
          const total = Number(document.getElementById("search-results-count").textContent.split(" / ")[1]);
          return total > before && total === document.querySelectorAll(".textLayer[data-ready='true']").length;
        },
        builtAtFirst,
        { timeout: 30_000 },
      );
      assert.match(await counter(page), /^1 \/ \d+$/);
      assert.equal((await currentMatch(page)).pageNum, 1, "the first page's match is still the current one");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

/** @returns {Promise<string[]>} the document's text per page as pdftotext reads it, spaces collapsed */
const pageTexts = (written) => written.texts.map((text) => text.replace(/\s+/g, " ").trim());

describe("replacing and redacting from the find bar", () => {
  test("Replace All of a word on several pages: the download reads the new word everywhere", async () => {
    const file = await writeTextPdf(path.join(session.files, "replace.pdf"), [
      "Quarterly report one",
      "report and Report",
      "Final report",
    ]);
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, file, 3);
      await page.waitForFunction(() => document.querySelectorAll(".textLayer[data-ready='true']").length === 3);
      await page.keyboard.press("Control+h");
      await page.fill("#search-input", "report");
      assert.equal(await counter(page), "1 / 4");
      await page.fill("#replace-input", "summary");
      await page.keyboard.press("Shift+Enter");
      await page.waitForFunction(() => document.getElementById("search-input").value === "");
      assert.equal(await counter(page), "");
      assert.equal(await page.locator(".page-view > .textLayer .highlight").count(), 0);
      const boxes = await page.$$eval(".text-box .text-box-field", (fields) => fields.map((field) => field.value));
      assert.deepEqual(boxes.sort(), ["Final summary", "Quarterly summary one", "summary and summary"]);

      const { written } = await downloadChecked(session, page, "replaced.pdf");
      assert.deepEqual(pageTexts(written), ["Quarterly summary one", "summary and summary", "Final summary"]);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("Redact and Redact All queue matches, which leave the search and the download", async () => {
    const file = await writeTextPdf(path.join(session.files, "redact.pdf"), [
      "Alpha secret beta",
      "secret gamma secret",
      "Nothing here",
    ]);
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, file, 3);
      await page.waitForFunction(() => document.querySelectorAll(".textLayer[data-ready='true']").length === 3);
      await page.keyboard.press("Control+f");
      await page.fill("#search-input", "secret");
      assert.equal(await counter(page), "1 / 3");
      await page.click("#search-redact-btn");
      await page.waitForSelector(".toast-success");
      assert.equal(
        await page.textContent(".toast-success .toast-message"),
        "1 match redacted. Text is removed when you export.",
      );
      assert.equal(await counter(page), "1 / 2", "the redacted match is no longer found");
      assert.equal((await currentMatch(page)).pageNum, 2);

      await page.click("#search-redact-all-btn");
      await page.waitForFunction(() => document.querySelectorAll(".toast-success").length === 2);
      const messages = await page.$$eval(".toast-success .toast-message", (toasts) => toasts.map((t) => t.textContent));
      assert.equal(messages[1], "2 matches redacted. Text is removed when you export.");
      assert.equal(await counter(page), "0 / 0");
      assert.equal(await page.locator(".edited-text-masks .edited-text-mask").count(), 3);
      await page.keyboard.press("Escape");

      const { written } = await downloadChecked(session, page, "redacted.pdf");
      const texts = pageTexts(written);
      assert.ok(
        texts.every((text) => !/secret/i.test(text)),
        texts.join(" | "),
      );
      assert.deepEqual(
        texts.map((text) => text.split(" ")),
        [["Alpha", "beta"], ["gamma"], ["Nothing", "here"]],
      );
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
