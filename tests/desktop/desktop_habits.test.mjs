// Desktop habits of the real program under Xvfb: the window title names the document and marks
// unsaved changes, Ctrl+S / Ctrl+W / Ctrl+O / Ctrl+Q work as in other programs, and the save dialog
// starts in the folder of the document that was opened.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import {
  ARTIFACTS,
  BINARY,
  ScriptedChooser,
  Session,
  run,
  sleep,
  startDriver,
  startXvfb,
  waitFor,
} from "./harness.mjs";

let xvfb;
let root; // every folder of this file's documents, targets and settings
let documentsFolder; // the user's documents folder as the desktop names it
let xdgConfig;

/**
 * The titles of the X server's shown windows, read from the server (not from the page). GTK's 1 × 1
 * leader window, which always carries the program's name, is left out.
 */
async function windowTitles() {
  const { stdout } = await run("xwininfo", ["-root", "-tree"], { env: { ...process.env, DISPLAY: xvfb.display } });
  return [...stdout.matchAll(/^\s+0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+/gm)]
    .filter(([, , width, height]) => Number(width) > 1 && Number(height) > 1)
    .map(([, title]) => title);
}

/** Waits until the program's main window carries exactly `title`. */
function waitForTitle(title) {
  return waitFor(
    async () => ((await windowTitles()).includes(title) ? true : undefined),
    `the window title "${title}"`,
    20000,
  );
}

/** The program started by its own driver, so its scripted chooser numbers requests from 1. */
async function startProgram(args = []) {
  const chooser = await ScriptedChooser.create();
  const driver = await startDriver({
    ...process.env,
    DISPLAY: xvfb.display,
    XDG_CONFIG_HOME: xdgConfig,
    CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder,
  });
  const session = await Session.start(driver.url, args);
  return {
    chooser,
    session,
    async stop() {
      await session.close();
      driver.stop();
    },
  };
}

/** Waits until the editor shows the document `summary` with Download usable. */
function waitForDocument(session, summary) {
  return waitFor(async () => {
    const state = await session.execute(`return {
      summary: document.getElementById("document-summary")?.textContent ?? "",
      ready: !document.getElementById("download-btn").disabled && !window.__corvexPagesLoading,
    }`);
    return state.summary === summary && state.ready ? true : undefined;
  }, `the document "${summary}"`);
}

/** A change the user makes: the Text tool places a text box on the page in view. */
async function addTextBox(session) {
  await session.execute(`document.getElementById("text-mode").click()`);
  await waitFor(
    async () => ((await session.execute("return window.hasUnsavedChanges")) ? true : undefined),
    "the change",
  );
}

/** Waits for the Download flow to report that it wrote the file. */
function waitForDownloaded(session) {
  return waitFor(
    async () =>
      (await session.execute(`return document.getElementById("download-btn").textContent`)) === "Downloaded!"
        ? true
        : undefined,
    "Downloaded!",
  );
}

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  root = await mkdtemp(path.join(tmpdir(), "corvex-habits-"));
  documentsFolder = path.join(root, "My Documents");
  xdgConfig = path.join(root, "config");
  await mkdir(documentsFolder, { recursive: true });
  await mkdir(xdgConfig, { recursive: true });
  await writeFile(path.join(xdgConfig, "user-dirs.dirs"), `XDG_DOCUMENTS_DIR="${documentsFolder}"\n`);
});

after(() => xvfb?.stop());

describe("a document opened with the program", () => {
  let program;
  let reports;
  let source;
  before(async () => {
    reports = path.join(root, "reports");
    await mkdir(reports);
    source = await writeTextPdf(path.join(reports, "quarterly report.pdf"), ["Quarter one", "Quarter two"]);
    program = await startProgram([source]);
    await waitForDocument(program.session, "quarterly report.pdf — 2 pages");
  });
  after(() => program?.stop());

  test("the window title names the file, carries the mark after a change and loses it after Ctrl+S saves", async () => {
    const { session, chooser } = program;
    await waitForTitle("quarterly report.pdf — CorvexPDF");
    await addTextBox(session);
    await waitForTitle("*quarterly report.pdf — CorvexPDF");
    await session.screenshot(xvfb.display, path.join(ARTIFACTS, "desktop-habits-unsaved.png"));

    const target = path.join(root, "saved copy.pdf");
    await session.pressKeys("ctrl+s", xvfb.display);
    const asked = await chooser.answerNext({ paths: [target] });
    assert.deepEqual(asked, {
      kind: "save",
      filterName: "PDF Files",
      extensions: ["pdf"],
      suggestedName: "quarterly report.pdf",
      initialFolder: reports,
    });
    await waitForDownloaded(session);
    await waitForTitle("quarterly report.pdf — CorvexPDF");
    assert.equal(await session.execute("return window.hasUnsavedChanges"), false);

    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 2);
    // The saved file carries the change that was unsaved.
    assert.match(written.texts[0], /Quarter one[\s\S]*Your text here|Your text here[\s\S]*Quarter one/);
    assert.equal(written.texts[1], "Quarter two");
  });

  test("Ctrl+W with nothing unsaved returns to the start screen and the title to the program's name", async () => {
    const { session } = program;
    await session.pressKeys("ctrl+w", xvfb.display);
    await waitFor(
      async () =>
        (await session.execute(`return !document.getElementById("start-screen").hidden`)) ? true : undefined,
      "the start screen",
    );
    assert.equal(await session.execute(`return document.querySelectorAll(".page-view").length`), 0);
    await waitForTitle("CorvexPDF");
  });

  test("Ctrl+O opens through the open dialog, and the next save starts in that file's folder", async () => {
    const { session, chooser } = program;
    const elsewhere = path.join(root, "elsewhere");
    await mkdir(elsewhere);
    const other = await writeTextPdf(path.join(elsewhere, "minutes.pdf"), ["Minutes"]);
    await session.pressKeys("ctrl+o", xvfb.display);
    const asked = await chooser.answerNext({ paths: [other] });
    assert.equal(asked.kind, "open");
    assert.equal(asked.multiple, true);
    await waitForDocument(session, "minutes.pdf — 1 page");
    await waitForTitle("minutes.pdf — CorvexPDF");

    // A cancelled save keeps the mark.
    await addTextBox(session);
    await session.pressKeys("ctrl+s", xvfb.display);
    const cancelled = await chooser.answerNext({ cancel: true });
    assert.equal(cancelled.initialFolder, elsewhere);
    await waitFor(
      async () =>
        (await session.execute(`return document.getElementById("download-btn").textContent.trim()`)) === "Download"
          ? true
          : undefined,
      "the button to come back",
    );
    assert.equal(await session.execute("return window.hasUnsavedChanges"), true);
    assert.ok((await windowTitles()).includes("*minutes.pdf — CorvexPDF"));
  });
});

describe("no document opened from a file", () => {
  test("the save dialog starts in the user's documents folder", async () => {
    const program = await startProgram();
    try {
      const { session, chooser } = program;
      await waitForTitle("CorvexPDF");
      await session.execute(`document.getElementById("blank-page-btn").click()`);
      await waitForDocument(session, "Blank document — 1 page");
      await waitForTitle("Untitled — CorvexPDF");
      await session.pressKeys("ctrl+s", xvfb.display);
      const asked = await chooser.answerNext({ cancel: true });
      assert.equal(asked.initialFolder, documentsFolder);
      assert.equal(asked.suggestedName, "document.pdf");
    } finally {
      await program.stop();
    }
  });
});

describe("Ctrl+Q", () => {
  // WebKit does not ask before leaving a page that WebDriver drives, so the program runs on its own
  // here and is used like a user would; WebDriver only tells where the Text button is.
  test("asks about unsaved changes like the close button, stays when told to, and quits when confirmed", async () => {
    const source = await writeTextPdf(path.join(root, "to quit.pdf"), ["Quit me"]);
    const probe = await startProgram([source]);
    let button;
    try {
      await waitForDocument(probe.session, "to quit.pdf — 1 page");
      button = await probe.session.execute(`const box = document.getElementById("text-mode").getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`);
    } finally {
      await probe.stop();
    }

    const env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: xdgConfig };
    const program = spawn(BINARY, [source], { env, stdio: "ignore" });
    const exited = new Promise((resolve) => program.once("exit", (code, signal) => resolve({ code, signal })));
    const xdotool = (...args) => run("xdotool", args, { env });
    const windowNamed = async (name) => {
      const found = await xdotool("search", "--onlyvisible", "--name", name).catch(() => null);
      return found?.stdout.trim() ? found.stdout.trim().split("\n")[0] : undefined;
    };
    const pressOn = async (window, keys) => {
      await xdotool("windowfocus", "--sync", window);
      await xdotool("key", "--clearmodifiers", keys);
    };
    try {
      // The Text button is enabled once the document has opened; the click that lands makes a change.
      const window = await waitFor(
        async () => {
          const main = await windowNamed("CorvexPDF$");
          if (!main) return undefined;
          await xdotool(
            "mousemove",
            "--window",
            main,
            "--sync",
            String(button.x),
            String(button.y),
            "click",
            "1",
          ).catch(() => null);
          await sleep(500);
          return windowNamed("^\\*to quit\\.pdf — CorvexPDF$");
        },
        "the change to mark the title",
        60000,
      ).catch(async (error) => {
        // What the screen showed instead, for the next reader of a failed run.
        await run("import", [
          "-display",
          xvfb.display,
          "-window",
          "root",
          path.join(ARTIFACTS, "desktop-habits-quit-no-change.png"),
        ]);
        throw new Error(`${error.message}; windows shown: ${JSON.stringify(await windowTitles())}`);
      });

      await pressOn(window, "ctrl+q");
      const question = await waitFor(() => windowNamed("^CorvexPDF$"), "the unsaved-changes question");
      await sleep(500); // drawn before the screenshot
      await run("import", [
        "-display",
        xvfb.display,
        "-window",
        "root",
        path.join(ARTIFACTS, "desktop-habits-quit-question.png"),
      ]);
      await pressOn(question, "Escape");
      await sleep(700);
      assert.equal(program.exitCode, null, "the program keeps running after Cancel");
      assert.ok((await windowTitles()).includes("*to quit.pdf — CorvexPDF"));

      await pressOn(window, "ctrl+q");
      await pressOn(await waitFor(() => windowNamed("^CorvexPDF$"), "the question again"), "Return");
      assert.deepEqual(await exited, { code: 0, signal: null });
    } finally {
      program.kill();
    }
  });
});
