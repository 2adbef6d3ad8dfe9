// Opening a 500-page PDF in the desktop program: from choosing the file on the start screen to
// the first page painted, and to the window being usable (overlay gone, the page area scrolls).
// Medians over the runs. Run: node bench/desktop_open_500_pages.mjs build/host/corvexpdf [runs]
import path from "node:path";
import { Session, sleep, startDriver, startXvfb } from "../tests/desktop/harness.mjs";
import { OPEN_AND_TIME, benchmarkPdfBase64, median } from "./open_timing.mjs";

const binary = path.resolve(process.argv[2] ?? "build/host/corvexpdf");
const runs = Number(process.argv[3] ?? 3);
const PAGES = 500;
const base64 = benchmarkPdfBase64(PAGES);

const xvfb = await startXvfb();
const driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
const samples = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const session = await Session.start(driver.url, [], { binary });
    try {
      await sleep(1000);
      samples.push(await session.execute(OPEN_AND_TIME, base64));
    } finally {
      await session.close();
    }
  }
} finally {
  driver.stop();
  xvfb.stop();
}
const list = (key) => samples.map((s) => s[key].toFixed(0)).join(", ");
console.log(
  `desktop, ${PAGES} pages: first page painted median ${median(samples.map((s) => s.painted)).toFixed(0)} ms (${list("painted")}); ` +
    `usable median ${median(samples.map((s) => s.usable)).toFixed(0)} ms (${list("usable")}) over ${runs} runs`,
);
