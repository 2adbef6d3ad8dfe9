// Side by side: `corvex rewrite-text` on a 500-page text document against `qpdf in.pdf out.pdf`
// (a plain rewrite of the same file, what a user would run to have it rewritten at all). Prints
// median wall-clock and CPU times of each and their ratio.
//   node bench/rewrite_vs_qpdf.mjs [path/to/corvex] [runs]
// Scenarios: one named occurrence of a text on one page (the usual export), and a text that is on
// every page (every page must be read by the rendering library and aligned).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 7);
const PAGES = 500;
const LINES = 50;

/** 50 lines of Helvetica a page, one font object shared by all pages, Flate content streams. */
function textDocument(pages) {
  const chunks = [];
  const offsets = [];
  let length = 0;
  const add = (data) => {
    const buffer = typeof data === "string" ? Buffer.from(data, "latin1") : data;
    chunks.push(buffer);
    length += buffer.length;
  };
  const object = (number, ...parts) => {
    offsets[number] = length;
    add(`${number} 0 obj\n`);
    for (const part of parts) add(part);
    add("\nendobj\n");
  };
  const pageIds = Array.from({ length: pages }, (_, index) => 4 + 2 * index);
  add("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages} >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pageIds.forEach((id, index) => {
    let content = "BT /F1 10 Tf 12 TL 72 760 Td\n";
    for (let line = 1; line <= LINES; line += 1)
      content += `(Line ${line} of page ${index + 1}: the quick brown fox jumps over the lazy dog) Tj T*\n`;
    content += index === Math.floor(pages / 2) ? "(Grand Total) Tj\nET" : "(Subtotal) Tj\nET";
    const data = deflateSync(Buffer.from(content, "latin1"));
    object(
      id,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`,
    );
    object(id + 1, `<< /Length ${data.length} /Filter /FlateDecode >>\nstream\n`, data, "\nendstream");
  });
  const xref = length;
  const count = 4 + 2 * pages;
  add(`xref\n0 ${count}\n0000000000 65535 f \n`);
  for (let number = 1; number < count; number += 1) add(`${String(offsets[number]).padStart(10, "0")} 00000 n \n`);
  add(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(chunks);
}

/** Wall and CPU milliseconds of one run of a program; fails on an unexpected exit status. */
function timeRun(program, args, okStatuses = [0]) {
  const started = process.hrtime.bigint();
  const result = spawnSync("/usr/bin/time", ["-f", "%U %S", program, ...args], { encoding: "utf8" });
  const wall = Number(process.hrtime.bigint() - started) / 1e6;
  if (!okStatuses.includes(result.status))
    throw new Error(`${program} ${args.join(" ")} exited ${result.status}: ${result.stderr}`);
  const [user, system] = result.stderr.trim().split("\n").at(-1).split(" ").map(Number);
  return { wall, cpu: (user + system) * 1000 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function measure(program, args, okStatuses) {
  const samples = Array.from({ length: runs }, () => timeRun(program, args, okStatuses));
  return { wall: median(samples.map((s) => s.wall)), cpu: median(samples.map((s) => s.cpu)) };
}

const folder = mkdtempSync(path.join(tmpdir(), "corvex-rewrite-bench-"));
try {
  const input = path.join(folder, "in.pdf");
  const output = path.join(folder, "out.pdf");
  writeFileSync(input, textDocument(PAGES));
  const qpdf = measure("qpdf", [input, output]);
  const scenarios = [
    ["one occurrence on one page", ["--replace", "Grand Total=Sum", "--occurrence", "1"]],
    ["a text on every page", ["--delete", "quick brown "]],
  ];
  console.log(`${PAGES} pages, median of ${runs} runs (wall / CPU)`);
  console.log(`qpdf in.pdf out.pdf: ${qpdf.wall.toFixed(0)} ms / ${qpdf.cpu.toFixed(0)} ms`);
  for (const [name, args] of scenarios) {
    const ours = measure(corvex, ["rewrite-text", input, ...args, "-o", output, "--quiet"], [0, 3]);
    execFileSync("qpdf", ["--check", output], { stdio: "ignore" });
    console.log(
      `corvex rewrite-text, ${name}: ${ours.wall.toFixed(0)} ms / ${ours.cpu.toFixed(0)} ms` +
        `  ratio ${(ours.wall / qpdf.wall).toFixed(2)}x wall, ${(ours.cpu / qpdf.cpu).toFixed(2)}x CPU`,
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
