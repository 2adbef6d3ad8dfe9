// Merging 20 documents of 50 pages each with `corvex merge` side by side with
// `qpdf --empty --pages ... -- out.pdf`, the median of several runs each, and their ratio.
// Run: node bench/merge_vs_qpdf.mjs [build/cli/corvex] [runs]
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 5);
const DOCUMENTS = 20;
const PAGES = 50;

function run(command, args) {
  const started = process.hrtime.bigint();
  const result = spawnSync(command, args, { encoding: "utf8" });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(" ")} failed (${result.status}): ${result.stderr}`);
  }
  return seconds;
}

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** One document of PAGES text pages written by Ghostscript, its number on every page. */
function writeDocument(dir, number) {
  const program = `/Helvetica findfont 11 scalefont setfont
1 1 ${PAGES} { /p exch def 72 720 moveto (Document ${number}, page ) show p 10 string cvs show
  1 1 40 { /l exch def 72 700 l 15 mul sub moveto (The quick brown fox jumps over the lazy dog, line ) show l 10 string cvs show } for
  showpage } for`;
  const source = path.join(dir, `doc${number}.ps`);
  const pdf = path.join(dir, `doc${number}.pdf`);
  writeFileSync(source, program);
  run("gs", ["-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", `-sOutputFile=${pdf}`, source]);
  return pdf;
}

const dir = mkdtempSync(path.join(os.tmpdir(), "corvex-merge-bench-"));
try {
  const inputs = Array.from({ length: DOCUMENTS }, (_, k) => writeDocument(dir, k + 1));
  const corvexOut = path.join(dir, "corvex.pdf");
  const qpdfOut = path.join(dir, "qpdf.pdf");
  const corvexTimes = [];
  const qpdfTimes = [];
  for (let k = 0; k < runs; k++) {
    corvexTimes.push(run(corvex, ["merge", ...inputs, "-o", corvexOut, "--quiet"]));
    qpdfTimes.push(run("qpdf", ["--empty", "--pages", ...inputs, "--", qpdfOut]));
  }
  run("qpdf", ["--check", corvexOut]);
  const corvexMedian = median(corvexTimes);
  const qpdfMedian = median(qpdfTimes);
  console.log(`${DOCUMENTS} documents x ${PAGES} pages, median of ${runs} runs`);
  console.log(`corvex merge: ${corvexMedian.toFixed(3)} s (${statSync(corvexOut).size} bytes)`);
  console.log(`qpdf --empty --pages: ${qpdfMedian.toFixed(3)} s (${statSync(qpdfOut).size} bytes)`);
  console.log(`ratio: ${(corvexMedian / qpdfMedian).toFixed(2)}x (goal <= 1.5x)`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
