// In-editor signing in the desktop program: the real corvexpdf under Xvfb signs through the
// "Sign & Download" dialog with WebKitGTK's crypto service and saves through the native save
// dialog. Under WebDriver WebKit gives the program a throwaway data session, so the restart is
// checked on runs a person would start (no automation, the same home and data folders), driven
// with real X input at the places a WebDriver run measured: the second run signs with the same
// certificate, so it found the private key and the certificate the first run kept.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { access, mkdir, mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { signerCertificate } from "../fixtures/pdf_signatures.mjs";
import { BINARY, ScriptedChooser, Session, run, sleep, startDriver, startXvfb, waitFor } from "./harness.mjs";

let xvfb;
let folders;
let files;
let source;

before(async () => {
  xvfb = await startXvfb();
  files = await mkdtemp(path.join(tmpdir(), "corvex-signing-"));
  const home = await mkdtemp(path.join(tmpdir(), "corvex-signing-home-"));
  folders = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
  };
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  source = await writeTextPdf(path.join(files, "agreement.pdf"), ["Agreement, page one"]);
});

after(() => xvfb?.stop());

/** Runs page code that ends in a promise and waits for what it settles to. */
async function settle(session, key, body) {
  await session.execute(
    `window.__signingOutcomes ??= {};
     (async () => { ${body} })().then(
       (value) => (window.__signingOutcomes[arguments[0]] = { value }),
       (error) => (window.__signingOutcomes[arguments[0]] = { error: String(error) }));`,
    key,
  );
  const outcome = await waitFor(
    async () =>
      (await session.execute("return window.__signingOutcomes?.[arguments[0]] ?? undefined", key)) ?? undefined,
    key,
    60000,
  );
  assert.equal(outcome.error, undefined, outcome.error);
  return outcome.value;
}

/** The centre of an element in the window, in pixels. */
function centreOf(session, selector) {
  return session.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    selector,
  );
}

/** Waits until an element matching the selector is shown. */
const shown = (session, selector) =>
  waitFor(
    async () =>
      (await session.execute(
        `const element = document.querySelector(arguments[0]); return Boolean(element && !element.hidden);`,
        selector,
      ))
        ? true
        : undefined,
    selector,
  );

const documentOpen = (session) =>
  waitFor(
    async () =>
      (await session.execute(
        `return !document.getElementById("download-btn").disabled && document.getElementById("loading-overlay").hidden`,
      ))
        ? true
        : undefined,
    "the document to open",
    60000,
  );

/**
 * A WebDriver run: signs once through the dialog, checks the stored key, and measures where the
 * dialog's parts are, for the runs without automation.
 */
async function measuredRun(target) {
  const chooser = await ScriptedChooser.create();
  const driver = await startDriver({
    ...process.env,
    ...folders,
    DISPLAY: xvfb.display,
    CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder,
  });
  const session = await Session.start(driver.url, [source]);
  try {
    await documentOpen(session);
    const places = { caret: await centreOf(session, "#download-menu-btn") };
    await session.click("#download-menu-btn", xvfb.display);
    await shown(session, "#download-menu");
    places.entry = await centreOf(session, "#sign-download-btn");
    await session.click("#sign-download-btn", xvfb.display);
    await shown(session, "#digital-sign-modal[open]");
    places.name = await centreOf(session, "#sign-name-input");
    places.confirm = await centreOf(session, "#sign-confirm-btn");
    await session.execute(
      `const input = document.getElementById("sign-name-input");
       input.value = "Ada Lovelace";
       input.dispatchEvent(new Event("input"));`,
    );
    await session.click("#sign-confirm-btn", xvfb.display);
    const asked = await chooser.answerNext({ paths: [target] });
    assert.equal(asked.kind, "save");
    assert.equal(asked.suggestedName, "agreement_signed.pdf");
    const status = await waitFor(
      async () => {
        const text = await session.execute(`return document.getElementById("sign-status").textContent`);
        return text.startsWith("Signed PDF saved to: ") || text.startsWith("Error") ? text : undefined;
      },
      "the signing to finish",
      60000,
    );
    assert.equal(status, `Signed PDF saved to: ${target}`);
    const key = await settle(
      session,
      "stored-key",
      `const db = await new Promise((resolve, reject) => {
         const request = indexedDB.open("corvexpdf-signing", 1);
         request.onsuccess = () => resolve(request.result);
         request.onerror = () => reject(request.error);
       });
       const record = await new Promise((resolve, reject) => {
         const request = db.transaction("keys").objectStore("keys").get("default-signing-key");
         request.onsuccess = () => resolve(request.result ?? null);
         request.onerror = () => reject(request.error);
       });
       db.close();
       const exported = [];
       for (const format of ["pkcs8", "jwk"]) {
         exported.push(await crypto.subtle.exportKey(format, record.key).then(() => format + " exported", (e) => e.name));
       }
       return { isKey: record.key instanceof CryptoKey, type: record.key.type, extractable: record.key.extractable, exported };`,
    );
    return { places, key };
  } finally {
    await session.close();
    driver.stop();
  }
}

/** xdotool on the test display. */
function xdotool(...args) {
  return run("xdotool", args, { env: { ...process.env, DISPLAY: xvfb.display } });
}

/** The program's window once it shows. */
function programWindow() {
  return waitFor(
    () =>
      xdotool("search", "--onlyvisible", "--name", "CorvexPDF$").then(
        ({ stdout }) => stdout.trim().split("\n")[0] || undefined,
        () => undefined,
      ),
    "the program's window",
    // A start on a loaded machine (the test runner's other work) has taken longer than 30 s.
    60000,
  );
}

/** Clicks a point of the program's window with the X pointer. */
async function clickAt(window, { x, y }) {
  await xdotool("mousemove", "--window", window, "--sync", String(x), String(y), "click", "1");
  await sleep(400);
}

/**
 * A run as a person starts it (no automation): opens the document, signs through the dialog with
 * real pointer and keys, saves at `target`, and quits with Ctrl+Q.
 */
async function plainRun(places, target) {
  const chooser = await ScriptedChooser.create();
  const program = spawn(BINARY, [source], {
    env: { ...process.env, ...folders, DISPLAY: xvfb.display, CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder },
    stdio: "ignore",
  });
  const ended = new Promise((resolve) => program.once("exit", resolve));
  try {
    const window = await programWindow();
    // The window's title names the document once it is open.
    await waitFor(
      () =>
        xdotool("getwindowname", window).then(({ stdout }) => (stdout.includes("agreement.pdf") ? true : undefined)),
      "the document to open",
      60000,
    );
    await sleep(1000);
    await clickAt(window, places.caret);
    await clickAt(window, places.entry);
    await clickAt(window, places.name);
    await xdotool("key", "--clearmodifiers", "ctrl+a");
    await xdotool("type", "--delay", "20", "Ada Lovelace");
    await clickAt(window, places.confirm);
    const asked = await chooser.answerNext({ paths: [target] });
    assert.equal(asked.suggestedName, "agreement_signed.pdf");
    await waitFor(
      () =>
        access(target).then(
          () => true,
          () => undefined,
        ),
      "the signed file",
      30000,
    );
    await sleep(1000);
    await xdotool("windowfocus", "--sync", window);
    await xdotool("key", "--clearmodifiers", "ctrl+q");
    const code = await Promise.race([ended, sleep(15000).then(() => "still running")]);
    assert.equal(code, 0, "Ctrl+Q ends the program");
  } finally {
    if (program.exitCode === null) program.kill();
    await ended;
  }
}

test("the private key survives a restart of the program and still cannot be exported", async () => {
  const measured = await measuredRun(path.join(files, "measured.pdf"));
  assert.deepEqual(measured.key, {
    isKey: true,
    type: "private",
    extractable: false,
    exported: ["InvalidAccessError", "InvalidAccessError"],
  });

  const targets = [path.join(files, "first.pdf"), path.join(files, "second.pdf")];
  for (const target of targets) await plainRun(measured.places, target);

  const certificates = [];
  for (const target of targets) {
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    const { stdout } = await run("pdfsig", [target]);
    assert.match(stdout, /Signature Validation: Signature is Valid\./);
    assert.match(stdout, /Total document signed/);
    assert.match(stdout, /Signer Certificate Common Name: Ada Lovelace/);
    certificates.push(await signerCertificate(await readFile(target)));
  }
  assert.equal(certificates[1].serial, certificates[0].serial, "the second run signs with the first run's certificate");
});
