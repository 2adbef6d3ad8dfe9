// Images stored the way ImageMagick stores them — each with its source's sRGB ICC profile, also
// on grey and black-and-white images, compressed with Flate, LZW, CCITT Group 4 or ASCII85 over
// Flate — render in the editor (Playwright and Chromium against `corvex serve`)
// with pixels where MuPDF has them, and without image decoding failures in the console.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { mismatchesWithMupdf, probeGrid, readRasterProbesInPage, writeImagePdfs } from "../fixtures/image_pdfs.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

let session;
let fixtures;

before(async () => {
  session = await startBrowserSession();
  fixtures = await writeImagePdfs(session.files);
});

after(() => session?.close());

test("images of every stored kind render where MuPDF draws them", async () => {
  const grid = probeGrid();
  for (const fixture of fixtures) {
    const { page } = await openEditor(session);
    const decodingFailures = [];
    page.on("console", (message) => {
      if (/Unable to decode image|RuntimeError/.test(message.text())) decodingFailures.push(message.text());
    });
    try {
      await chooseDocument(page, fixture.file, 1);
      const actual = await (await page.waitForFunction(readRasterProbesInPage, grid, { timeout: 30_000 })).jsonValue();
      assert.deepEqual(
        await mismatchesWithMupdf(fixture.file, actual),
        [],
        `${fixture.name}: the editor's pixels differ from MuPDF's`,
      );
      assert.deepEqual(decodingFailures, [], `${fixture.name}: decoding failures in the console`);
    } finally {
      await page.close();
    }
  }
});
