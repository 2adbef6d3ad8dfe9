// Opening a 200-page PDF in the desktop program: the time from choosing the file on the start
// screen to the first page painted and to the window being usable, and the memory of the program
// (its own process and the WebKit processes it started) with the document open. Medians over the
// runs.
// Run: node bench/desktop_open_200_pages.mjs build/host/corvexpdf [runs]
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { Session, sleep, startDriver, startXvfb, waitFor } from "../tests/desktop/harness.mjs";
import { OPEN_AND_TIME, benchmarkPdfBase64, median } from "./open_timing.mjs";

const binary = path.resolve(process.argv[2] ?? "build/host/corvexpdf");
const runs = Number(process.argv[3] ?? 5);
const PAGES = 200;
const SETTLE_MS = 3000;

/** Every process below `root`, with its command name. */
async function descendants(root) {
  const parents = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const status = await readFile(`/proc/${entry}/status`, "utf8").catch(() => "");
    const parent = /^PPid:\s+(\d+)/m.exec(status)?.[1];
    const name = /^Name:\s+(.+)$/m.exec(status)?.[1];
    if (parent) parents.set(Number(entry), { parent: Number(parent), name });
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, info] of parents) {
      if (info.parent !== pid) continue;
      found.push({ pid: child, name: info.name });
      walk(child);
    }
  };
  walk(root);
  return found;
}

/** Proportional set size in bytes (shared pages split between the processes that map them). */
async function pss(pid) {
  const text = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
  return Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0) * 1024;
}

/** The program started by the driver and the processes it started (web, network). */
async function programMemory() {
  const all = await descendants(process.pid);
  const program = all.find((p) => p.name === "corvexpdf");
  if (!program) throw new Error("corvexpdf is not running");
  const tree = [program, ...(await descendants(program.pid))];
  const sizes = await Promise.all(tree.map((p) => pss(p.pid)));
  return { program: sizes[0], total: sizes.reduce((sum, size) => sum + size, 0) };
}

const base64 = benchmarkPdfBase64(PAGES);

const xvfb = await startXvfb();
const driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
const times = [];
const memories = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const session = await Session.start(driver.url, [], { binary });
    try {
      await sleep(1000);
      times.push(await session.execute(OPEN_AND_TIME, base64));
      await waitFor(
        async () =>
          (await session.execute(
            `return document.querySelectorAll(".page-view").length === ${PAGES} && !window.__corvexPagesLoading`,
          ))
            ? true
            : undefined,
        "every page view",
        120_000,
      );
      await sleep(SETTLE_MS);
      memories.push(await programMemory());
    } finally {
      await session.close();
    }
  }
} finally {
  driver.stop();
  xvfb.stop();
}
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
const list = (key) => times.map((t) => t[key].toFixed(0)).join(", ");
console.log(
  `choosing a ${PAGES}-page PDF to the first page painted: median ${median(times.map((t) => t.painted)).toFixed(0)} ms (${list("painted")}); ` +
    `to usable: median ${median(times.map((t) => t.usable)).toFixed(0)} ms (${list("usable")}) over ${runs} runs`,
);
console.log(
  `memory with it open (PSS): program ${mb(median(memories.map((m) => m.program)))}, with its WebKit processes ${mb(median(memories.map((m) => m.total)))} (medians of ${runs})`,
);
