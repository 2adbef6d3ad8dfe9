// Keyboard shortcuts and toolbar habits in a browser against the real editor and core: Ctrl+S
// downloads, Ctrl+P prints, Ctrl+O opens the file chooser, the page title follows the document, the
// theme button names what it switches to, a hidden toolbar says how to bring it back, and a long
// file name is cut short instead of wrapping the toolbar.
import assert from "node:assert/strict";
import { copyFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;
let source;

before(async () => {
  session = await startBrowserSession();
  source = await writeTextPdf(path.join(session.files, "invoice.pdf"), ["Invoice 17", "Terms"]);
});
after(async () => {
  await session?.close();
});

/** Places a text box with the Text tool; its text is selected for typing. */
async function addTextBox(page) {
  await page.click("#text-mode");
  await page.waitForFunction(() => window.hasUnsavedChanges === true);
}

describe("with a document open", () => {
  let page;
  let errors;
  before(async () => {
    ({ page, errors } = await openEditor(session));
    await chooseDocument(page, source, 2);
  });
  after(() => page?.close());

  test("the page title names the document and marks unsaved changes", async () => {
    assert.equal(await page.title(), "invoice.pdf — CorvexPDF");
    await addTextBox(page);
    assert.equal(await page.title(), "*invoice.pdf — CorvexPDF");
  });

  test("Ctrl+S while typing in a text box downloads the document with the typed text and clears the mark", async () => {
    await page.keyboard.type("Paid in full");
    assert.equal(await page.evaluate(() => document.activeElement?.matches(".text-box-field") ?? false), true);
    const downloading = page.waitForEvent("download", { timeout: 60_000 });
    await page.keyboard.press("Control+s");
    const download = await downloading;
    assert.equal(download.suggestedFilename(), "invoice.pdf");
    const file = path.join(session.files, "saved by shortcut.pdf");
    await download.saveAs(file);
    const written = await inspectPdf(file);
    assert.ok(written.checked, written.checkOutput);
    assert.match(written.texts[0], /Paid in full/);
    assert.equal(written.texts[1], "Terms");
    await page.waitForFunction(() => window.hasUnsavedChanges === false);
    assert.equal(await page.title(), "invoice.pdf — CorvexPDF");
  });

  test("Ctrl+P starts the editor's print flow, not the browser's print of the page", async () => {
    await page.evaluate(() => {
      window.__busyShown = false;
      const overlay = document.getElementById("busy-overlay");
      new MutationObserver(() => (window.__busyShown ||= !overlay.hidden)).observe(overlay, { attributes: true });
    });
    await page.keyboard.press("Control+p");
    await page.waitForFunction(() => window.__busyShown === true, null, { timeout: 30_000 });
    await page.waitForFunction(() => document.getElementById("busy-overlay").hidden, null, { timeout: 60_000 });
  });

  test("Ctrl+O opens the file chooser, and the chosen file replaces the document", async () => {
    const other = await writeTextPdf(path.join(session.files, "receipt.pdf"), ["Receipt"]);
    const choosing = page.waitForEvent("filechooser", { timeout: 10_000 });
    await page.keyboard.press("Control+o");
    const chooser = await choosing;
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles(other);
    await page.waitForFunction(
      () => document.getElementById("document-summary").textContent === "receipt.pdf — 1 page",
      null,
      { timeout: 60_000 },
    );
    assert.equal(await page.title(), "receipt.pdf — CorvexPDF");
  });

  test("the page raised no errors", () => {
    assert.deepEqual(errors, []);
  });
});

describe("toolbar", () => {
  test("the theme button names the theme it switches to", async () => {
    const { page } = await openEditor(session);
    try {
      const button = page.locator("#theme-toggle");
      const seen = [];
      for (let i = 0; i < 3; i += 1) {
        seen.push({
          theme: await page.evaluate(() => document.documentElement.dataset.theme),
          text: (await button.textContent()).trim(),
          title: await button.getAttribute("title"),
        });
        await button.click();
      }
      assert.deepEqual(seen, [
        { theme: "light", text: "Dark", title: "Switch to Dark Mode" },
        { theme: "dark", text: "Light", title: "Switch to Light Mode" },
        { theme: "light", text: "Dark", title: "Switch to Dark Mode" },
      ]);
    } finally {
      await page.close();
    }
  });

  test("T hides the toolbar and shows a hint that fades; a click on the hint brings the toolbar back", async () => {
    const { page } = await openEditor(session);
    try {
      const hint = page.locator("#toolbar-hint");
      await page.keyboard.press("t");
      assert.equal(await page.locator("#toolbar").isVisible(), false);
      await hint.waitFor({ state: "visible" });
      assert.equal((await hint.textContent()).trim(), "Press T to show the toolbar");
      await page.screenshot({ path: path.join(session.files, "..", "corvex-toolbar-hint.png") }).catch(() => {});
      await hint.click();
      assert.equal(await page.locator("#toolbar").isVisible(), true);
      assert.equal(await hint.isVisible(), false);

      // Left alone, the hint goes by itself and the toolbar stays hidden.
      await page.keyboard.press("t");
      await hint.waitFor({ state: "visible" });
      await hint.waitFor({ state: "hidden", timeout: 10_000 });
      assert.equal(await page.locator("#toolbar").isVisible(), false);
      await page.keyboard.press("t");
      assert.equal(await page.locator("#toolbar").isVisible(), true);
    } finally {
      await page.close();
    }
  });

  for (const width of [800, 1400]) {
    test(`a 120-character file name is cut short with an ellipsis at ${width} px, without growing the toolbar`, async () => {
      const { page } = await openEditor(session);
      try {
        await page.setViewportSize({ width, height: 900 });
        await chooseDocument(page, source, 2);
        const shortHeight = (await page.locator("#toolbar").boundingBox()).height;

        const longName = `${"Quarterly statement of accounts for the northern region ".repeat(3).slice(0, 116)}.pdf`;
        assert.equal(longName.length, 120);
        const longFile = path.join(session.files, longName);
        await copyFile(source, longFile);
        await chooseDocument(page, longFile, 2);
        const summary = page.locator("#document-summary");
        await page.waitForFunction(
          (name) => document.getElementById("document-summary").textContent.startsWith(name),
          longName,
        );
        const box = await summary.evaluate((element) => ({
          cut: element.scrollWidth > element.clientWidth,
          overflow: getComputedStyle(element).textOverflow,
          title: element.title,
        }));
        assert.deepEqual(box, { cut: true, overflow: "ellipsis", title: `${longName} — 2 pages` });
        assert.equal((await page.locator("#toolbar").boundingBox()).height, shortHeight);
        await page
          .screenshot({ path: path.join(session.files, "..", `corvex-long-name-${width}.png`) })
          .catch(() => {});
      } finally {
        await page.close();
      }
    });
  }
});
