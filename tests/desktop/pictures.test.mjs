// The signature pad in the desktop program: "Upload image" asks the desktop's own image dialog (the
// scripted chooser answers it), the image becomes a signature on the page, and Download writes it
// where the editor shows it (the real corvexpdf under Xvfb, driven through WebKitWebDriver).
import assert from "node:assert/strict";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { parsePpm, pixelBox } from "../fixtures/image_pdfs.mjs";
import { BINARY, ScriptedChooser, Session, run, startDriver, startXvfb, waitFor } from "./harness.mjs";

/** One point is 4/3 base units; MuPDF at 96 dots per inch draws one base unit per pixel. */
const TOLERANCE_UNITS = 4 / 3;

let xvfb;
let driver;
let chooser;
let files;

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  chooser = await ScriptedChooser.create();
  files = await mkdtemp(path.join(tmpdir(), "corvex-pictures-"));
  driver = await startDriver({ ...process.env, DISPLAY: xvfb.display, CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder });
});

after(() => {
  driver?.stop();
  xvfb?.stop();
});

/** The bounding box of the green pixels of a binary PPM (P6, 8 bits), exclusive right and bottom. */
function greenBox(ppm) {
  return pixelBox(parsePpm(ppm), (red, green, blue) => green > 150 && red < 90 && blue < 90);
}

test("an image chosen in the native dialog of the signature pad is placed and written as the signature", async () => {
  const source = await writeTextPdf(path.join(files, "to sign.pdf"), ["Please sign", "Second page"]);
  const session = await Session.start(driver.url, [source]);
  try {
    await waitFor(async () => {
      const ready = await session.execute(`return document.querySelectorAll(".page-view").length === 2 &&
        !window.__corvexPagesLoading && !document.getElementById("signature-mode").disabled`);
      return ready ? true : undefined;
    }, "the document to open", 60000);
    // A green image made by the web-view itself, saved as the file the user picks.
    const base64 = await session.execute(`const canvas = document.createElement("canvas");
      canvas.width = 90; canvas.height = 30;
      const context = canvas.getContext("2d");
      context.fillStyle = "#00c000";
      context.fillRect(0, 0, 90, 30);
      return canvas.toDataURL("image/png").split(",")[1];`);
    const picked = path.join(files, "my signature.png");
    await writeFile(picked, Buffer.from(base64, "base64"));

    await session.click("#signature-mode", xvfb.display);
    await waitFor(async () => ((await session.execute(`return document.querySelector("#signature-pad-dialog")?.open ?? false`)) ? true : undefined), "the pad");
    await session.click("#signature-pad-dialog button[data-action=upload]", xvfb.display);
    const asked = await chooser.answerNext({ paths: [picked] });
    assert.deepEqual(asked, { kind: "open", filterName: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp"], multiple: false });

    const placed = await waitFor(async () => {
      const state = await session.execute(`const record = window.signatures[1]?.[0];
        const view = record && document.querySelector('.page-view[data-original-page="1"] > .overlay-element[data-element-id="' + record.id + '"] > img');
        if (!record || !view || !view.complete) return null;
        const page = view.closest(".page-view").getBoundingClientRect();
        const shown = view.getBoundingClientRect();
        return { x: record.x, y: record.y, width: record.width, height: record.height, png: record.data.startsWith("data:image/png;base64,"),
          open: document.querySelector("#signature-pad-dialog").open, zoom: window.currentZoom,
          shown: { left: shown.left - page.left, top: shown.top - page.top, right: shown.right - page.left, bottom: shown.bottom - page.top } };`);
      return state ?? undefined;
    }, "the signature on the page");
    // The image keeps its natural size, one pixel per base unit, and the pad closed.
    assert.deepEqual([placed.width, placed.height, placed.png, placed.open], [90, 30, true, false]);
    for (const [edge, value] of Object.entries({ left: placed.x, top: placed.y, right: placed.x + 90, bottom: placed.y + 30 })) {
      assert.ok(Math.abs(placed.shown[edge] / placed.zoom - value) < 0.5, `shown ${edge} ${placed.shown[edge]}`);
    }

    const target = path.join(files, "signed.pdf");
    await session.click("#download-btn", xvfb.display);
    await chooser.answerNext({ paths: [target] });
    await waitFor(async () => ((await session.execute(`return document.getElementById("download-btn").textContent`)) === "Downloaded!" ? true : undefined), "Downloaded!", 60000);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 2);

    const rendered = path.join(files, "signed.ppm");
    await run("mutool", ["draw", "-q", "-r", "96", "-o", rendered, target, "1"]);
    const ink = greenBox(await readFile(rendered));
    assert.ok(ink, "the signature is on the written page");
    const expected = { left: placed.x, top: placed.y, right: placed.x + 90, bottom: placed.y + 30 };
    for (const edge of Object.keys(expected)) {
      assert.ok(Math.abs(ink[edge] - expected[edge]) <= TOLERANCE_UNITS, `${edge} edge written at ${ink[edge]}, shown at ${expected[edge]}`);
    }
  } finally {
    await session.close();
  }
});
