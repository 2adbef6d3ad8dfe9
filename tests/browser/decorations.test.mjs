// The watermark, page-number and document information dialogs through the real editor and core:
// the preview on every page (following the zoom and a page's turn), the downloaded file as
// pdftotext, MuPDF and pdfinfo read it, and the toolbar at the harness's 1280-pixel width.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);
const PAGE_TEXTS = ["First page", "Second page", "Third page"];

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Accepts every alert of the page and records its message. */
function recordAlerts(page) {
  const alerts = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  return alerts;
}

/** Opens the three-page document and turns its second page a quarter turn with the Rotate button. */
async function openWithTurnedSecondPage(page, name) {
  const file = await writeTextPdf(path.join(session.files, name), PAGE_TEXTS);
  await chooseDocument(page, file, PAGE_TEXTS.length);
  await page.evaluate(() => window.scrollToPage(2));
  await page.click("#rotate-page-btn");
  await page.waitForFunction(() => window.pageRotations?.[2] === 90);
}

/** Fills the watermark dialog and applies it. */
async function applyWatermark(page, { text, fontSize, color, opacity }) {
  await page.click("#watermark-btn");
  await page.waitForSelector("#watermark-dialog[open]");
  await page.fill("#watermark-text", text);
  await page.fill("#watermark-font-size", String(fontSize));
  await page.fill("#watermark-color", color);
  await page.fill("#watermark-opacity", String(opacity));
  await page.click("#watermark-apply");
  await page.waitForSelector("#watermark-dialog", { state: "hidden" });
}

/** The preview of every page view: its text, font size, turn and centre against the view's. */
function previews(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".page-view")].map((view) => {
      const text = view.querySelector(".watermark-preview .watermark-preview-text");
      if (!text) return null;
      const shown = view.getBoundingClientRect();
      const box = text.getBoundingClientRect();
      return {
        text: text.textContent,
        fontSize: Number.parseFloat(getComputedStyle(text).fontSize),
        transform: text.style.transform,
        offsetX: (box.left + box.right) / 2 - (shown.left + shown.right) / 2,
        offsetY: (box.top + box.bottom) / 2 - (shown.top + shown.bottom) / 2,
      };
    }),
  );
}

/** Renders every page at 72 dots per inch (one pixel per point) and reads the pixels. */
async function renderPages(file, count) {
  const pattern = path.join(path.dirname(file), `${path.basename(file, ".pdf")}-%d.ppm`);
  await run("mutool", ["draw", "-q", "-r", "72", "-c", "rgb", "-F", "pnm", "-o", pattern, file]);
  const pages = [];
  for (let number = 1; number <= count; number += 1) {
    const bytes = await readFile(pattern.replace("%d", String(number)));
    // P6: "P6\n<width> <height>\n255\n" and then RGB bytes.
    const header = bytes.subarray(0, 32).toString("latin1").split(/\s+/);
    assert.equal(header[0], "P6");
    const [width, height] = [Number(header[1]), Number(header[2])];
    const start = bytes.length - width * height * 3;
    pages.push({ width, height, pixels: bytes.subarray(start) });
  }
  return pages;
}

/** How many red pixels lie in the square of half-size `reach` around (x, y). */
function redAround(rendered, x, y, reach) {
  let count = 0;
  for (let row = Math.round(y - reach); row <= Math.round(y + reach); row += 1) {
    for (let column = Math.round(x - reach); column <= Math.round(x + reach); column += 1) {
      if (row < 0 || column < 0 || row >= rendered.height || column >= rendered.width) continue;
      const at = 3 * (row * rendered.width + column);
      const [r, g, b] = rendered.pixels.subarray(at, at + 3);
      if (r > 180 && g < 90 && b < 90) count += 1;
    }
  }
  return count;
}

test("a watermark and page numbers on a document with a turned page, previewed and downloaded", async () => {
  const { page, errors } = await openEditor(session);
  const alerts = recordAlerts(page);
  try {
    await openWithTurnedSecondPage(page, "decorated.pdf");
    await applyWatermark(page, { text: "CONFIDENTIAL", fontSize: 60, color: "#ff0000", opacity: 100 });
    assert.equal(
      await page.evaluate(() => document.getElementById("watermark-btn").classList.contains("active")),
      true,
    );

    // Centred on every page, 60 points = 80 pixels at zoom 1, turned with the page it is shown on.
    const atZoom1 = await previews(page);
    assert.equal(atZoom1.length, 3);
    for (const [index, preview] of atZoom1.entries()) {
      assert.ok(preview, `page ${index + 1} has no preview`);
      assert.equal(preview.text, "CONFIDENTIAL");
      assert.ok(Math.abs(preview.fontSize - 80) < 0.01, `${preview.fontSize}`);
      assert.equal(preview.transform, index === 1 ? "rotate(45deg)" : "rotate(-45deg)");
      assert.ok(Math.abs(preview.offsetX) < 1 && Math.abs(preview.offsetY) < 1, JSON.stringify(preview));
    }
    await page.click("#zoom-in-btn");
    await page.waitForFunction(() => window.currentZoom !== 1);
    const zoom = await page.evaluate(() => window.currentZoom);
    for (const preview of await previews(page)) {
      assert.ok(Math.abs(preview.fontSize - 80 * zoom) < 0.01, `${preview.fontSize} at zoom ${zoom}`);
    }

    await page.click("#page-numbers-btn");
    await page.waitForSelector("#page-numbers-dialog[open]");
    assert.equal(await page.inputValue("#page-number-format"), "{n}");
    assert.equal(await page.inputValue("#page-number-position"), "bottom-center");
    assert.equal(await page.inputValue("#page-number-font-size"), "12");
    await page.selectOption("#page-number-format", "Page {n} of {total}");
    await page.click("#page-numbers-apply");
    await page.waitForSelector("#page-numbers-dialog", { state: "hidden" });
    assert.deepEqual(alerts, ["Page numbers will be added when you save the PDF."]);

    const { file, written } = await downloadChecked(session, page, "decorated output.pdf");
    assert.equal(written.pages, 3);
    for (const [index, text] of written.texts.entries()) {
      assert.ok(text.includes(PAGE_TEXTS[index]), text);
      assert.ok(text.includes(`Page ${index + 1} of 3`), text);
    }
    // pdftotext takes text at 45° apart letter by letter; MuPDF reads the diagonal line whole.
    const { stdout: diagonal } = await run("mutool", ["draw", "-q", "-F", "txt", file]);
    assert.equal(diagonal.split("CONFIDENTIAL").length - 1, 3, diagonal);

    // The red text crosses each page's centre along its diagonal: rising on the upright pages,
    // falling on the page shown a quarter turn clockwise (the watermark turns with the page).
    const rendered = await renderPages(file, 3);
    for (const [index, shown] of rendered.entries()) {
      const turned = index === 1;
      assert.deepEqual([shown.width, shown.height], turned ? [792, 612] : [612, 792]);
      const [cx, cy] = [shown.width / 2, shown.height / 2];
      const along = turned ? [1, 1] : [1, -1];
      const across = [along[1], -along[0]];
      const step = 110 / Math.SQRT2;
      assert.ok(redAround(shown, cx, cy, 30) > 40, `page ${index + 1}: nothing red at the centre`);
      for (const sign of [1, -1]) {
        const onText = redAround(shown, cx + sign * step * along[0], cy + sign * step * along[1], 20);
        const offText = redAround(shown, cx + sign * step * across[0], cy + sign * step * across[1], 20);
        assert.ok(onText > 20, `page ${index + 1}: ${onText} red pixels along the text`);
        assert.equal(offText, 0, `page ${index + 1}: red pixels across the text`);
      }
      assert.equal(redAround(shown, 40, 40, 30) + redAround(shown, shown.width - 40, shown.height - 40, 30), 0);
    }
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("a Cyrillic watermark is written as typed, and Remove takes it off the pages and the output", async () => {
  const { page, errors } = await openEditor(session);
  recordAlerts(page);
  try {
    await openWithTurnedSecondPage(page, "cyrillic.pdf");
    await applyWatermark(page, { text: "Черновик", fontSize: 48, color: "#0000ff", opacity: 40 });
    const { file } = await downloadChecked(session, page, "cyrillic output.pdf");
    const { stdout } = await run("mutool", ["draw", "-q", "-F", "txt", file]);
    assert.equal(stdout.split("Черновик").length - 1, 3, stdout);

    // The dialog shows the applied values again; Remove clears the text, the preview and the button.
    await page.click("#watermark-btn");
    await page.waitForSelector("#watermark-dialog[open]");
    assert.equal(await page.inputValue("#watermark-text"), "Черновик");
    assert.equal(await page.inputValue("#watermark-opacity"), "40");
    assert.equal(await page.inputValue("#watermark-color"), "#0000ff");
    await page.click("#watermark-remove");
    await page.waitForSelector("#watermark-dialog", { state: "hidden" });
    assert.equal(await page.locator(".watermark-preview").count(), 0);
    assert.equal(
      await page.evaluate(() => document.getElementById("watermark-btn").classList.contains("active")),
      false,
    );
    const { file: plain, written } = await downloadChecked(session, page, "plain output.pdf");
    const { stdout: plainText } = await run("mutool", ["draw", "-q", "-F", "txt", plain]);
    assert.ok(!plainText.includes("Черновик"), plainText);
    assert.deepEqual(written.texts, PAGE_TEXTS);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("document information set in the dialog is what pdfinfo reads from the download", async () => {
  const { page, errors } = await openEditor(session);
  const alerts = recordAlerts(page);
  try {
    const file = await writeTextPdf(path.join(session.files, "information.pdf"), ["Only page"]);
    await chooseDocument(page, file, 1);
    await page.click("#document-info-btn");
    await page.waitForSelector("#document-info-dialog[open]");
    await page.fill("#document-info-title", "Quarterly Report");
    await page.fill("#document-info-author", "Zoë Müller");
    await page.fill("#document-info-subject", "Finances");
    await page.fill("#document-info-keywords", " tax, budget ,, 2024 ");
    await page.click("#document-info-save");
    await page.waitForSelector("#document-info-dialog", { state: "hidden" });
    assert.deepEqual(alerts, ["Metadata updated successfully."]);
    assert.deepEqual(await page.evaluate(() => window.storedMetadata), {
      title: "Quarterly Report",
      author: "Zoë Müller",
      subject: "Finances",
      keywords: ["tax", "budget", "2024"],
    });

    const { file: output } = await downloadChecked(session, page, "information output.pdf");
    const { stdout } = await run("pdfinfo", [output]);
    const field = (name) => stdout.match(new RegExp(`^${name}:\\s+(.*)$`, "m"))?.[1];
    assert.equal(field("Title"), "Quarterly Report");
    assert.equal(field("Author"), "Zoë Müller");
    assert.equal(field("Subject"), "Finances");
    assert.equal(field("Keywords"), "tax budget 2024");

    // Opened again, the dialog shows what was stored.
    await page.click("#document-info-btn");
    await page.waitForSelector("#document-info-dialog[open]");
    assert.equal(await page.inputValue("#document-info-keywords"), "tax, budget, 2024");
    assert.equal(await page.inputValue("#document-info-author"), "Zoë Müller");
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("at 1280 pixels no toolbar group wraps inside itself", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const file = await writeTextPdf(path.join(session.files, "toolbar.pdf"), ["Only page"]);
    await chooseDocument(page, file, 1);
    assert.equal(await page.evaluate(() => window.innerWidth), 1280);
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll("#toolbar .toolbar-group")].map((group) => ({
        name: group.getAttribute("aria-label") ?? group.id ?? group.className,
        tops: [...new Set([...group.children].filter((child) => child.offsetParent).map((child) => child.offsetTop))],
      })),
    );
    for (const { name, tops } of rows) assert.equal(tops.length, 1, `the ${name} group wraps: ${tops}`);
    for (const id of ["watermark-btn", "page-numbers-btn", "document-info-btn"]) {
      assert.ok(await page.isEnabled(`#${id}`), id);
    }
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
