// Export of a 500-page text document side by side with `qpdf in.pdf out.pdf` on the same file:
// unedited (the editor's plain Download), and with 20 text boxes on every page.
// Run: node bench/export_vs_qpdf.mjs [build/cli/corvex] [runs]
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 5);
const PAGES = 500;
const BOXES_PER_PAGE = 20;

function run(command, args, options = {}) {
  const started = process.hrtime.bigint();
  const result = spawnSync(command, args, { encoding: "utf8", ...options });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (result.status !== 0 && result.status !== 3) {
    throw new Error(`${command} ${args.join(" ")} failed (${result.status}): ${result.stderr}`);
  }
  return seconds;
}

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** A 500-page document of 50 text lines a page, written by Ghostscript. */
function writeDocument(dir) {
  const program = `/Helvetica findfont 11 scalefont setfont
1 1 ${PAGES} { /p exch def 72 720 moveto (Page ) show p 10 string cvs show
  1 1 50 { /l exch def 72 720 l 13 mul sub moveto (The quick brown fox jumps over the lazy dog, line ) show l 10 string cvs show } for
  showpage } for`;
  const source = path.join(dir, "in.ps");
  const pdf = path.join(dir, "in.pdf");
  writeFileSync(source, program);
  run("gs", ["-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", `-sOutputFile=${pdf}`, source]);
  return pdf;
}

function textBoxes(page) {
  const families = ["helvetica", "timesnewroman", "courier", "arial"];
  return Array.from({ length: BOXES_PER_PAGE }, (_, i) => ({
    id: `box-${page}-${i}`,
    x: 40 + (i % 2) * 380,
    y: 40 + Math.floor(i / 2) * 100,
    width: 300,
    height: 40,
    text: `Note ${i + 1} on page ${page}: checked and approved`,
    fontSize: 12,
    fontFamily: families[i % families.length],
    color: "#1f2937",
  }));
}

function writeRequest(dir, name, extra) {
  const file = path.join(dir, name);
  const pageOrder = Array.from({ length: PAGES }, (_, i) => i + 1);
  writeFileSync(file, JSON.stringify({ pdf: "in.pdf", pageOrder, ...extra }));
  return file;
}

const dir = mkdtempSync(path.join(os.tmpdir(), "corvex-export-bench-"));
try {
  const input = writeDocument(dir);
  const plain = writeRequest(dir, "plain.json", {});
  const annotations = Object.fromEntries(Array.from({ length: PAGES }, (_, i) => [String(i + 1), textBoxes(i + 1)]));
  const boxed = writeRequest(dir, "boxes.json", { elements: { annotations } });
  const out = path.join(dir, "out.pdf");

  const qpdf = [];
  const exported = [];
  for (let i = 0; i < runs; i += 1) {
    qpdf.push(run("qpdf", [input, path.join(dir, "qpdf.pdf")]));
    exported.push(run(corvex, ["export", plain, "-o", out, "--quiet"]));
  }
  const ratio = median(exported) / median(qpdf);
  console.log(
    `unedited ${PAGES}-page export: corvex ${median(exported).toFixed(3)} s, qpdf ${median(qpdf).toFixed(3)} s, ratio ${ratio.toFixed(2)} (median of ${runs})`,
  );

  const withBoxes = [];
  for (let i = 0; i < runs; i += 1) withBoxes.push(run(corvex, ["export", boxed, "-o", out, "--quiet"]));
  const seconds = median(withBoxes);
  console.log(
    `${PAGES} pages × ${BOXES_PER_PAGE} text boxes: ${seconds.toFixed(3)} s, ${(PAGES / seconds).toFixed(0)} pages/s, output ${(statSync(out).size / 1e6).toFixed(2)} MB (input ${(statSync(input).size / 1e6).toFixed(2)} MB)`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
