// The Redact tool end to end (harness.mjs: a real `corvex serve` and Debian's Chromium driven by
// Playwright): boxes drawn by a drag and placed by a click over known words, one undone, then
// Download; the words under the boxes must be gone for every reader and from the file's bytes,
// and every other word must stay.
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { writeFile } from "node:fs/promises";

import { pdfFromObjects } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";
import { drag } from "./pointer.mjs";

const run = promisify(execFile);

/** Words in Helvetica 24 on a 612 × 792 page, by the user-space point where each starts. */
const WORDS = [
  { text: "ALPHA", x: 72, y: 700 },
  { text: "BRAVO", x: 300, y: 700 },
  { text: "CHARLIE", x: 72, y: 500 },
  { text: "DELTA", x: 300, y: 500 },
  { text: "ECHO", x: 72, y: 300 },
];

async function writeWordsPdf(file) {
  const content = WORDS.map(({ text, x, y }) => `BT /F1 24 Tf ${x} ${y} Td (${text}) Tj ET`).join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  await writeFile(file, pdfFromObjects(objects));
  return file;
}

/** Where a user-space point of the first page is on the screen. */
async function onScreen(page, userX, userY) {
  const box = await page.locator(".page-view").first().boundingBox();
  const zoom = await page.evaluate(() => window.currentZoom);
  const base = 4 / 3; // base units per point
  return { x: box.x + userX * base * zoom, y: box.y + (792 - userY) * base * zoom };
}

async function wordsOf(file, reader) {
  const { stdout } =
    reader === "mutool"
      ? await run("mutool", ["draw", "-q", "-F", "txt", "-o", "-", file])
      : await run("pdftotext", ["-q", file, "-"]);
  return stdout.split(/\s+/).filter(Boolean).sort();
}

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

test("redaction boxes drawn and placed in the editor remove the words under them from the download", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeWordsPdf(path.join(session.files, "words.pdf"));
    await chooseDocument(page, source, 1);
    const boxCount = () => page.evaluate(() => window.blackBoxes[1]?.length ?? 0);

    // A drag around BRAVO (x 300 to 384, y 695 to 718).
    await page.click("#black-box-mode");
    await page.locator("#rect-placement-banner").waitFor({ state: "visible" });
    assert.equal(
      await page.locator("#rect-placement-banner .placement-banner-text").textContent(),
      "Drag on the page to draw a redaction box, or click to place one",
    );
    await drag(page, await onScreen(page, 292, 724), await onScreen(page, 392, 689));
    assert.equal(await boxCount(), 1);

    // A click in the middle of CHARLIE (x 72 to 176) drops the default box centred on it.
    await page.click("#black-box-mode");
    const charlie = await onScreen(page, 124, 506);
    await page.mouse.click(charlie.x, charlie.y);
    assert.equal(await boxCount(), 2);

    // A third box over ECHO, taken back with undo.
    await page.click("#black-box-mode");
    await drag(page, await onScreen(page, 66, 322), await onScreen(page, 140, 290));
    assert.equal(await boxCount(), 3);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.blackBoxes[1].length === 2);
    assert.equal(await page.locator(".redaction-box").count(), 2);

    const { file, written } = await downloadChecked(session, page, "redacted.pdf");
    assert.equal(written.pages, 1);
    const kept = ["ALPHA", "DELTA", "ECHO"];
    assert.deepEqual(await wordsOf(file, "pdftotext"), kept);
    assert.deepEqual(await wordsOf(file, "mutool"), kept);
    // Not in the bytes either, as text or as hex, in any stream once decompressed.
    const { stdout: raw } = await run("qpdf", ["--qdf", "--object-streams=disable", file, "-"], {
      encoding: "latin1",
      maxBuffer: 64 << 20,
    });
    for (const secret of ["BRAVO", "CHARLIE"]) {
      assert.equal(raw.includes(secret), false, `${secret} is still in the file`);
      assert.equal(
        raw.toUpperCase().includes(Buffer.from(secret).toString("hex").toUpperCase()),
        false,
        `${secret} as hex`,
      );
    }
    const reports = await page.evaluate(() => window.__CORVEXPDF_LAST_ENGINE_REPORTS ?? []);
    const redaction = reports.find((report) => report.operation === "rectRedact");
    assert.equal(redaction?.status, "ok", JSON.stringify(reports));
    assert.equal(redaction.rectangleCount, 2);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
