// The conversion commands and the Inspect & Codes dialog end to end (harness.mjs: a real `corvex
// serve` and Debian's Chromium driven by Playwright): Export to Word read back with python-docx,
// Extract Tables with its preview and CSV download, Extract Images into a ZIP, PDF to JPG of a
// page, a QR code and a CODE128 barcode placed on page 1 and read back from the downloaded PDF
// with `mutool draw` and `zbarimg`, Scan Codes finding the QR code on the page raster, and the OCR
// block review.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";
import { after, before, test } from "node:test";

import { writePdf } from "../fixtures/image_pdfs.mjs";
import { pdfFromObjects, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, recordBusyOverlay, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);
/** Debian's interpreter, which has python3-docx (a python3 first on PATH may not). */
const PYTHON = "/usr/bin/python3";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/**
 * An editor page whose prompts are answered from a queue (null: cancelled) and whose alerts are kept.
 * @returns {Promise<{page: import("playwright-core").Page, errors: string[], alerts: string[], answers: (string | null)[]}>}
 */
async function editor() {
  const { page, errors } = await openEditor(session);
  const alerts = [];
  const answers = [];
  page.on("dialog", async (dialog) => {
    if (dialog.type() === "prompt") {
      const answer = answers.shift();
      if (answer === null || answer === undefined) await dialog.dismiss();
      else await dialog.accept(answer);
      return;
    }
    alerts.push(dialog.message());
    await dialog.accept();
  });
  await recordBusyOverlay(page);
  return { page, errors, alerts, answers };
}

/** Every title and message the busy overlay showed, in order, since the last call. */
const busyShown = (page) => page.evaluate(() => window.__busyShown.splice(0));

/**
 * Runs an entry of the Convert menu and keeps what it downloads.
 * @returns {Promise<{file: string, name: string}>}
 */
async function convertAndDownload(page, entryId, { start } = {}) {
  const downloading = page.waitForEvent("download", { timeout: 120_000 });
  await page.click("#convert-menu-btn");
  await page.click(`#${entryId}`);
  if (start) await start();
  const started = await downloading;
  const name = started.suggestedFilename();
  const file = path.join(session.files, `${Date.now()}-${name}`);
  await started.saveAs(file);
  return { file, name };
}

/** The text of the success toast with this title, once it shows. */
async function toastText(page, title) {
  const toast = page.locator(".toast.toast-success", { has: page.locator(".toast-title", { hasText: title }) });
  await toast.first().waitFor({ state: "visible", timeout: 30_000 });
  return toast.first().locator(".toast-message").textContent();
}

/** Paragraph texts and page breaks of a Word file, as python-docx reads them. */
async function readDocx(file) {
  const script = [
    "import docx, json, sys",
    "d = docx.Document(sys.argv[1])",
    "breaks = sum(len(p._p.xpath('.//w:br[@w:type=\"page\"]')) for p in d.paragraphs)",
    "print(json.dumps({'paragraphs': [p.text for p in d.paragraphs if p.text.strip()], 'pageBreaks': breaks}))",
  ].join("\n");
  const { stdout } = await run(PYTHON, ["-c", script, file]);
  return JSON.parse(stdout);
}

/** Width and height of a PNG (its IHDR) or a JPEG (its first start-of-frame marker). */
function imageSize(bytes) {
  if (bytes.readUInt32BE(0) === 0x89504e47) return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  assert.equal(bytes.readUInt16BE(0), 0xffd8, "a JPEG file");
  let offset = 2;
  while (offset < bytes.length) {
    const marker = bytes.readUInt16BE(offset);
    const length = bytes.readUInt16BE(offset + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) {
      return { height: bytes.readUInt16BE(offset + 5), width: bytes.readUInt16BE(offset + 7) };
    }
    offset += 2 + length;
  }
  throw new Error("no frame header in the JPEG");
}

/** The codes zbarimg reads on page 1 of a PDF rendered by MuPDF at 150 dpi. */
async function codesOnPage(file) {
  const png = `${file}.png`;
  await run("mutool", ["draw", "-q", "-r", "150", "-o", png, file, "1"]);
  const { stdout } = await run("zbarimg", ["-q", png]).catch((error) => ({ stdout: error.stdout ?? "" }));
  return stdout.trim().split("\n").filter(Boolean);
}

/**
 * A ruled table as office suites write it: thin filled rectangles as rules above the header, under
 * it and under the last row; a number column first, so the rows under the header read as data.
 */
function ruledTablePdf() {
  const rows = [
    [700, ["No", "Item", "Qty"]],
    [680, ["1", "Apples", "3"]],
    [662, ["2", "Pears", "12"]],
    [644, ["3", "Plums", "7"]],
  ];
  const columns = [72, 150, 320];
  const text = rows
    .flatMap(([y, cells]) => cells.map((cell, index) => `BT /F1 11 Tf ${columns[index]} ${y} Td (${cell}) Tj ET`))
    .join("\n");
  const rules = [715, 694, 638].map((y) => `72 ${y} 330 0.75 re f`).join("\n");
  const content = `${rules}\n${text}`;
  return pdfFromObjects([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
    `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`,
  ]);
}

/** RGB samples of a width × height image: red rising left to right, blue top to bottom. */
function gradientSamples(width, height) {
  const samples = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) samples.set([(255 * x) / width, 90, (255 * y) / height], 3 * (y * width + x));
  }
  return samples;
}

/** One page drawing a 48 × 32 image twice (a reused logo) and a 20 × 40 grey image once. */
function picturesPdf() {
  const grey = Buffer.alloc(20 * 40, 0);
  for (let index = 0; index < grey.length; index += 1) grey[index] = (index * 7) % 256;
  const content = Buffer.from(
    "q 96 0 0 64 72 650 cm /Logo Do Q\nq 96 0 0 64 300 650 cm /Logo Do Q\nq 40 0 0 80 72 400 cm /Grey Do Q",
    "latin1",
  );
  return writePdf([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Logo 5 0 R /Grey 6 0 R >> >> /Contents 4 0 R >>",
    { dict: "", data: content },
    {
      dict: "/Type /XObject /Subtype /Image /Width 48 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
      data: deflateSync(gradientSamples(48, 32)),
    },
    {
      dict: "/Type /XObject /Subtype /Image /Width 20 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
      data: deflateSync(grey),
    },
  ]);
}

/** Waits until a condition on this side holds (at most ten seconds). */
async function until(condition) {
  for (let waited = 0; !condition() && waited < 10_000; waited += 50) await new Promise((done) => setTimeout(done, 50));
}

/** Opens Inspect & Codes, presses an action and waits until its status leaves "Working…". */
async function inspectAction(page, label) {
  if (!(await page.locator("#inspect-dialog").isVisible())) await page.click("#document-tools-mode");
  const dialog = page.locator("#inspect-dialog");
  await dialog.getByRole("button", { name: label, exact: true }).click();
  await page.waitForFunction(() => {
    const status = document.querySelector("#inspect-dialog .inspect-status");
    return status && status.textContent !== "Working…" && !document.querySelector("#inspect-dialog button:disabled");
  });
  const status = dialog.locator(".inspect-status");
  const result = dialog.locator(".inspect-result");
  return {
    status: await status.textContent(),
    kind: await status.getAttribute("class"),
    result: (await result.isVisible()) ? JSON.parse(await result.textContent()) : null,
  };
}

test("the Convert menu opens from the keyboard and lists the four commands", async () => {
  const source = await writeTextPdf(path.join(session.files, "menu.pdf"), ["Menu page"]);
  const { page, errors } = await editor();
  assert.equal(await page.locator("#convert-menu-btn").isDisabled(), true, "no document: no conversions");
  await chooseDocument(page, source, 1);
  await page.focus("#convert-menu-btn");
  await page.keyboard.press("ArrowDown");
  const entries = await page.$$eval("#convert-menu .convert-menu-item", (items) =>
    items.map((item) => [item.id, item.textContent.trim()]),
  );
  assert.deepEqual(entries, [
    ["docx-export-btn", "Export to Word (.docx)"],
    ["table-extract-mode", "Extract Tables"],
    ["extract-images-mode", "Extract Images"],
    ["jpg-export-btn", "PDF to JPG"],
  ]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "docx-export-btn");
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => document.activeElement.id), "jpg-export-btn");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "docx-export-btn", "the keys wrap around");
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#convert-menu").isHidden(), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "convert-menu-btn");
  assert.deepEqual(errors, []);
  await page.close();
});

test("Export to Word saves a Word file that holds both pages' text, a page break between them", async () => {
  const source = await writeTextPdf(path.join(session.files, "Quarterly Report.pdf"), [
    "Revenue grew in spring",
    "Costs fell in autumn",
  ]);
  const { page, errors, alerts } = await editor();
  await chooseDocument(page, source, 2);
  await busyShown(page); // the loading overlay of the document itself
  const { file, name } = await convertAndDownload(page, "docx-export-btn");
  assert.equal(name, "Quarterly Report.docx");
  assert.equal(await toastText(page, "Export Word"), "Saved Quarterly Report.docx");
  const read = await readDocx(file);
  assert.deepEqual(read.paragraphs, ["Revenue grew in spring", "Costs fell in autumn"]);
  assert.equal(read.pageBreaks, 1);
  assert.deepEqual(await busyShown(page), [
    "Converting to Word / Preparing your document...",
    "Converting to Word / Converting pages to Word. Large PDFs can take a minute...",
  ]);
  assert.equal(await page.locator("#busy-overlay").isHidden(), true);
  // The entry tells the outcome, then returns to its caption.
  await page.waitForFunction(() => document.getElementById("docx-export-btn").textContent.trim() === "Done!");
  await page.waitForFunction(
    () => document.getElementById("docx-export-btn").textContent.trim() === "Export to Word (.docx)",
  );
  assert.deepEqual([errors, alerts], [[], []]);
  await page.close();
});

test("Extract Tables finds the ruled table, previews it and downloads it as CSV", async () => {
  const source = path.join(session.files, "inventory.pdf");
  await writeFile(source, ruledTablePdf());
  const { page, errors, alerts } = await editor();
  await chooseDocument(page, source, 1);
  await page.click("#convert-menu-btn");
  await page.click("#table-extract-mode");
  const dialog = page.getByRole("dialog", { name: "Extract Tables" });
  await page.waitForFunction(() => document.querySelector(".table-extract-count")?.textContent !== "");
  assert.equal(await dialog.locator(".table-extract-count").textContent(), "1 table found");
  assert.equal(await dialog.locator(".csv-preview-title").textContent(), "Table 1");
  const headers = await dialog
    .locator(".csv-preview-table thead tr")
    .evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  const data = await dialog
    .locator(".csv-preview-table tbody tr")
    .evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  assert.deepEqual(headers, [["No", "Item", "Qty"]]);
  assert.deepEqual(data, [
    ["1", "Apples", "3"],
    ["2", "Pears", "12"],
    ["3", "Plums", "7"],
  ]);
  const downloading = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "Download CSV" }).click();
  const started = await downloading;
  assert.equal(started.suggestedFilename(), "extracted_tables.csv");
  const file = path.join(session.files, "tables.csv");
  await started.saveAs(file);
  assert.equal(
    await readFile(file, "utf8"),
    'Table 1\n"No","Item","Qty"\n"1","Apples","3"\n"2","Pears","12"\n"3","Plums","7"\n\n',
  );
  await dialog.getByText("Close", { exact: true }).click();
  assert.equal(await dialog.isHidden(), true);
  assert.deepEqual([errors, alerts], [[], []]);
  await page.close();
});

test("Extract Tables on prose finds none and keeps the download disabled", async () => {
  const source = await writeTextPdf(path.join(session.files, "prose.pdf"), ["Just a sentence of prose."]);
  const { page, errors } = await editor();
  await chooseDocument(page, source, 1);
  await page.click("#convert-menu-btn");
  await page.click("#table-extract-mode");
  const dialog = page.getByRole("dialog", { name: "Extract Tables" });
  await page.waitForFunction(() => document.querySelector(".table-extract-count")?.textContent !== "");
  assert.equal(await dialog.locator(".table-extract-count").textContent(), "0 tables found");
  assert.equal(await dialog.getByRole("button", { name: "Download CSV" }).isDisabled(), true);
  assert.equal(await dialog.locator(".csv-preview-notice h3").textContent(), "No Tables Found");
  await page.mouse.click(5, 5);
  assert.equal(await dialog.isHidden(), true, "a click on the backdrop closes the dialog");
  assert.deepEqual(errors, []);
  await page.close();
});

test("Extract Images saves the page's images once each in a ZIP archive", async () => {
  const source = path.join(session.files, "pictures.pdf");
  await writeFile(source, picturesPdf());
  const { page, errors, alerts } = await editor();
  await chooseDocument(page, source, 1);
  await busyShown(page); // the loading overlay of the document itself
  const { file, name } = await convertAndDownload(page, "extract-images-mode", {
    start: async () => {
      const dialog = page.getByRole("dialog", { name: "Extract images" });
      assert.equal(await dialog.locator("#image-extract-pages").inputValue(), "all");
      assert.equal(await dialog.locator(".convert-field-note").textContent(), "This document has 1 page.");
      assert.equal(
        await dialog.locator(".convert-note").textContent(),
        "Normal and inline images are included; reused images are exported once.",
      );
      await dialog.getByRole("button", { name: "Extract" }).click();
    },
  });
  assert.equal(name, "pictures_images.zip");
  const { stdout } = await run("unzip", ["-Z1", file]);
  const entries = stdout.trim().split("\n");
  assert.deepEqual(entries, ["pictures_image_p1_1.png", "pictures_image_p1_2.png"]);
  const sizes = [];
  for (const entry of entries) {
    const { stdout: bytes } = await run("unzip", ["-p", file, entry], { encoding: "buffer" });
    sizes.push(imageSize(bytes));
  }
  assert.deepEqual(sizes, [
    { width: 48, height: 32 },
    { width: 20, height: 40 },
  ]);
  await until(() => alerts.length > 0);
  assert.deepEqual(alerts, ["Exported 2 of 3 image occurrence(s).\n1 duplicate(s) omitted."]);
  assert.deepEqual(await busyShown(page), ["Extracting / Finding images in PDF..."]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("PDF to JPG saves the one page as a JPEG at 150 dots per inch", async () => {
  const source = await writeTextPdf(path.join(session.files, "Letter.PDF"), ["A single page"], {
    width: 500,
    height: 300,
  });
  const { page, errors, alerts } = await editor();
  await chooseDocument(page, source, 1);
  await busyShown(page); // the loading overlay of the document itself
  const { file, name } = await convertAndDownload(page, "jpg-export-btn");
  assert.equal(name, "Letter_p1.jpg");
  assert.deepEqual(imageSize(await readFile(file)), { width: Math.ceil((500 * 150) / 72), height: 625 });
  assert.equal(await toastText(page, "PDF to JPG"), "Saved 1 JPG image.");
  assert.deepEqual(await busyShown(page), ["Converting to JPG / Preparing pages..."]);
  assert.equal(await page.locator("#busy-overlay").isHidden(), true);
  assert.deepEqual([errors, alerts], [[], []]);
  await page.close();
});

test("a QR code added in Inspect & Codes is in the downloaded PDF and Scan Codes finds it", async () => {
  const value = "https://example.org/corvex?id=42";
  const source = await writeTextPdf(path.join(session.files, "ticket.pdf"), ["Admission ticket"]);
  const { page, errors, answers } = await editor();
  await chooseDocument(page, source, 1);

  // Cancelling the question ends quietly; a blank value is refused; a value places the code.
  answers.push(null, "", value);
  assert.deepEqual(await inspectAction(page, "Add QR Code"), {
    status: "",
    kind: "inspect-status inspect-status-info",
    result: null,
  });
  assert.deepEqual(await inspectAction(page, "Add QR Code"), {
    status: "QR code value is required.",
    kind: "inspect-status inspect-status-error",
    result: null,
  });
  const added = await inspectAction(page, "Add QR Code");
  assert.equal(added.status, "QR code added to the current page.");
  const pictures = await page.evaluate(() => structuredClone(window.images[1]));
  assert.equal(pictures.length, 1);
  assert.deepEqual([pictures[0].x, pictures[0].y, pictures[0].width, pictures[0].height], [36, 36, 200, 200]);
  assert.equal(await page.locator(".page-view .picture-element").count(), 1);

  // The code is a picture like any other: Undo takes it away, Redo puts it back.
  await page.getByRole("button", { name: "Done" }).click();
  await page.click("#undo-btn");
  assert.equal(await page.locator(".page-view .picture-element").count(), 0);
  await page.click("#redo-btn");
  assert.equal(await page.locator(".page-view .picture-element").count(), 1);
  const { file } = await downloadChecked(session, page, "ticket-with-code.pdf");
  assert.deepEqual(await codesOnPage(file), [`QR-Code:${value}`]);

  // The downloaded document's page raster shows the code: Scan Codes decodes it there.
  const reopened = await editor();
  await chooseDocument(reopened.page, file, 1);
  await reopened.page.waitForFunction(
    () => document.querySelector(".page-view")?.dataset.canvasRenderState === "rendered",
  );
  const scan = await inspectAction(reopened.page, "Scan Codes");
  assert.equal(scan.status, "Found 1 code.");
  assert.equal(scan.result.engine, "ZXing + rendered PDF canvas");
  assert.deepEqual(scan.result.warnings, []);
  const [code] = scan.result.codes;
  assert.deepEqual([code.page, code.text, code.format], [1, value, "QR_CODE"]);
  // The symbol lies inside the picture (36 to 236 base units, 27 to 177 points on the 612 × 792
  // point page) give or take the scan's padding, and fills most of it.
  const [x, y, width, height] = code.bounds;
  const picture = { left: 27 / 612, top: 27 / 792, width: 150 / 612, height: 150 / 792 };
  const slack = 0.02;
  assert.ok(x >= picture.left - slack && x + width <= picture.left + picture.width + slack, `bounds ${code.bounds}`);
  assert.ok(y >= picture.top - slack && y + height <= picture.top + picture.height + slack, `bounds ${code.bounds}`);
  assert.ok(width > 0.7 * picture.width && height > 0.7 * picture.height, `bounds ${code.bounds}`);
  const downloading = reopened.page.waitForEvent("download");
  await reopened.page.getByRole("button", { name: "Download JSON" }).click();
  assert.equal((await downloading).suggestedFilename(), "corvexpdf-codes.json");

  const ocr = await inspectAction(reopened.page, "Review OCR Blocks");
  assert.equal(ocr.status, "Collected 0 OCR blocks.");
  assert.deepEqual([ocr.result.blockCount, ocr.result.pages], [0, []]);
  assert.deepEqual([errors, reopened.errors], [[], []]);
  await reopened.page.close();
  await page.close();
});

test("a CODE128 barcode added in Inspect & Codes reads back from the downloaded PDF", async () => {
  const value = "CVX-2026-0042";
  const source = await writeTextPdf(path.join(session.files, "parcel.pdf"), ["Parcel label"]);
  const { page, errors, answers } = await editor();
  await chooseDocument(page, source, 1);
  answers.push(value);
  assert.equal((await inspectAction(page, "Add Barcode")).status, "Barcode added to the current page.");
  const [picture] = await page.evaluate(() => structuredClone(window.images[1]));
  assert.deepEqual([picture.x, picture.y, picture.width], [36, 36, 200]);
  assert.ok(picture.height < 100, `a barcode is wider than high: ${picture.height}`);
  await page.getByRole("button", { name: "Done" }).click();
  const { file } = await downloadChecked(session, page, "parcel-with-code.pdf");
  assert.deepEqual(await codesOnPage(file), [`CODE-128:${value}`]);
  assert.deepEqual(errors, []);
  await page.close();
});
