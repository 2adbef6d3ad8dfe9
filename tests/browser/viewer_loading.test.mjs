// Opening a long document: the window can be used as soon as the first page shows, text and form
// layers are built for the pages near the view (or at once when asked), the whole text is read on
// demand with progress, and files that cannot be opened are named in the message.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { inspectPdf, textPdf } from "../fixtures/make_pdf.mjs";
import { openEditor, startBrowserSession } from "./harness.mjs";

const PAGES = 500;
/** The one page of the long document set in Courier; every other page is in Helvetica. */
const COURIER_PAGE = 490;
/** A text layer that was never built has no spans and no ready mark. */
const LAYER_STATE = (view) => ({
  ready: view.querySelector(":scope > .textLayer").dataset.ready === "true",
  spans: view.querySelectorAll(":scope > .textLayer span[data-span-id]").length,
});

/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;
/** @type {import("playwright-core").Page} */
let longDocument;
let longDocumentErrors;
let longFile;

/** The layer state of some pages (1-based display positions). */
function layerStates(page, positions) {
  return page.evaluate(
    ([wanted, describe]) => {
      const state = new Function(`return (${describe})`)();
      const views = document.querySelectorAll(".page-view");
      return wanted.map((n) => state(views[n - 1]));
    },
    [positions, LAYER_STATE.toString()],
  );
}

/** Waits until the long document has a view for every page. */
function everyPageView(page) {
  return page.waitForFunction(
    (count) => document.querySelectorAll(".page-view").length === count && !window.__corvexPagesLoading,
    PAGES,
    { timeout: 60_000 },
  );
}

/** Scrolls the page area so that page `n` starts at its top. */
function scrollToPageView(page, n) {
  return page.evaluate((wanted) => {
    const viewport = document.getElementById("editor-viewport");
    const view = document.querySelectorAll(".page-view")[wanted - 1];
    viewport.scrollTop += view.getBoundingClientRect().top - viewport.getBoundingClientRect().top;
  }, n);
}

/** Waits until page `n`'s text layer is built; returns its spans' data. */
async function builtSpans(page, n) {
  await page.waitForFunction(
    (wanted) =>
      document.querySelectorAll(".page-view")[wanted - 1].querySelector(".textLayer").dataset.ready === "true",
    n,
    { timeout: 15_000 },
  );
  return page.evaluate(
    (wanted) =>
      [...document.querySelectorAll(".page-view")[wanted - 1].querySelectorAll(".textLayer span[data-span-id]")].map(
        (span) => ({ text: span.textContent, ...span.dataset }),
      ),
    n,
  );
}

before(async () => {
  session = await startBrowserSession();
  longFile = path.join(session.files, "long.pdf");
  await writeFile(
    longFile,
    textPdf(
      Array.from({ length: PAGES }, (_, i) => `Page ${i + 1} alpha bravo charlie`),
      { courierPages: [COURIER_PAGE] },
    ),
  );
  const fixture = await inspectPdf(longFile);
  assert.ok(fixture.checked && fixture.pages === PAGES, fixture.checkOutput);
  assert.match(fixture.texts[COURIER_PAGE - 1], new RegExp(`Page ${COURIER_PAGE} alpha`));
});
after(async () => {
  await longDocument?.close();
  await session?.close();
});

test("a 500-page document scrolls with the wheel right after its first page, before far pages have layers", async () => {
  ({ page: longDocument, errors: longDocumentErrors } = await openEditor(session));
  const page = longDocument;
  await page.setInputFiles("#file-input", longFile);
  const painted = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const poll = () => {
          if (document.querySelector(".page-view")?.dataset.canvasRenderState === "rendered")
            resolve(performance.now());
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
  const frame = await page.locator("#editor-viewport").boundingBox();
  await page.mouse.move(frame.x + frame.width / 2, frame.y + frame.height / 2);
  let scrolledAt = null;
  while (scrolledAt === null) {
    await page.mouse.wheel(0, 200);
    scrolledAt = await page.evaluate(() =>
      document.getElementById("editor-viewport").scrollTop > 0 ? performance.now() : null,
    );
    assert.ok(scrolledAt !== null || (await page.evaluate(() => performance.now())) - painted < 5000, "never scrolled");
  }
  // Before, the window ignored the wheel for seconds (every page's layers first). The one-second
  // figure is held by bench/browser_open_500_pages.mjs on a quiet machine; here, on a machine shared
  // with other tests, a margin keeps the check about behaviour rather than load.
  assert.ok(
    scrolledAt - painted <= 2500,
    `the wheel scrolled ${Math.round(scrolledAt - painted)} ms after the first page`,
  );
  assert.equal(await page.isVisible("#loading-overlay"), false);
  // Pages are still being added; of those there, only the first have layers.
  const built = await page.evaluate(() => [
    document.querySelectorAll(".page-view").length,
    document.querySelectorAll('.page-view > .textLayer[data-ready="true"]').length,
  ]);
  assert.ok(built[1] <= 8, `${built[1]} of ${built[0]} pages have their layers when the wheel first works`);

  await everyPageView(page);
  // Only the pages near the view have their layers; the ones far below have none.
  const first = await builtSpans(page, 1);
  assert.equal(first.length, 1);
  assert.equal(first[0].text, "Page 1 alpha bravo charlie");
  const far = await layerStates(page, [100, 250, COURIER_PAGE, PAGES]);
  assert.deepEqual(far, Array(4).fill({ ready: false, spans: 0 }));
  assert.deepEqual(
    Object.values(await page.evaluate(() => window.sessionFontTable)).map((font) => font.matchedFont),
    ["helvetica"],
  );
  assert.deepEqual(longDocumentErrors, []);
});

test("scrolling to a far page builds its text layer with its ids and a font id of the session table", async () => {
  const page = longDocument;
  await everyPageView(page);
  await scrollToPageView(page, 300);
  const spans = await builtSpans(page, 300);
  assert.deepEqual(
    spans.map(({ text, textItemId }) => [text, textItemId]),
    [["Page 300 alpha bravo charlie", "0"]],
  );
  assert.match(spans[0].spanId, /^element_\d+$/);
  const fonts = await page.evaluate(() => window.sessionFontTable);
  assert.equal(fonts[spans[0].fontId]?.matchedFont, "helvetica");
  // Its raster is drawn too, and the pages between stay without layers.
  await page.waitForFunction(
    () => document.querySelectorAll(".page-view")[299].dataset.canvasRenderState === "rendered",
  );
  assert.deepEqual(await layerStates(page, [200, 400]), Array(2).fill({ ready: false, spans: 0 }));
});

test("a highlight dragged across a page reached a moment ago covers its words", async () => {
  const page = longDocument;
  await page.click("#highlight-mode");
  await scrollToPageView(page, 250);
  // The words sit 120 points below the page's top edge, 28 points tall, from 72 points in.
  const box = await page.evaluate(() => {
    const view = document.querySelectorAll(".page-view")[249];
    const frame = view.getBoundingClientRect();
    view
      .querySelector(".textLayer")
      .addEventListener(
        "pointerdown",
        () => (window.__readyAtPress = view.querySelector(".textLayer").dataset.ready === "true"),
        { capture: true, once: true },
      );
    return { x: frame.x, y: frame.y, zoom: window.currentZoom };
  });
  const unit = (4 / 3) * box.zoom;
  const y = box.y + (120 - 10) * unit;
  await page.mouse.move(box.x + 60 * unit, y);
  await page.mouse.down();
  await page.mouse.move(box.x + 500 * unit, y, { steps: 6 });
  await page.mouse.up();
  await page.waitForFunction(() => (window.highlights[250] ?? []).length === 1, null, { timeout: 15_000 });
  const [record] = await page.evaluate(() => structuredClone(window.highlights[250]));
  assert.match(record.text ?? JSON.stringify(record), /Page 250 alpha bravo charlie/);
  console.info(`layers were ${(await page.evaluate(() => window.__readyAtPress)) ? "" : "not "}ready at the press`);
  await page.click("#highlight-mode");
});

test("ensurePageLayers builds a far page's layers at once, marking its edited spans", async () => {
  const page = longDocument;
  const result = await page.evaluate(async () => {
    const { ensurePageLayers } = await import("/ui/lazy_render.js");
    const view = document.querySelectorAll(".page-view")[449];
    const before = view.querySelector(".textLayer").dataset.ready ?? "";
    await ensurePageLayers(view);
    const spans = [...view.querySelectorAll(".textLayer span[data-span-id]")];
    // Asking again gives the same spans, not a second build.
    await ensurePageLayers(view);
    const again = [...view.querySelectorAll(".textLayer span[data-span-id]")];
    return {
      before,
      after: view.querySelector(".textLayer").dataset.ready,
      texts: spans.map((span) => span.textContent),
      same: again.length === spans.length && again.every((span, index) => span === spans[index]),
    };
  });
  assert.deepEqual(result, { before: "", after: "true", texts: ["Page 450 alpha bravo charlie"], same: true });
});

test("the whole text is read with progress, feeding the font table with the ids the layers use", async () => {
  const page = longDocument;
  const read = await page.evaluate(async () => {
    const { readDocumentText } = await import("/ui/document_text.js");
    const fontsBefore = Object.keys(window.sessionFontTable);
    // A read cancelled part-way stops there.
    const controller = new AbortController();
    const cancelledProgress = [];
    const cancelled = await readDocumentText({
      signal: controller.signal,
      onProgress: (progress) => {
        cancelledProgress.push(progress.page);
        if (progress.page === 10) controller.abort();
      },
    }).then(
      () => "finished",
      (error) => error.name,
    );
    const progress = [];
    const { pageCount, pages } = await readDocumentText({ onProgress: (step) => progress.push(step) });
    return {
      fontsBefore,
      cancelled,
      cancelledProgress: cancelledProgress.length,
      pageCount,
      progressInOrder: progress.every((step, index) => step.page === index + 1 && step.pageCount === 500),
      progressSteps: progress.length,
      texts: pages.map((entry) => entry.text.trim()),
      courierFont: pages[489].items[0].fontId,
      helveticaFont: pages[0].items[0].fontId,
      fonts: window.sessionFontTable,
    };
  });
  assert.equal(read.cancelled, "AbortError");
  assert.equal(read.cancelledProgress, 10);
  assert.equal(read.pageCount, PAGES);
  assert.equal(read.progressSteps, PAGES);
  assert.ok(read.progressInOrder);
  assert.deepEqual(
    read.texts,
    Array.from({ length: PAGES }, (_, i) => `Page ${i + 1} alpha bravo charlie`),
  );
  // Courier was met first by the reader: it joined the table after the fonts already there.
  assert.equal(read.fontsBefore.includes(read.courierFont), false);
  assert.equal(read.fonts[read.courierFont].matchedFont, "courier");
  assert.equal(read.fonts[read.helveticaFont].matchedFont, "helvetica");
  // The Courier page's layer, built later, uses the id the reader gave.
  await scrollToPageView(page, COURIER_PAGE);
  const spans = await builtSpans(page, COURIER_PAGE);
  assert.equal(spans.map(({ text }) => text).join(""), `Page ${COURIER_PAGE} alpha bravo charlie`);
  assert.deepEqual(new Set(spans.map(({ fontId }) => fontId)), new Set([read.courierFont]));
  assert.deepEqual(longDocumentErrors, []);
});

/** Opens a file on the start screen of a fresh editor and waits for the error toast. */
async function openFailing(file, expected) {
  const { page } = await openEditor(session);
  await page.setInputFiles("#file-input", file);
  await page.locator(".toast.toast-error", { hasText: expected }).waitFor();
  return page;
}

test("files that are not PDFs and PDFs beyond repair are told apart by name", async () => {
  const whole = textPdf(["Cut short"]);
  const cases = [
    { name: "notes.pdf", bytes: Buffer.from("Plain text saved with the wrong name\n"), says: "notes.pdf is not a PDF" },
    { name: "empty.pdf", bytes: Buffer.alloc(0), says: "empty.pdf is not a PDF" },
    {
      name: "broken.pdf",
      bytes: Buffer.concat([whole.subarray(0, 40), Buffer.from("\u0000garbage, not a PDF object\n")]),
      says: "broken.pdf is damaged",
    },
  ];
  for (const { name, bytes, says } of cases) {
    const file = path.join(session.files, name);
    await writeFile(file, bytes);
    const page = await openFailing(file, says);
    try {
      assert.equal(await page.textContent("#start-message"), says, name);
      assert.equal(await page.isVisible("#start-screen"), true, name);
      assert.equal(await page.locator(".toast").count(), 1, name);
    } finally {
      await page.close();
    }
  }
});

test("the error toast goes away when the next file opens", async () => {
  const bad = path.join(session.files, "bad.pdf");
  await writeFile(bad, Buffer.from("not a pdf"));
  const good = path.join(session.files, "good.pdf");
  await writeFile(good, textPdf(["Good page"]));
  const page = await openFailing(bad, "bad.pdf is not a PDF");
  try {
    await page.setInputFiles("#file-input", good);
    await page.waitForFunction(
      () => document.querySelectorAll(".page-view").length === 1 && !window.__corvexPagesLoading,
    );
    await page.locator(".toast.toast-error").waitFor({ state: "detached", timeout: 2000 });
  } finally {
    await page.close();
  }
});
