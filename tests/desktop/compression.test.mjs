// Compression in the desktop program: the download menu's level reaches the core through the
// page's job channel, the native save dialog proposes the level's file name, the file written is
// smaller and valid, and the "Compression" toast tells the sizes.
import assert from "node:assert/strict";
import { mkdtemp, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { inspectPdf } from "../fixtures/make_pdf.mjs";
import { PHOTO_CAPTION, writePhotoPdf } from "../fixtures/photo_pdf.mjs";
import { ScriptedChooser, Session, startDriver, startXvfb, waitFor } from "./harness.mjs";

let xvfb;
let driver;
let chooser;
let files;

before(async () => {
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-compress-"));
  chooser = await ScriptedChooser.create();
  driver = await startDriver({ ...process.env, DISPLAY: xvfb.display, CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder });
});

after(() => {
  driver?.stop();
  xvfb?.stop();
});

test("Download (High) writes a smaller, valid file named for its level and tells the saving", async () => {
  const source = await writePhotoPdf(path.join(files, "harbour.pdf"));
  const target = path.join(files, "chosen.pdf");
  const session = await Session.start(driver.url, [source]);
  try {
    await waitFor(
      async () =>
        (await session.execute(
          `return !document.getElementById("download-btn").disabled && document.getElementById("loading-overlay").hidden`,
        ))
          ? true
          : undefined,
      "the document to open",
    );
    await session.click("#download-menu-btn", xvfb.display);
    await waitFor(
      async () =>
        (await session.execute(`return !document.getElementById("download-menu").hidden`)) ? true : undefined,
      "the menu to open",
    );
    await session.click('#download-menu .compression-option[data-compression="high"]', xvfb.display);
    await waitFor(async () => {
      const caption = await session.execute(`return document.getElementById("download-btn").textContent.trim()`);
      return caption === "Download (High)" ? true : undefined;
    }, "the caption Download (High)");

    await session.click("#download-btn", xvfb.display);
    const asked = await chooser.answerNext({ paths: [target] });
    assert.equal(asked.kind, "save");
    assert.equal(asked.suggestedName, "harbour_high.pdf");
    const toast = await waitFor(async () => {
      const text = await session.execute(`const toast = [...document.querySelectorAll(".toast.toast-success")]
          .find((t) => t.querySelector(".toast-title")?.textContent === "Compression");
        return toast ? toast.querySelector(".toast-message").textContent : "";`);
      return text || undefined;
    }, "the Compression toast");

    const [before, after] = await Promise.all([stat(source), stat(target)]);
    assert.ok(after.size < before.size / 4, `${after.size} bytes from ${before.size}`);
    assert.match(toast, /^Compressed \d+(\.\d\d)? [KM]B to \d+ KB \(\d+% smaller\)\.$/);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.deepEqual(written.texts, [PHOTO_CAPTION]);
  } finally {
    await session.close();
  }
});
