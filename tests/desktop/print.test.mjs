// Print in the desktop program: the real corvexpdf under Xvfb prints through GTK's file printer
// (CORVEXPDF_TEST_PRINT_TO_FILE, the one stand-in for the print dialog), and the printed PDF is
// read back with MuPDF: its paper is the document's first page and the content is at true size.
import assert from "node:assert/strict";
import { access, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { parsePpm } from "../fixtures/image_pdfs.mjs";
import { PRINT_PAGES, drawnBox, pageSizes, printPdf } from "../fixtures/print_pdfs.mjs";
import { BINARY, Session, run, startDriver, startXvfb, waitFor } from "./harness.mjs";

let xvfb;
let driver;
let files;
let printed;

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-print-"));
  printed = path.join(files, "printed.pdf");
  driver = await startDriver({ ...process.env, DISPLAY: xvfb.display, CORVEXPDF_TEST_PRINT_TO_FILE: printed });
});

after(async () => {
  driver?.stop();
  xvfb?.stop();
  await rm(files, { recursive: true, force: true });
});

/** The navy pixels of the picture on the screen now (the page rasters as the user sees them). */
async function navyPixelsOnScreen(session, name) {
  const file = path.join(files, `${name}.png`);
  await session.screenshot(xvfb.display, file);
  const { stdout } = await run("convert", [file, "ppm:-"], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  const { pixels } = parsePpm(stdout);
  let navy = 0;
  for (let i = 0; i < pixels.length; i += 3) if (pixels[i] < 60 && pixels[i + 1] < 70 && pixels[i + 2] > 90) navy += 1;
  return navy;
}

/** @param {{left: number, top: number, right: number, bottom: number}} actual @param {typeof actual} expected */
function assertBoxNear(actual, expected, paper, what) {
  assert.ok(actual, `${what}: nothing was printed`);
  for (const [side, span] of [
    ["left", paper.width],
    ["right", paper.width],
    ["top", paper.height],
    ["bottom", paper.height],
  ]) {
    assert.ok(
      Math.abs(actual[side] - expected[side]) <= 0.01 * span,
      `${what}: ${side} ${actual[side]} instead of ${expected[side]}`,
    );
  }
}

test("Print puts each page on the first page's paper at true size, and the pages stay visible afterwards", async () => {
  const source = path.join(files, "two sizes.pdf");
  await writeFile(source, printPdf());
  const session = await Session.start(driver.url, [source]);
  try {
    await waitFor(
      async () => {
        const ready = await session.execute(`return document.querySelectorAll(".page-view").length === 2 &&
        !window.__corvexPagesLoading && !document.getElementById("print-btn").disabled &&
        document.querySelector(".page-view")?.dataset.canvasRenderState !== "pending"`);
        return ready ? true : undefined;
      },
      "the document to open",
      60000,
    );
    const shownBefore = await navyPixelsOnScreen(session, "before");
    assert.ok(shownBefore > 10000, `the first page's picture is on the screen before printing (${shownBefore} pixels)`);

    await session.click("#print-btn", xvfb.display);
    // The program tells the page when the job is done; the page then removes its print view.
    await waitFor(
      async () =>
        access(printed).then(
          () => true,
          () => undefined,
        ),
      "the printed file",
      120000,
    );
    await waitFor(
      async () => ((await session.execute(`return !document.getElementById("print-container")`)) ? true : undefined),
      "the print view to go",
      60000,
    );

    const paper = { width: PRINT_PAGES[0].width, height: PRINT_PAGES[0].height };
    const sizes = await pageSizes(printed);
    assert.equal(sizes.length, PRINT_PAGES.length, "one sheet per page");
    for (const size of sizes) {
      assert.ok(
        Math.abs(size.width - paper.width) <= 0.01 * paper.width &&
          Math.abs(size.height - paper.height) <= 0.01 * paper.height,
        JSON.stringify(size),
      );
    }
    // Page 1 is on its own paper: its drawn box is where the document has it.
    assertBoxNear(await drawnBox(printed, 1), await drawnBox(source, 1), paper, "page 1");
    // Page 2 (US Letter) is fitted whole into the A4 paper, centred.
    const letter = PRINT_PAGES[1];
    const fit = Math.min(paper.width / letter.width, paper.height / letter.height);
    const [dx, dy] = [(paper.width - letter.width * fit) / 2, (paper.height - letter.height * fit) / 2];
    const box = await drawnBox(source, 2);
    const expected = {
      left: box.left * fit + dx,
      right: box.right * fit + dx,
      top: box.top * fit + dy,
      bottom: box.bottom * fit + dy,
    };
    assertBoxNear(await drawnBox(printed, 2), expected, paper, "page 2");

    const shownAfter = await waitFor(
      async () => {
        const navy = await navyPixelsOnScreen(session, "after");
        return navy > 0.9 * shownBefore ? navy : undefined;
      },
      "the pages to show again after printing",
      10000,
    ).catch(() => 0);
    assert.ok(
      shownAfter > 0.9 * shownBefore,
      `the first page's picture is on the screen after printing (${shownAfter} of ${shownBefore} pixels)`,
    );
  } finally {
    await session.close();
  }
});
