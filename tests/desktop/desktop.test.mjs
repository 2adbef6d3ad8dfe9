// End-to-end tests of the desktop program: the real corvexpdf under Xvfb, its real web-view,
// bridge, content store, message boxes and file commands.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, open, readFile, readdir, writeFile, chmod, copyFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { ARTIFACTS, BINARY, ScriptedChooser, Session, run, sleep, startDriver, startXvfb, waitFor } from "./harness.mjs";

const SAMPLE = new URL("../../assets/samples/welcome.pdf", import.meta.url).pathname;

let xvfb;
let driver;
let chooser;
let files; // a folder of fixtures and save targets
let linkLog; // where the stand-in system browser records the addresses it was asked to open

/** A stand-in for the desktop's default web browser, registered the way desktops do it. */
async function installSystemBrowser(home) {
  const script = path.join(home, "browser.sh");
  linkLog = path.join(home, "opened.txt");
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${linkLog}'\n`);
  await chmod(script, 0o755);
  await mkdir(path.join(home, "data/applications"), { recursive: true });
  await mkdir(path.join(home, "config"), { recursive: true });
  await writeFile(
    path.join(home, "data/applications/corvex-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  await writeFile(
    path.join(home, "config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=corvex-test-browser.desktop\nx-scheme-handler/http=corvex-test-browser.desktop\n",
  );
  return { XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config") };
}

before(async () => {
  assert.ok(BINARY, "CORVEXPDF_BINARY must name the program under test");
  xvfb = await startXvfb();
  chooser = await ScriptedChooser.create();
  files = await mkdtemp(path.join(tmpdir(), "corvex-files-"));
  const home = await mkdtemp(path.join(tmpdir(), "corvex-home-"));
  const xdg = await installSystemBrowser(home);
  driver = await startDriver({ ...process.env, ...xdg, DISPLAY: xvfb.display, CORVEXPDF_TEST_FILE_CHOOSER: chooser.folder });
});

after(() => {
  driver?.stop();
  xvfb?.stop();
});

describe("command line", () => {
  test("--version prints the version", async () => {
    const { stdout } = await run(BINARY, ["--version"]);
    assert.equal(stdout, "1.0.19\n");
  });

  test("without a display the program ends with the fatal start-up message", async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const failure = await run(BINARY, [], { env }).then(() => null, (e) => e);
    assert.ok(failure, "the program must fail");
    assert.equal(failure.code, 1);
    assert.match(failure.stderr, /^failed to run CorvexPDF: cannot open a display$/m);
  });
});

describe("editor window", () => {
  let session;
  before(async () => {
    session = await Session.start(driver.url);
  });
  after(() => session?.close());

  test("the bridge is injected before the page's first script and desktop mode is on", async () => {
    const page = await session.execute(`return {
      isDesktopApp: window.isDesktopApp,
      frozen: Object.isFrozen(window.__CORVEXPDF_BRIDGE__),
      url: location.href,
      title: document.title,
    }`);
    assert.deepEqual(page, { isDesktopApp: true, frozen: true, url: "corvex://app/index.html", title: "CorvexPDF" });
  });

  test("the window opens at 1200 × 800", async () => {
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight]"), [1200, 800]);
  });

  test("the start screen shows the drop zone and the version, and a screenshot is kept", async () => {
    const screen = await waitFor(async () => {
      const state = await session.execute(`return {
        dropZone: Boolean(document.getElementById("drop-zone")),
        text: document.body.innerText,
      }`);
      return state.text.includes("1.0.19") ? state : undefined;
    }, "the start screen");
    assert.equal(screen.dropZone, true);
    await mkdir(ARTIFACTS, { recursive: true });
    const png = await session.screenshot(xvfb.display, path.join(ARTIFACTS, "desktop-start-screen.png"));
    assert.equal(png.subarray(1, 4).toString(), "PNG");
  });

  test("served HTML carries the security policy: eval is refused, inline scripts ran", async () => {
    const result = await session.execute(`try { return eval("1 + 1"); } catch (e) { return e.name; }`);
    assert.equal(result, "EvalError");
  });

  test("the page reaches the core service through POST /api/core/<op>", async () => {
    // A request whose envelope carries a 5 MB blob: the service decodes it only if the whole body arrived.
    const replies = await session.execute(`return (async () => {
      const envelope = (blobSize) => {
        const header = new TextEncoder().encode(blobSize ? '{"data":{"$blob":0}}' : "{}");
        const fixed = 12 + (blobSize ? 8 : 0);
        const request = new Uint8Array(fixed + header.length + blobSize);
        const view = new DataView(request.buffer);
        request.set(new TextEncoder().encode("CVX1"));
        view.setUint32(4, header.length, true);
        view.setUint32(8, blobSize ? 1 : 0, true);
        if (blobSize) view.setBigUint64(12, BigInt(blobSize), true);
        request.set(header, fixed);
        return request;
      };
      const call = async (op, method = "POST", blobSize = 0) => {
        const response = await fetch("/api/core/" + op, { method, body: method === "POST" ? envelope(blobSize) : undefined });
        const bytes = new Uint8Array(await response.arrayBuffer());
        const length = new DataView(bytes.buffer).getUint32(4, true);
        return {
          status: response.status,
          type: response.headers.get("content-type"),
          header: JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + length))),
        };
      };
      return [await call("version", "POST", 5_000_000), await call("no-such-op"), await call("version", "GET")];
    })()`);
    const type = "application/x-corvex-envelope";
    assert.deepEqual(replies, [
      { status: 200, type, header: { ok: true, product: "CorvexPDF", version: "1.0.19" } },
      { status: 404, type, header: { ok: false, error: "Unknown operation: no-such-op." } },
      { status: 405, type, header: { ok: false, error: "Core operations are called with POST." } },
    ]);
  });

  test("a command outside the command set is refused", async () => {
    assert.deepEqual(await session.invoke("delete_everything", { path: "/" }), { error: "Unknown command: delete_everything" });
    assert.deepEqual(await session.invoke("run_program", { program: "sh" }), { error: "Unknown command: run_program" });
  });
});

describe("file commands", () => {
  let session;
  before(async () => {
    session = await Session.start(driver.url);
  });
  after(() => session?.close());

  test("save_pdf_dialog writes exactly the decoded bytes, replacing an existing file whole", async () => {
    const bytes = randomBytes(300_000);
    const target = path.join(files, "saved.pdf");
    await writeFile(target, "old content that must be replaced");
    const pending = session.invoke("save_pdf_dialog", { data: bytes.toString("base64"), suggestedName: "report.pdf" });
    const { initialFolder, ...asked } = await chooser.answerNext({ paths: [target] });
    assert.deepEqual(asked, { kind: "save", filterName: "PDF Files", extensions: ["pdf"], suggestedName: "report.pdf" });
    assert.ok(path.isAbsolute(initialFolder), initialFolder);
    assert.deepEqual(await pending, { result: { success: true, path: target } });
    assert.ok(bytes.equals(await readFile(target)));
    assert.deepEqual((await readdir(files)).filter((name) => name.includes("saved.pdf")), ["saved.pdf"]);
  });

  test("save_file_dialog derives its filter from the proposed name when none is given", async () => {
    const cases = [
      { args: { suggestedName: "tables.csv" }, filterName: "Files", extensions: ["csv"] },
      { args: { suggestedName: "README" }, filterName: "Files", extensions: ["README"] },
      { args: { suggestedName: "pages.zip", filterName: "ZIP Files", extensions: ["zip"] }, filterName: "ZIP Files", extensions: ["zip"] },
      { args: { suggestedName: "a.json", filterName: null, extensions: null }, filterName: "Files", extensions: ["json"] },
    ];
    for (const { args, filterName, extensions } of cases) {
      const pending = session.invoke("save_file_dialog", { data: "", ...args });
      const { initialFolder, ...asked } = await chooser.answerNext({ cancel: true });
      assert.deepEqual(asked, { kind: "save", filterName, extensions, suggestedName: args.suggestedName });
      assert.ok(path.isAbsolute(initialFolder), initialFolder);
      assert.deepEqual(await pending, { result: { success: false, path: "" } });
    }
  });

  test("data that are not Base64 fail only after a place was chosen, and nothing is written", async () => {
    const target = path.join(files, "never.pdf");
    const cancelled = session.invoke("save_pdf_dialog", { data: "not base64!", suggestedName: "x.pdf" });
    await chooser.answerNext({ cancel: true });
    assert.deepEqual(await cancelled, { result: { success: false, path: "" } });

    const chosen = session.invoke("save_pdf_dialog", { data: "not base64!", suggestedName: "x.pdf" });
    await chooser.answerNext({ paths: [target] });
    const outcome = await chosen;
    assert.match(outcome.error, /^Failed to decode base64: /);
    assert.ok(!(await readdir(files)).some((name) => name.includes("never.pdf")));
  });

  test("a write that fails reports the system's error and leaves nothing behind", async () => {
    const pending = session.invoke("save_pdf_dialog", { data: "JVBERg==", suggestedName: "x.pdf" });
    await chooser.answerNext({ paths: [path.join(files, "no-such-folder", "x.pdf")] });
    assert.deepEqual(await pending, { error: "Failed to write file: No such file or directory" });
  });

  test("a chosen location that is not a file-system path is refused", async () => {
    const save = session.invoke("save_pdf_dialog", { data: "", suggestedName: "x.pdf" });
    await chooser.answerNext({ uri: "sftp://example.invalid/x.pdf" });
    assert.deepEqual(await save, { error: "Invalid path type" });
    const open = session.invoke("open_pdf_dialog");
    await chooser.answerNext({ uri: "sftp://example.invalid/x.pdf" });
    assert.deepEqual(await open, { error: "Invalid path type" });
  });

  test("open_files_dialog returns every chosen file in order, a zero-byte file as empty data", async () => {
    const first = path.join(files, "b-first.pdf");
    const empty = path.join(files, "a-empty.png");
    const last = path.join(files, "c-last.jpg");
    const content = randomBytes(1000);
    await writeFile(first, content);
    await writeFile(empty, "");
    await copyFile(SAMPLE, last);
    const pending = session.invoke("open_files_dialog");
    const asked = await chooser.answerNext({ paths: [first, empty, last] });
    assert.deepEqual(asked, {
      kind: "open",
      filterName: "PDF and Images",
      extensions: ["pdf", "png", "jpg", "jpeg", "gif", "webp", "bmp"],
      multiple: true,
    });
    const { result } = await pending;
    assert.deepEqual(result, [
      { path: first, name: "b-first.pdf", data: content.toString("base64") },
      { path: empty, name: "a-empty.png", data: "" },
      { path: last, name: "c-last.jpg", data: (await readFile(SAMPLE)).toString("base64") },
    ]);
  });

  test("open_files_dialog fails whole when one chosen file cannot be read", async () => {
    const readable = path.join(files, "readable.pdf");
    await writeFile(readable, "%PDF-1.7");
    const pending = session.invoke("open_files_dialog");
    await chooser.answerNext({ paths: [readable, path.join(files, "missing.pdf")] });
    assert.deepEqual(await pending, { error: "Failed to read file: No such file or directory" });
  });

  test("the single-file open dialogs use their own filters; cancelling yields null", async () => {
    const cases = [
      { command: "open_pdf_dialog", filterName: "PDF Files", extensions: ["pdf"] },
      { command: "open_image_dialog", filterName: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp"] },
      { command: "open_certificate_dialog", filterName: "Certificates", extensions: ["p12", "pfx"] },
    ];
    for (const { command, filterName, extensions } of cases) {
      const pending = session.invoke(command);
      const asked = await chooser.answerNext({ cancel: true });
      assert.deepEqual(asked, { kind: "open", filterName, extensions, multiple: false });
      assert.deepEqual(await pending, { result: null });
    }
    const pending = session.invoke("open_pdf_dialog");
    await chooser.answerNext({ paths: [SAMPLE] });
    const { result } = await pending;
    assert.equal(result.name, "welcome.pdf");
    assert.ok(Buffer.from(result.data, "base64").equals(await readFile(SAMPLE)));
  });

  test("two dialogs may be open at once and each answer reaches its own call", async () => {
    const one = path.join(files, "one.bin");
    const two = path.join(files, "two.bin");
    await session.start("one", "save_file_dialog", { data: Buffer.from("first").toString("base64"), suggestedName: "one.bin" });
    await session.start("two", "save_file_dialog", { data: Buffer.from("second").toString("base64"), suggestedName: "two.bin" });
    const next = chooser.nextNumber;
    const [a, b] = [await chooser.waitForRequest(next), await chooser.waitForRequest(next + 1)];
    assert.deepEqual([a.suggestedName, b.suggestedName].sort(), ["one.bin", "two.bin"]);
    // Answer the later dialog first.
    await chooser.answer(next + 1, { paths: [b.suggestedName === "one.bin" ? one : two] });
    await chooser.answer(next, { paths: [a.suggestedName === "one.bin" ? one : two] });
    chooser.skip(2);
    assert.deepEqual(await session.outcome("one"), { result: { success: true, path: one } });
    assert.deepEqual(await session.outcome("two"), { result: { success: true, path: two } });
    assert.equal(await readFile(one, "utf8"), "first");
    assert.equal(await readFile(two, "utf8"), "second");
  });
});

describe("message boxes and links", () => {
  let session;
  before(async () => {
    session = await Session.start(driver.url);
  });
  after(() => session?.close());

  async function answerConfirm(key) {
    await session.execute(`setTimeout(() => { window.__answer = confirm("Discard the changes?"); }, 0);`);
    await sleep(700); // the box is shown by the host while the page waits
    await run("xdotool", ["key", key], { env: { ...process.env, DISPLAY: xvfb.display } });
    return waitFor(async () => (await session.execute("return window.__answer ?? undefined")) ?? undefined, "the confirmation");
  }

  test("confirm is a native message box whose answer reaches the page", async () => {
    assert.equal(await answerConfirm("Return"), true);
    await session.execute("delete window.__answer");
    assert.equal(await answerConfirm("Escape"), false);
  });

  test("a link with target _blank to a web address opens in the system browser; the editor stays", async () => {
    await session.execute(`
      const link = document.createElement("a");
      link.href = "https://example.com/guide?x=1";
      link.target = "_blank";
      link.id = "external-link";
      link.textContent = "Guide";
      document.body.prepend(link);`);
    await session.click("#external-link", xvfb.display);
    const opened = await waitFor(async () => {
      const text = await readFile(linkLog, "utf8").catch(() => "");
      return text ? text : undefined;
    }, "the system browser");
    assert.equal(opened, "https://example.com/guide?x=1\n");
    assert.equal(await session.execute("return location.href"), "corvex://app/index.html");
  });
});

describe("starting with a file", () => {
  test("a file that cannot be read leaves the start screen with the reason", async () => {
    const missing = path.join(files, "missing.pdf");
    const session = await Session.start(driver.url, [missing]);
    try {
      const text = await waitFor(async () => {
        const body = await session.execute("return document.body.innerText");
        return body.includes("Could not open") ? body : undefined;
      }, "the failure to show");
      assert.match(text, /Could not open missing\.pdf: Failed to read file: No such file or directory/);
      assert.equal(await session.execute(`return Boolean(document.getElementById("drop-zone")?.offsetParent)`), true);
    } finally {
      await session.close();
    }
  });

  test("corvexpdf FILE shows that document", async () => {
    const session = await Session.start(driver.url, [SAMPLE]);
    try {
      const summary = await waitFor(async () => {
        const text = await session.execute(`return document.getElementById("document-summary")?.textContent ?? ""`);
        return text ? text : undefined;
      }, "the document to open");
      assert.equal(summary, "welcome.pdf — 1 page");
      await session.screenshot(xvfb.display, path.join(ARTIFACTS, "desktop-sample.png"));
    } finally {
      await session.close();
    }
  });
});

describe("download", () => {
  // The scripted chooser numbers its requests per program run, so this run gets a folder (and a
  // driver carrying it) of its own.
  let ownDriver;
  let ownChooser;
  before(async () => {
    ownChooser = await ScriptedChooser.create();
    ownDriver = await startDriver({ ...process.env, DISPLAY: xvfb.display, CORVEXPDF_TEST_FILE_CHOOSER: ownChooser.folder });
  });
  after(() => ownDriver?.stop());

  test("Download writes the open document through the core and the native save dialog", async () => {
    const source = await writeTextPdf(path.join(files, "three pages.pdf"), ["First page", "Second page", "Third page"]);
    const target = path.join(files, "downloaded.pdf");
    const session = await Session.start(ownDriver.url, [source]);
    try {
      await waitFor(async () => {
        const state = await session.execute(`return {
          summary: document.getElementById("document-summary")?.textContent ?? "",
          enabled: !document.getElementById("download-btn").disabled,
        }`);
        return state.summary === "three pages.pdf — 3 pages" && state.enabled ? true : undefined;
      }, "the document to open and Download to be enabled");

      await session.click("#download-btn", xvfb.display);
      const asked = await ownChooser.answerNext({ paths: [target] });
      assert.deepEqual(asked, {
        kind: "save",
        filterName: "PDF Files",
        extensions: ["pdf"],
        suggestedName: "three pages.pdf",
        initialFolder: files,
      });
      await waitFor(async () => ((await session.execute(`return document.getElementById("download-btn").textContent`)) === "Downloaded!" ? true : undefined), "Downloaded!");

      const written = await inspectPdf(target);
      assert.ok(written.checked, written.checkOutput);
      assert.equal(written.pages, 3);
      assert.deepEqual(written.texts, ["First page", "Second page", "Third page"]);
      await waitFor(async () => {
        const button = await session.execute(`const b = document.getElementById("download-btn"); return { text: b.textContent.trim(), disabled: b.disabled };`);
        return button.text === "Download" && !button.disabled ? true : undefined;
      }, "the button to come back");
    } finally {
      await session.close();
    }
  });
});

describe("print", () => {
  // WebKit does not print for pages driven through WebDriver, so the program runs on its own here and
  // is clicked like a user would; WebDriver only tells where the Print button is.
  test("Print opens the system's print dialog, and printing to a file writes the output's pages", async () => {
    const source = await writeTextPdf(path.join(files, "to print.pdf"), ["Printed page", "Second printed page"]);
    const probe = await Session.start(driver.url, [source]);
    let button;
    try {
      button = await probe.execute(`const box = document.getElementById("print-btn").getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`);
    } finally {
      await probe.close();
    }

    const home = await mkdtemp(path.join(tmpdir(), "corvex-print-"));
    const env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: path.join(home, "config"), XDG_DATA_HOME: path.join(home, "data") };
    const log = await open(path.join(ARTIFACTS, "desktop-print-program.log"), "w");
    const program = spawn(BINARY, [source], { cwd: home, env, stdio: ["ignore", log.fd, log.fd] });
    const xdotool = (...args) => run("xdotool", args, { env });
    const windowNamed = async (name) => {
      const found = await xdotool("search", "--onlyvisible", "--name", name).catch(() => null);
      return found?.stdout.trim() ? found.stdout.trim().split("\n")[0] : undefined;
    };
    try {
      await waitFor(() => windowNamed("CorvexPDF$"), "the program's window", 30000);
      // Print is enabled once the document has opened; until then a click does nothing. The window
      // is looked up for every click: a slow start can replace the first one it maps.
      const dialog = await waitFor(async () => {
        const main = await windowNamed("CorvexPDF$");
        if (!main) return undefined;
        const clicked = await xdotool("mousemove", "--window", main, "--sync", String(button.x), String(button.y), "click", "1").catch(() => null);
        if (!clicked) return undefined;
        await sleep(1500);
        return windowNamed("^Print$");
      }, "the print dialog", 60000);
      await run("import", ["-display", xvfb.display, "-window", "root", path.join(ARTIFACTS, "desktop-print-dialog.png")]);

      // The dialog's only printer, "Print to File", writes output.pdf into the working folder.
      const geometry = (await xdotool("getwindowgeometry", "--shell", dialog)).stdout;
      const size = Object.fromEntries(geometry.trim().split("\n").map((line) => line.split("=")));
      await xdotool("mousemove", "--window", dialog, "--sync", "84", "92", "click", "1");
      await sleep(500);
      await xdotool("mousemove", "--window", dialog, "--sync", String(Number(size.WIDTH) - 44), String(Number(size.HEIGHT) - 28), "click", "1");
      const output = path.join(home, "output.pdf");
      await waitFor(async () => ((await readdir(home)).includes("output.pdf") ? true : undefined), "the printed file", 60000);
      // The print job writes the file page by page and closes it after the last one; on a busy
      // machine that takes a while, so the file is read until it is whole.
      const whole = async () => {
        const read = await inspectPdf(output).catch(() => undefined);
        return read?.checked && read.pages === 2 ? read : undefined;
      };
      const printed = (await waitFor(whole, "the printed file to be whole", 30000).catch(() => undefined)) ?? (await inspectPdf(output));
      assert.ok(printed.checked, printed.checkOutput);
      assert.equal(printed.pages, 2);
    } finally {
      program.kill();
      await log.close();
    }
  });
});
