// Navigation in a browser: the page field, zoom that keeps its place (buttons, keys, Ctrl+wheel at
// the pointer), fit width and fit page, rasters that stay drawn through a zoom, the outline panel
// and the links inside pages (harness.mjs: a real `corvex serve` and Debian's Chromium).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { PAGE_SIZE, TARGET_TOP, TOC_LINKS, writeLinkedPdf } from "../fixtures/linked_pdf.mjs";
import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);
const LONG_DOCUMENT_PAGES = 500;
const LINKED_PAGES = 30;
/** Pixels per point at zoom 1. */
const CSS_UNITS = 4 / 3;

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Opens a fixture (checked by qpdf first) and waits until every page view exists. */
async function openDocument(file, pageCount) {
  await run("qpdf", ["--check", file]);
  const editor = await openEditor(session);
  await editor.page.setInputFiles("#file-input", file);
  await editor.page.waitForFunction(
    (count) => document.querySelectorAll(".page-view").length === count && !window.__corvexPagesLoading,
    pageCount,
    { timeout: 120_000 },
  );
  return editor;
}

/** @returns {Promise<{field: string, count: string, zoom: number}>} */
function indicator(page) {
  return page.evaluate(() => ({
    field: /** @type {HTMLInputElement} */ (document.getElementById("page-number-input")).value,
    count: document.getElementById("page-count")?.textContent ?? "",
    zoom: window.currentZoom ?? Number.parseFloat(document.getElementById("zoom-level")?.textContent ?? "") / 100,
  }));
}

/** Where a page view lies relative to the viewport, and the viewport's size. */
function placeOf(page, pageNum) {
  return page.evaluate((number) => {
    const viewport = document.getElementById("editor-viewport");
    const frame = viewport.getBoundingClientRect();
    const box = document.querySelectorAll("#pdf-container > .page-view")[number - 1].getBoundingClientRect();
    return {
      top: box.top - frame.top,
      left: box.left - frame.left,
      width: box.width,
      height: box.height,
      viewWidth: viewport.clientWidth,
      viewHeight: viewport.clientHeight,
      overflowsX: viewport.scrollWidth > viewport.clientWidth,
    };
  }, pageNum);
}

/**
 * The document point under a client point: the page it is on and the offset from that page's
 * top-left corner in pixels at zoom 1.
 */
function documentPointAt(page, point) {
  return page.evaluate(({ x, y }) => {
    const views = [...document.querySelectorAll("#pdf-container > .page-view")];
    const index = views.findIndex((view) => {
      const box = view.getBoundingClientRect();
      return y >= box.top && y <= box.bottom;
    });
    const box = views[index].getBoundingClientRect();
    const zoom = box.width / Number(views[index].querySelector("canvas").dataset.baseWidth);
    return { pageNum: index + 1, x: (x - box.left) / zoom, y: (y - box.top) / zoom, zoom };
  }, point);
}

async function goTo(page, pageNum) {
  await page.fill("#page-number-input", String(pageNum));
  await page.press("#page-number-input", "Enter");
}

/** Asserts that the same document point is under `point` within `tolerance` screen pixels. */
function assertSamePoint(before, after, { checkX }, what) {
  assert.equal(after.pageNum, before.pageNum, `${what}: page under the pointer`);
  const screen = (value) => value * after.zoom;
  assert.ok(Math.abs(screen(after.y - before.y)) <= 3, `${what}: vertical drift ${screen(after.y - before.y)} px`);
  if (checkX)
    assert.ok(Math.abs(screen(after.x - before.x)) <= 3, `${what}: horizontal drift ${screen(after.x - before.x)} px`);
}

describe("a 500-page document", () => {
  let page;
  let errors;
  before(async () => {
    const file = path.join(session.files, "long.pdf");
    const texts = Array.from({ length: LONG_DOCUMENT_PAGES }, (_, index) => `Page ${index + 1}`);
    await writeTextPdf(file, texts);
    ({ page, errors } = await openDocument(file, LONG_DOCUMENT_PAGES));
  });

  test("the page field goes to page 250 and brings the current number back for anything else", async () => {
    assert.deepEqual((await indicator(page)).field, "1");
    assert.equal((await indicator(page)).count, "/ 500");
    await goTo(page, 250);
    const place = await placeOf(page, 250);
    assert.ok(Math.abs(place.top) <= 2, `page 250 at the top, found ${place.top}`);
    assert.equal((await indicator(page)).field, "250");
    for (const typed of ["abc", "0", "501", "12.5"]) {
      await goTo(page, typed);
      assert.equal((await indicator(page)).field, "250", `after "${typed}"`);
      assert.ok(Math.abs((await placeOf(page, 250)).top) <= 2, `still on page 250 after "${typed}"`);
    }
    await page.keyboard.press("Control+g");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "page-number-input");
    await page.keyboard.press("Escape");
  });

  test("page keys move between pages; Home and End go to the ends", async () => {
    await goTo(page, 40);
    await page.keyboard.press("PageDown");
    assert.equal((await indicator(page)).field, "41");
    assert.ok(Math.abs((await placeOf(page, 41)).top) <= 2);
    await page.keyboard.press("PageUp");
    await page.keyboard.press("PageUp");
    assert.equal((await indicator(page)).field, "39");
    await page.keyboard.press("End");
    assert.equal((await indicator(page)).field, "500");
    await page.keyboard.press("Home");
    assert.equal((await indicator(page)).field, "1");
  });

  test("zooming from page 100 with the buttons and the keys stays on page 100", async () => {
    await goTo(page, 100);
    const steps = [
      () => page.click("#zoom-in-btn"),
      () => page.click("#zoom-in-btn"),
      () => page.keyboard.press("Control+Equal"),
      () => page.click("#zoom-out-btn"),
      () => page.keyboard.press("Control+Minus"),
      () => page.keyboard.press("Control+Minus"),
      () => page.keyboard.press("Control+Minus"),
      () => page.keyboard.press("Control+Minus"),
      () => page.keyboard.press("Control+0"),
    ];
    for (const [index, step] of steps.entries()) {
      const frame = await page.locator("#editor-viewport").boundingBox();
      const centre = { x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 };
      const before = await documentPointAt(page, centre);
      await step();
      const after = await documentPointAt(page, centre);
      assert.notEqual(after.zoom.toFixed(3), before.zoom.toFixed(3), `step ${index} changed the zoom`);
      assert.equal((await indicator(page)).field, "100", `step ${index}: the field says 100`);
      assertSamePoint(before, after, { checkX: false }, `step ${index}`);
    }
  });

  test("Ctrl+wheel zooms about the pointer, one step per notch", async () => {
    await goTo(page, 100);
    const start = await placeOf(page, 100);
    const frame = await page.locator("#editor-viewport").boundingBox();
    const pointer = { x: frame.x + start.left + start.width * 0.3, y: frame.y + 200 };
    await page.mouse.move(pointer.x, pointer.y);
    await page.keyboard.down("Control");
    try {
      for (const [deltaY, zoom, checkX] of [
        [-100, 1.1, false],
        [-100, 1.2, false],
        [-100, 1.3, false],
        [-100, 1.4, false],
        [-100, 1.5, false],
        [-100, 1.6, false],
        [-100, 1.7, true],
        [100, 1.6, true],
        [100, 1.5, false],
      ]) {
        const before = await documentPointAt(page, pointer);
        await page.mouse.wheel(0, deltaY);
        await page.waitForFunction(
          (wanted) => document.getElementById("zoom-level")?.textContent === wanted,
          `${Math.round(zoom * 100)}%`,
        );
        const after = await documentPointAt(page, pointer);
        // Horizontally the point can stay only while the pages are wider than the view.
        assertSamePoint(before, after, { checkX: checkX && (await placeOf(page, 100)).overflowsX }, `wheel to ${zoom}`);
        assert.equal(after.pageNum, 100);
      }
    } finally {
      await page.keyboard.up("Control");
    }
    assert.equal((await indicator(page)).field, "100");
  });

  test("fit width fills the view with the current page; fit page shows all of it", async () => {
    await goTo(page, 100);
    await page.click("#fit-width-btn");
    let place = await placeOf(page, 100);
    assert.ok(
      Math.abs(place.width - (place.viewWidth - 40)) <= 1,
      `width ${place.width} in a view of ${place.viewWidth}`,
    );
    assert.equal((await indicator(page)).field, "100");
    assert.ok(place.top < place.viewHeight && place.top + place.height > 0, "page 100 is in view");

    await page.click("#fit-page-btn");
    place = await placeOf(page, 100);
    assert.ok(
      Math.abs(place.height - (place.viewHeight - 40)) <= 1,
      `height ${place.height} in a view of ${place.viewHeight}`,
    );
    assert.ok(place.top >= 0 && place.top + place.height <= place.viewHeight, `page 100 whole in view: ${place.top}`);
    assert.equal((await indicator(page)).field, "100");

    await page.keyboard.press("Control+2");
    place = await placeOf(page, 100);
    assert.ok(Math.abs(place.width - (place.viewWidth - 40)) <= 1, "Ctrl+2 fits the width");
  });

  test("a page's raster is never blank while the zoom changes and it is drawn again", async () => {
    await goTo(page, 100);
    const blankFrames = await page.evaluate(async () => {
      const view = document.querySelectorAll("#pdf-container > .page-view")[99];
      const raster = view.querySelector("canvas");
      // A small copy is read rather than the whole raster, so that frames are sampled often even on a
      // busy machine; text shrinks to grey there, so any pixel short of white counts as ink.
      const probe = document.createElement("canvas");
      probe.width = 160;
      probe.height = 200;
      const probeContext = probe.getContext("2d", { willReadFrequently: true });
      const hasInk = () => {
        probeContext.clearRect(0, 0, probe.width, probe.height);
        probeContext.drawImage(raster, 0, 0, probe.width, probe.height);
        const { data } = probeContext.getImageData(0, 0, probe.width, probe.height);
        for (let index = 0; index < data.length; index += 4) if (data[index] < 250 && data[index + 3] > 0) return true;
        return false;
      };
      let blank = 0;
      let frames = 0;
      const button = document.getElementById("zoom-in-btn");
      for (let step = 0; step < 3; step += 1) {
        button.click();
        const until = performance.now() + 600;
        while (performance.now() < until) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          frames += 1;
          if (!hasInk()) blank += 1;
        }
      }
      return { blank, frames, renderedZoom: raster.dataset.renderedZoom, zoom: window.currentZoom };
    });
    assert.ok(blankFrames.frames > 5, `sampled ${blankFrames.frames} frames`);
    assert.equal(blankFrames.blank, 0, `blank in ${blankFrames.blank} of ${blankFrames.frames} frames`);
    // The sharp re-render did happen meanwhile.
    await page.waitForFunction(
      () =>
        document.querySelectorAll("#pdf-container > .page-view")[99].querySelector("canvas").dataset.renderedZoom ===
        String(window.currentZoom),
    );
  });

  test("pages that come into view after a zoom are drawn at the new zoom", async () => {
    await goTo(page, 60);
    await page.click("#zoom-in-btn");
    await goTo(page, 64);
    await page.waitForFunction(
      () =>
        document.querySelectorAll("#pdf-container > .page-view")[63].querySelector("canvas").dataset.renderedZoom ===
        String(window.currentZoom),
      null,
      { timeout: 10_000 },
    );
  });

  test("a document without an outline says so in the panel", async () => {
    await page.click("#outline-toggle-btn");
    await page.waitForSelector(".outline-tree[data-state='ready']");
    assert.equal(await page.textContent(".outline-tree"), "This document has no outline.");
    await page.click("#outline-toggle-btn");
    assert.equal(await page.isHidden("#outline-panel"), true);
    assert.deepEqual(errors, []);
  });
});

describe("links and the outline", () => {
  let page;
  let errors;
  before(async () => {
    const file = path.join(session.files, "linked.pdf");
    await writeLinkedPdf(file, LINKED_PAGES);
    ({ page, errors } = await openDocument(file, LINKED_PAGES));
    await session.context.route("https://example.com/**", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<p>guide</p>" }),
    );
  });

  /** Clicks the first page's line with that label, over which the fixture puts its link. */
  const clickLabel = async (label) => {
    const box = await page.locator(".page-view").first().getByText(label, { exact: true }).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  /** Pixels from the page's top to the fixture's target line at the current zoom. */
  const targetOffset = (zoom) => (PAGE_SIZE.height - TARGET_TOP) * CSS_UNITS * zoom;

  async function backToFirstPage() {
    await goTo(page, 1);
    assert.equal((await indicator(page)).field, "1");
  }

  test("table-of-contents links jump: explicit and named destinations, GoTo, a named action", async () => {
    const zoom = (await indicator(page)).zoom;
    const cases = [
      { index: 0, pageNum: 20, top: -targetOffset(zoom) },
      { index: 1, pageNum: 5, top: 0 },
      { index: 2, pageNum: 12, top: 0 },
      { index: 5, pageNum: LINKED_PAGES, top: null },
    ];
    for (const { index, pageNum, top } of cases) {
      await backToFirstPage();
      await clickLabel(TOC_LINKS[index].label);
      await page.waitForFunction(
        (wanted) => document.getElementById("page-number-input").value === wanted,
        String(pageNum),
      );
      const place = await placeOf(page, pageNum);
      if (top === null) assert.ok(place.top < place.viewHeight && place.top + place.height > 0, "the page is in view");
      else assert.ok(Math.abs(place.top - top) <= 2, `link ${index}: page ${pageNum} at ${place.top}, wanted ${top}`);
    }
  });

  test("a destination follows its page when pages are reordered; a deleted page's link does nothing", async () => {
    // Page 20 moves to the second place: the explicit destination now shows display position 2.
    const order = Array.from({ length: LINKED_PAGES }, (_, index) => index + 1).filter((number) => number !== 20);
    order.splice(1, 0, 20);
    await page.evaluate((wanted) => window.reorderPages(wanted), order);
    await backToFirstPage();
    await clickLabel(TOC_LINKS[0].label);
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "2");
    const zoom = (await indicator(page)).zoom;
    assert.ok(Math.abs((await placeOf(page, 2)).top + targetOffset(zoom)) <= 2);

    // Page 12 (GoTo target, now at display position 12 still) is deleted.
    const position = await page.evaluate(
      () => [...document.querySelectorAll(".page-view")].findIndex((view) => view.dataset.originalPage === "12") + 1,
    );
    await page.evaluate((at) => window.deletePageDirectly(at), position);
    await page.waitForFunction(() => !document.querySelector('.page-view[data-original-page="12"]'));
    await backToFirstPage();
    await clickLabel(TOC_LINKS[2].label);
    await page.waitForTimeout(300);
    assert.equal((await indicator(page)).field, "1");
    assert.ok(Math.abs((await placeOf(page, 1)).top - 20) <= 2, "the view did not move");
  });

  test("a web link opens a new tab without the editor as its opener; a script address does nothing", async () => {
    await backToFirstPage();
    const editorUrl = page.url();
    const opening = session.context.waitForEvent("page");
    await clickLabel(TOC_LINKS[3].label);
    const tab = await opening;
    await tab.waitForLoadState();
    assert.equal(tab.url(), "https://example.com/corvex-guide");
    assert.equal(await tab.evaluate(() => window.opener), null);
    await tab.close();

    const opened = [];
    const onPage = (other) => opened.push(other.url());
    session.context.on("page", onPage);
    await clickLabel(TOC_LINKS[4].label);
    await page.waitForTimeout(500);
    session.context.off("page", onPage);
    assert.deepEqual(opened, []);
    assert.equal(await page.evaluate(() => window.__linkScriptRan), undefined);
    assert.equal(page.url(), editorUrl);
  });

  test("links do not act while another tool is active", async () => {
    await backToFirstPage();
    await page.click("#highlight-mode");
    await clickLabel(TOC_LINKS[0].label);
    await page.waitForTimeout(300);
    assert.equal((await indicator(page)).field, "1");
    await page.click("#default-mode");
    await clickLabel(TOC_LINKS[0].label);
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "2");
  });

  test("the outline panel shows the bookmarks and its entries jump", async () => {
    await page.click("#outline-toggle-btn");
    await page.waitForSelector(".outline-tree[data-state='ready']");
    const chapterOne = page.getByRole("button", { name: "Chapter one" });
    assert.equal(await chapterOne.evaluate((title) => getComputedStyle(title).fontWeight), "700");
    const section = page.getByRole("button", { name: "Section on page five" });
    assert.equal(await section.evaluate((title) => getComputedStyle(title).fontStyle), "italic");
    assert.equal(await page.getByRole("button", { name: "Hidden section" }).isVisible(), false);

    // The panel sits beside the pages: the first page's left edge is not under it.
    const panel = await page.locator("#outline-panel").boundingBox();
    const firstPage = await page.locator(".page-view").first().boundingBox();
    assert.ok(firstPage.x >= panel.x + panel.width, "the pages make room for the panel");

    const zoom = (await indicator(page)).zoom;
    await chapterOne.click();
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "4");
    // Page 3 is at display position 4 since page 20 moved to the second place.
    assert.ok(Math.abs((await placeOf(page, 4)).top + targetOffset(zoom)) <= 2);
    await section.click();
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "6");
    await page.getByRole("button", { name: "Chapter two" }).click();
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "15");
    await page.locator(".outline-entry", { hasText: "Folded chapter" }).locator(".outline-twisty").click();
    await page.getByRole("button", { name: "Hidden section" }).click();
    // Page 26 is at display position 25 after the deletion of page 12.
    await page.waitForFunction(() => document.getElementById("page-number-input").value === "25");
    assert.ok(Math.abs((await placeOf(page, 25)).top) <= 2);
    assert.deepEqual(errors, []);
  });
});
