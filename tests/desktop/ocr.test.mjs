// Text recognition in the desktop program: the host's recognition commands answer through the
// bridge, and the OCR dialog recognises a scanned page and puts its text on the desktop's
// clipboard, read back with xclip as another program would (the real corvexpdf under Xvfb, driven
// through WebKitWebDriver).
import assert from "node:assert/strict";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { writeScannedPdf } from "../fixtures/scanned_pdf.mjs";
import { BINARY, Session, run, startDriver, startXvfb, waitFor } from "./harness.mjs";

let xvfb;
let driver;
let files;

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-ocr-"));
  driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
});

after(() => {
  driver?.stop();
  xvfb?.stop();
});

/** The text on the X display's clipboard, as another program pastes it. */
async function clipboardText() {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { env: { ...process.env, DISPLAY: xvfb.display } });
  return stdout;
}

test("the host recognises page images and refuses data that are no image with the failed step", async () => {
  const session = await Session.start(driver.url);
  try {
    const { result: availability } = await session.invoke("is_ocr_available");
    assert.equal(availability.available, true);
    assert.match(availability.engine, /^Tesseract \d/);
    assert.ok(availability.languages.some((language) => language.code === "eng" && language.tag === "en"));

    const notBase64 = await session.invoke("perform_ocr", { imageData: "not base64!", language: null });
    assert.match(notBase64.error, /^Failed to decode image: /);
    const notAnImage = await session.invoke("perform_ocr", { imageData: Buffer.from("plain text").toString("base64") });
    assert.match(notAnImage.error, /^Failed to create decoder: /);
    const badLanguage = await session.invoke("perform_ocr", { imageData: "", language: "not a tag!" });
    assert.ok(badLanguage.error, "an empty image or a bad language fails");
  } finally {
    await session.close();
  }
});

test("OCR recognises the page and copies its text to the desktop clipboard", async () => {
  const scan = await writeScannedPdf(files, ["Clipboard carries recognised words"], { dpi: 200, name: "scan.pdf" });
  const session = await Session.start(driver.url, [scan]);
  try {
    await waitFor(async () => {
      const ready = await session.execute(`return document.querySelectorAll(".page-view canvas").length >= 1 &&
        !window.__corvexPagesLoading && !document.getElementById("ocr-btn").disabled`);
      return ready ? true : undefined;
    }, "the scan to open", 60000);
    // The clipboard service itself: what the page writes, another program pastes.
    await session.execute("window.__CORVEXPDF_BRIDGE__.services.clipboard.writeText('before recognition')");
    await waitFor(async () => ((await clipboardText()) === "before recognition" ? true : undefined), "the clipboard service");

    await session.click("#ocr-btn", xvfb.display);
    await waitFor(async () => ((await session.execute(`return document.getElementById("ocr-dialog")?.open ?? false`)) ? true : undefined), "the dialog");
    await waitFor(
      async () => ((await session.execute(`return document.getElementById("ocr-language").options.length > 0`)) ? true : undefined),
      "the installed languages",
    );
    await session.execute(`document.getElementById("ocr-language").value = "eng";
      document.getElementById("ocr-copy-text").checked = true;`);
    await session.click("#ocr-dialog .ocr-start", xvfb.display);
    const status = await waitFor(
      async () => {
        const text = await session.execute(`const status = document.querySelector("#ocr-dialog .ocr-status");
          return status && !status.hidden ? status.textContent : "";`);
        return text ? text : undefined;
      },
      "the recognition to finish",
      60000,
    );
    assert.equal(status, "Text extracted and copied to clipboard!");
    const copied = await clipboardText();
    assert.match(copied, /^--- Page 1 ---\n/);
    assert.match(copied, /Clipboard carries recognised words/);

    // The layer over the page holds the recognised words, selectable but invisible.
    const layer = await session.execute(`const spans = [...document.querySelectorAll(".page-view .ocr-text-line")];
      return { text: spans.map((span) => span.textContent).join(" "), colour: spans[0] && getComputedStyle(spans[0]).color };`);
    assert.match(layer.text, /Clipboard carries recognised words/);
    assert.equal(layer.colour, "rgba(0, 0, 0, 0)");
  } finally {
    await session.close();
  }
});
