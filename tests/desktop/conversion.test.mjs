// Conversions in the desktop program: the Convert menu's commands reach the core through the
// page's job channel and save through the native save dialog, which proposes the output's name
// and type; what is written opens in the readers of its format (python-docx, the JPEG's header).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { ScriptedChooser, Session, startDriver, startXvfb, waitFor } from "./harness.mjs";

const run = promisify(execFile);
/** Debian's interpreter, which has python3-docx (a python3 first on PATH may not). */
const PYTHON = "/usr/bin/python3";

let xvfb;
let files;

before(async () => {
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-convert-"));
});

after(() => {
  xvfb?.stop();
});

/**
 * Runs `body` against a program of its own on `source`: the scripted chooser numbers the dialogs
 * of one program, so each test starts its own.
 * @param {string} source
 * @param {(session: Session, chooser: ScriptedChooser) => Promise<void>} body
 */
async function withProgram(source, body) {
  const chooser = await ScriptedChooser.create();
  const driver = await startDriver({
    ...process.env,
    DISPLAY: xvfb.display,
    CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder,
  });
  try {
    const session = await Session.start(driver.url, [source]);
    try {
      await body(session, chooser);
    } finally {
      await session.close();
    }
  } finally {
    driver.stop();
  }
}

/** @param {Session} session @param {string} entry the Convert menu entry's id */
async function runConvertEntry(session, entry) {
  await waitFor(
    async () =>
      (await session.execute(
        `return !document.getElementById("convert-menu-btn").disabled && document.getElementById("loading-overlay").hidden`,
      ))
        ? true
        : undefined,
    "the document to open",
  );
  await session.click("#convert-menu-btn", xvfb.display);
  await waitFor(
    async () => ((await session.execute(`return !document.getElementById("convert-menu").hidden`)) ? true : undefined),
    "the Convert menu to open",
  );
  await session.click(`#${entry}`, xvfb.display);
}

/** @param {Session} session @param {string} title @returns {Promise<string>} the success toast's message */
async function successToast(session, title) {
  return waitFor(async () => {
    const text = await session.execute(`const toast = [...document.querySelectorAll(".toast.toast-success")]
        .find((t) => t.querySelector(".toast-title")?.textContent === ${JSON.stringify(title)});
      return toast ? toast.querySelector(".toast-message").textContent : "";`);
    return text || undefined;
  }, `the ${title} toast`);
}

test("Export to Word saves a Word document of the pages' text through the save dialog", async () => {
  const source = await writeTextPdf(path.join(files, "minutes.pdf"), ["Minutes of the meeting", "Second page notes"]);
  const target = path.join(files, "chosen.docx");
  await withProgram(source, async (session, chooser) => {
    await runConvertEntry(session, "docx-export-btn");
    const asked = await chooser.answerNext({ paths: [target] });
    assert.equal(asked.kind, "save");
    assert.equal(asked.suggestedName, "minutes.docx");
    assert.equal(await successToast(session, "Export Word"), "Saved minutes.docx");

    const { stdout } = await run(PYTHON, [
      "-c",
      "import docx, json, sys; print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs if p.text.strip()]))",
      target,
    ]);
    assert.deepEqual(JSON.parse(stdout), ["Minutes of the meeting", "Second page notes"]);
  });
});

test("PDF to JPG saves a one-page document as one 150 dpi JPEG", async () => {
  const source = await writeTextPdf(path.join(files, "flyer.pdf"), ["Summer fair"]);
  const target = path.join(files, "chosen.jpg");
  await withProgram(source, async (session, chooser) => {
    await runConvertEntry(session, "jpg-export-btn");
    const asked = await chooser.answerNext({ paths: [target] });
    assert.equal(asked.kind, "save");
    assert.equal(asked.suggestedName, "flyer_p1.jpg");
    assert.equal(await successToast(session, "PDF to JPG"), "Saved 1 JPG image.");

    const jpeg = await readFile(target);
    assert.deepEqual([...jpeg.subarray(0, 2)], [0xff, 0xd8]);
    const { stdout } = await run("identify", ["-format", "%w %h", target]);
    assert.equal(stdout.trim(), "1275 1650"); // a US Letter page at 150 dpi
  });
});
