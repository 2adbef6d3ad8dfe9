// Starts the real desktop program under Xvfb and drives its web-view through WebKitWebDriver.
// The one thing replaced is the system's file picker: a scripted chooser answers through files.
import { spawn, execFile } from "node:child_process";
import { access, mkdtemp, readFile, rename, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const run = promisify(execFile);

export const BINARY = process.env.CORVEXPDF_BINARY;
export const ARTIFACTS = process.env.CORVEXPDF_TEST_ARTIFACTS ?? tmpdir();

/** Waits until `check` returns a value that is not undefined, or fails after `ms`. */
export async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Starts Xvfb on a free display number; resolves with {display, stop}. */
export async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display: `:${number}`, stop: () => xvfb.kill() };
}

/** Starts WebKitWebDriver with the program's environment; resolves with {url, stop}. */
export async function startDriver(env) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  driver.stderr.on("data", (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    try {
      return (await fetch(`${url}/status`)).ok ? true : undefined;
    } catch {
      return undefined;
    }
  }, "WebKitWebDriver");
  return { url, stop: () => driver.kill(), log: () => log };
}

/** The program's window on the X display of `env`; its title ends with the program's name. */
async function programWindow(env) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "CorvexPDF$"], { env });
  return stdout.trim().split("\n")[0];
}

/** One WebDriver session: the program started with `args`, driven through its web-view. */
export class Session {
  #url;
  #id;

  static async start(driverUrl, args = [], { waitForLoad = true, binary = BINARY } = {}) {
    const session = new Session();
    session.#url = driverUrl;
    const reply = await session.#call("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          unhandledPromptBehavior: "ignore",
        },
      },
    });
    session.#id = reply.sessionId;
    if (waitForLoad) await waitFor(async () => ((await session.execute("return document.readyState")) === "complete" ? true : undefined), "the editor to load");
    return session;
  }

  async #call(method, route, body) {
    const response = await fetch(this.#url + route, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${route}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  execute(script, ...args) {
    return this.#call("POST", `/session/${this.#id}/execute/sync`, { script, args });
  }

  /** Takes a screenshot of the whole X screen once the page has painted its latest changes. */
  async screenshot(display, file) {
    await this.#call("POST", `/session/${this.#id}/execute/async`, {
      script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
      args: [],
    });
    await sleep(300); // the compositor presents the frame after the page has drawn it
    await run("import", ["-display", display, "-window", "root", file]);
    return readFile(file);
  }

  /** Clicks an element with the X server's pointer, the way a user does. */
  async click(selector, display) {
    const { x, y } = await this.execute(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      selector,
    );
    const env = { ...process.env, DISPLAY: display };
    const window = await programWindow(env);
    await run("xdotool", ["mousemove", "--window", window, "--sync", String(x), String(y), "click", "1"], { env });
  }

  /**
   * Presses keys (xdotool's names, such as "ctrl+s") on the program's window the way a user does:
   * real X key events through GTK and the web-view. WebKitWebDriver answers both its Actions and
   * its Element Send Keys with "unsupported operation" on this platform.
   */
  async pressKeys(keys, display) {
    const env = { ...process.env, DISPLAY: display };
    const window = await programWindow(env);
    await run("xdotool", ["windowfocus", "--sync", window], { env });
    await run("xdotool", ["key", "--clearmodifiers", keys], { env });
  }

  /** Calls a native command through the page's bridge; resolves with {result} or {error}. */
  invoke(command, args = {}) {
    return this.#call("POST", `/session/${this.#id}/execute/async`, {
      script: `const [command, args, done] = arguments;
        window.__CORVEXPDF_BRIDGE__.invoke(command, args).then((result) => done({ result }), (e) => done({ error: e.message }));`,
      args: [command, args],
    });
  }

  /** Starts a command without waiting; collect its outcome later with `outcome(key)`. */
  start(key, command, args = {}) {
    return this.execute(
      `const [key, command, args] = arguments;
       window.__outcomes ??= {};
       window.__CORVEXPDF_BRIDGE__.invoke(command, args).then((result) => (window.__outcomes[key] = { result }), (e) => (window.__outcomes[key] = { error: e.message }));`,
      key,
      command,
      args,
    );
  }

  outcome(key) {
    return waitFor(async () => (await this.execute("return window.__outcomes?.[arguments[0]] ?? undefined", key)) ?? undefined, `command ${key}`);
  }

  async close() {
    await this.#call("DELETE", `/session/${this.#id}`).catch(() => {});
  }
}

/** The scripted file chooser: request N appears as request-N.json and is answered by answer-N.json. */
export class ScriptedChooser {
  #count = 0;
  constructor(folder) {
    this.folder = folder;
  }

  static async create() {
    return new ScriptedChooser(await mkdtemp(path.join(tmpdir(), "corvex-chooser-")));
  }

  /** Waits for the next dialog request, answers it, and returns what the dialog was asked to show. */
  async answerNext(answer) {
    const number = ++this.#count;
    const request = path.join(this.folder, `request-${number}.json`);
    await waitFor(async () => access(request).then(() => true, () => undefined), `dialog request ${number}`);
    const asked = JSON.parse(await readFile(request, "utf8"));
    await this.answer(number, answer);
    return asked;
  }

  /** Answers request `number` without waiting for it in order (for dialogs open at once). */
  async answer(number, answer) {
    // Written whole and then renamed, so the program never reads half an answer.
    const file = path.join(this.folder, `answer-${number}.json`);
    await writeFile(`${file}.part`, JSON.stringify(answer));
    await rename(`${file}.part`, file);
  }

  async waitForRequest(number) {
    const request = path.join(this.folder, `request-${number}.json`);
    await waitFor(async () => access(request).then(() => true, () => undefined), `dialog request ${number}`);
    return JSON.parse(await readFile(request, "utf8"));
  }

  /** The number the next dialog request will have. */
  get nextNumber() {
    return this.#count + 1;
  }

  skip(count) {
    this.#count += count;
  }
}
