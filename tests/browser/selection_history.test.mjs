// Selection, the clipboard, the context menu and undo/redo in a browser, on text boxes (every kind
// shares them): a real `corvex serve` and Debian's Chromium driven by Playwright.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** A fresh editor on a two-page document, with two text boxes on page 1 typed and left. */
async function editorWithTwoBoxes(name) {
  const opened = await openEditor(session);
  const file = await writeTextPdf(path.join(session.files, name), ["Page one", "Page two"]);
  await chooseDocument(opened.page, file, 2);
  const { page } = opened;
  for (const text of ["First", "Second"]) {
    await page.click("#text-mode");
    await page.keyboard.type(text);
    await page.keyboard.press("Escape");
  }
  // The second box was placed over the first: move it down by its record, as a user's drag would.
  await page.evaluate(() => {
    const second = window.annotations[1][1];
    second.y += 200;
    window.rerenderAnnotations();
  });
  return opened;
}

/** @param {import("playwright-core").Page} page */
const boxes = (page, pageNumber = 1) =>
  page.evaluate((n) => (window.annotations[n] ?? []).map(({ id, x, y, text }) => ({ id, x, y, text })), pageNumber);

/** Drags with the mouse in small steps. */
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 6; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / 6, from.y + ((to.y - from.y) * step) / 6);
  }
  await page.mouse.up();
}

/** @param {import("playwright-core").Locator} locator */
async function centreOf(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe("selection and history", () => {
  test("Shift-click selects two boxes and dragging one moves both; undo puts both back, redo again", async () => {
    const { page, errors } = await editorWithTwoBoxes("group.pdf");
    try {
      const before = await boxes(page);
      const [first, second] = [page.locator(".text-box").nth(0), page.locator(".text-box").nth(1)];
      await first.click();
      await second.click({ modifiers: ["Shift"] });
      assert.equal(await page.locator(".text-box.multi-selected").count(), 2);
      const from = await centreOf(first);
      await drag(page, from, { x: from.x + 60, y: from.y + 30 });
      const moved = await boxes(page);
      for (const index of [0, 1]) {
        assert.ok(Math.abs(moved[index].x - before[index].x - 60) < 1.5, `box ${index} x: ${JSON.stringify(moved)}`);
        assert.ok(Math.abs(moved[index].y - before[index].y - 30) < 1.5, `box ${index} y`);
      }
      await page.click("#undo-btn");
      await page.waitForFunction(() => !window.isUndoRedoInProgress);
      assert.deepEqual(await boxes(page), before);
      await page.keyboard.press("Control+y");
      await page.waitForFunction(() => !window.isUndoRedoInProgress);
      assert.deepEqual(await boxes(page), moved);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("copy and paste: 20 units down on the same page, the same place on another page, new ids", async () => {
    const { page, errors } = await editorWithTwoBoxes("paste.pdf");
    try {
      const [original] = await boxes(page);
      await page.locator(".text-box").first().click();
      await page.keyboard.press("Control+c");
      await page.keyboard.press("Control+v");
      const pasted = (await boxes(page)).at(-1);
      assert.match(pasted.id, /^annotation-\d+$/);
      assert.deepEqual([pasted.x, pasted.y, pasted.text], [original.x + 20, original.y + 20, original.text]);

      // The context menu pastes onto the page that was right-clicked.
      const secondPage = page.locator(".page-view").nth(1);
      await secondPage.scrollIntoViewIfNeeded();
      // A scroll closes the context menu: the right-click waits until the view has stopped moving.
      await page.waitForFunction(
        () =>
          new Promise((resolve) => {
            const viewport = document.getElementById("editor-viewport");
            const top = viewport.scrollTop;
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(viewport.scrollTop === top)));
          }),
      );
      const target = await secondPage.boundingBox();
      await page.mouse.click(target.x + 300, target.y + 500, { button: "right" });
      await page.click(".context-menu-item:text('Paste')");
      const [onTwo] = await boxes(page, 2);
      assert.deepEqual([onTwo.x, onTwo.y, onTwo.text], [original.x, original.y, original.text]);
      assert.equal(await secondPage.locator(".text-box").count(), 1);
      assert.notEqual(onTwo.id, pasted.id);

      // Ctrl+D duplicates on the same page and leaves the clipboard alone.
      await page.keyboard.press("Control+d");
      const duplicates = await boxes(page, 2);
      assert.equal(duplicates.length, 2);
      assert.deepEqual([duplicates[1].x, duplicates[1].y], [original.x + 20, original.y + 20]);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("the context menu offers Paste only with something copied; Delete deletes and undo restores", async () => {
    const { page, errors } = await editorWithTwoBoxes("menu.pdf");
    try {
      const pageBox = await page.locator(".page-view").first().boundingBox();
      await page.mouse.click(pageBox.x + 400, pageBox.y + 700, { button: "right" });
      assert.equal(await page.locator(".context-menu-item:text('Paste')").isDisabled(), true);
      assert.equal(await page.locator(".context-menu-item:text('Copy')").isDisabled(), true);
      await page.keyboard.press("Escape");
      assert.equal(await page.locator(".context-menu").count(), 0);

      const box = page.locator(".text-box").first();
      const at = await centreOf(box);
      await page.mouse.click(at.x, at.y, { button: "right" });
      await page.click(".context-menu-item:text('Delete')");
      assert.deepEqual(
        (await boxes(page)).map((record) => record.text),
        ["Second"],
      );
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => window.annotations[1].length === 2);
      assert.deepEqual(
        (await boxes(page)).map((record) => record.text),
        ["First", "Second"],
      );
      // The text box's view is rebuilt and its record knows it again.
      assert.equal(await page.evaluate(() => window.annotations[1][0].textarea?.isConnected), true);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("undoing every change leaves nothing unsaved; arrows nudge by 1 and Shift+arrows by 10 units", async () => {
    const { page, errors } = await editorWithTwoBoxes("nudge.pdf");
    try {
      await page.locator(".text-box").first().click();
      const [start] = await boxes(page);
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Shift+ArrowDown");
      const [nudged] = await boxes(page);
      assert.deepEqual([nudged.x - start.x, nudged.y - start.y], [1, 10]);
      while (await page.evaluate(() => !document.getElementById("undo-btn").disabled)) {
        await page.click("#undo-btn");
        await page.waitForFunction(() => !window.isUndoRedoInProgress);
      }
      assert.deepEqual(await boxes(page), []);
      assert.equal(await page.evaluate(() => window.hasUnsavedChanges), false);
      assert.equal(await page.evaluate(() => document.getElementById("redo-btn").disabled), false);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("restoring a snapshot brings a deleted page back at its place with its elements", async () => {
    const opened = await openEditor(session);
    const { page, errors } = opened;
    try {
      const file = await writeTextPdf(path.join(session.files, "pages.pdf"), ["One", "Two", "Three"]);
      await chooseDocument(page, file, 3);
      await page.locator(".page-view").nth(1).scrollIntoViewIfNeeded();
      await page.click("#text-mode");
      await page.keyboard.type("On two");
      await page.keyboard.press("Escape");
      const pageOfBox = await page.evaluate(() =>
        Number(document.querySelector(".text-box").closest(".page-view").dataset.originalPage),
      );
      // A page deletion as the page tools make it: the view goes, the page's records with it.
      const order = await page.evaluate((deleted) => {
        const snapshot = window.getCurrentState();
        document.querySelector(`.page-view[data-original-page="${deleted}"]`).remove();
        window.annotations[deleted] = [];
        window.__snapshot = snapshot;
        return [...document.querySelectorAll(".page-view")].map((view) => view.dataset.originalPage);
      }, pageOfBox);
      assert.equal(order.length, 2);
      await page.evaluate(() => window.restoreState(window.__snapshot));
      // The page is back at once; its text layer follows in the background.
      await page.waitForFunction(
        (restoredPage) =>
          document.querySelector(`.page-view[data-original-page="${restoredPage}"] > .textLayer`)?.dataset.ready ===
          "true",
        pageOfBox,
      );
      const restored = await page.evaluate(() =>
        [...document.querySelectorAll(".page-view")].map((view) => [
          view.dataset.originalPage,
          view.dataset.pageNum,
          view.querySelectorAll(".text-box").length,
          view.querySelector(".textLayer")?.dataset.ready ?? "",
        ]),
      );
      assert.deepEqual(
        restored.map(([original, position]) => [original, position]),
        [
          ["1", "1"],
          ["2", "2"],
          ["3", "3"],
        ],
      );
      assert.equal(restored[pageOfBox - 1][2], 1, "the page's text box is back on it");
      assert.equal(restored[pageOfBox - 1][3], "true", "its text layer is built");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
