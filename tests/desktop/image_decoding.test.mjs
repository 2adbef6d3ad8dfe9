// Images stored the way ImageMagick stores them — each with its source's sRGB ICC profile, also
// on grey and black-and-white images, compressed with Flate, LZW, CCITT Group 4 or ASCII85 over
// Flate — render in the desktop program (the real corvexpdf under Xvfb, driven through WebKitWebDriver)
// with pixels where MuPDF has them.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { mismatchesWithMupdf, probeGrid, readRasterProbesInPage, writeImagePdfs } from "../fixtures/image_pdfs.mjs";
import { BINARY, Session, startDriver, startXvfb, waitFor } from "./harness.mjs";

let xvfb;
let driver;
let files;

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-image-decoding-"));
  driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
});

after(async () => {
  driver?.stop();
  xvfb?.stop();
  await rm(files, { recursive: true, force: true });
});

test("images of every stored kind render where MuPDF draws them", async () => {
  const grid = probeGrid();
  const probeScript = `return (${readRasterProbesInPage.toString()})(arguments[0]);`;
  for (const fixture of await writeImagePdfs(files)) {
    const session = await Session.start(driver.url, [fixture.file]);
    try {
      const actual = await waitFor(
        async () => (await session.execute(probeScript, grid)) ?? undefined,
        `${fixture.name} to render`,
        60000,
      );
      assert.deepEqual(
        await mismatchesWithMupdf(fixture.file, actual),
        [],
        `${fixture.name}: the program's pixels differ from MuPDF's`,
      );
    } finally {
      await session.close();
    }
  }
});
