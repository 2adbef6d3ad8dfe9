// Cold start of the desktop program: from asking for a new window to the editor's first contentful paint,
// and the program's size. Run: node bench/desktop_startup.mjs build/host/corvexpdf [runs]
import { stat } from "node:fs/promises";
import path from "node:path";
import { Session, sleep, startDriver, startXvfb, waitFor } from "../tests/desktop/harness.mjs";

const binary = process.argv[2] ?? "build/host/corvexpdf";
const runs = Number(process.argv[3] ?? 5);

const xvfb = await startXvfb();
const driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
const samples = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const asked = Date.now();
    // Scripts run in the page while it loads would be timed with it: wait without asking.
    const session = await Session.start(driver.url, [], { waitForLoad: false, binary: path.resolve(binary) });
    await sleep(2000);
    const paint = await waitFor(async () => {
      const at = await session.execute(`
        const entry = performance.getEntriesByName("first-contentful-paint")[0];
        return entry ? performance.timeOrigin + entry.startTime : null;`);
      return at ?? undefined;
    }, "the first paint");
    await session.close();
    samples.push(paint - asked);
  }
} finally {
  driver.stop();
  xvfb.stop();
}
samples.sort((a, b) => a - b);
const { size } = await stat(binary);
console.log(`cold start to the editor's first paint: median ${samples[Math.floor(samples.length / 2)].toFixed(0)} ms over ${runs} runs (${samples.map((s) => s.toFixed(0)).join(", ")})`);
console.log(`binary size: ${(size / 1e6).toFixed(1)} MB`);
