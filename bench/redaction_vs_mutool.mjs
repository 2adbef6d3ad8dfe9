// Side by side: `corvex redact` against MuPDF's own redaction (`mutool run` with a script that adds
// a Redact annotation per box and calls applyRedactions) on the same 500-page text document, one
// box on each of 100 pages. Both write a whole new file; ours also verifies every redacted page
// and the written file. Prints median wall-clock times and their ratio.
//   node bench/redaction_vs_mutool.mjs [path/to/corvex] [runs]
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { pdfFromObjects } from "../tests/fixtures/make_pdf.mjs";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 5);
const PAGES = 500;
const LINES = 50;
const PAGE_HEIGHT = 792;
/** Every fifth page gets a box over the start of its tenth line (baseline y = 652). */
const REDACTED_PAGES = Array.from({ length: PAGES / 5 }, (_, index) => 1 + 5 * index);
const BOX = { x: 70, y: 650, width: 80, height: 10 };

/** 50 lines of Helvetica a page, one font object shared by all pages. */
function textDocument() {
  const pageIds = Array.from({ length: PAGES }, (_, index) => 4 + 2 * index);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${PAGES} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  pageIds.forEach((id, index) => {
    let content = "BT /F1 10 Tf 12 TL 72 760 Td\n";
    for (let line = 1; line <= LINES; line += 1)
      content += `(Line ${line} of page ${index + 1}: the quick brown fox jumps over the lazy dog) Tj T*\n`;
    content += "ET";
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 ${PAGE_HEIGHT}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  });
  return pdfFromObjects(objects);
}

/** MuPDF's page space has its origin at the top left, y downwards. */
function mutoolScript() {
  const rect = [BOX.x, PAGE_HEIGHT - BOX.y - BOX.height, BOX.x + BOX.width, PAGE_HEIGHT - BOX.y];
  return `var pdf = new PDFDocument(scriptArgs[0]);
var pages = ${JSON.stringify(REDACTED_PAGES)};
for (var i = 0; i < pages.length; ++i) {
  var page = pdf.loadPage(pages[i] - 1);
  var annotation = page.createAnnotation("Redact");
  annotation.setRect(${JSON.stringify(rect)});
  annotation.update();
  page.applyRedactions(true);
}
pdf.save(scriptArgs[1], "garbage");
`;
}

/** Wall-clock milliseconds of one run; fails on an unexpected exit status. */
function timeRun(program, args) {
  const started = process.hrtime.bigint();
  const result = spawnSync(program, args, { encoding: "utf8", maxBuffer: 64 << 20 });
  const wall = Number(process.hrtime.bigint() - started) / 1e6;
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")} exited ${result.status}: ${result.stderr}`);
  return wall;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const measure = (program, args) => median(Array.from({ length: runs }, () => timeRun(program, args)));

/** The first redacted page must have lost its tenth line's start in both outputs. */
function checkRedacted(file) {
  execFileSync("qpdf", ["--check", file], { stdio: "ignore" });
  const text = execFileSync("pdftotext", ["-q", "-f", "1", "-l", "1", file, "-"], { encoding: "utf8" });
  if (text.includes("Line 10 of page 1:")) throw new Error(`${file} still shows the redacted line start`);
  if (!text.includes("Line 11 of page 1:")) throw new Error(`${file} lost text outside the box`);
}

const folder = mkdtempSync(path.join(tmpdir(), "corvex-redaction-bench-"));
try {
  const input = path.join(folder, "in.pdf");
  const ours = path.join(folder, "corvex.pdf");
  const theirs = path.join(folder, "mutool.pdf");
  const script = path.join(folder, "redact.js");
  writeFileSync(input, textDocument());
  writeFileSync(script, mutoolScript());
  const rects = REDACTED_PAGES.flatMap((page) => ["--rect", `${page}:${BOX.x},${BOX.y},${BOX.width},${BOX.height}`]);
  const corvexMs = measure(corvex, ["redact", input, ...rects, "-o", ours, "--quiet"]);
  const mutoolMs = measure("mutool", ["run", script, input, theirs]);
  checkRedacted(ours);
  checkRedacted(theirs);
  console.log(`${PAGES} pages, one box on each of ${REDACTED_PAGES.length} pages, median wall time of ${runs} runs`);
  console.log(`mutool run (Redact annotations + applyRedactions): ${mutoolMs.toFixed(0)} ms`);
  console.log(`corvex redact: ${corvexMs.toFixed(0)} ms  ratio ${(corvexMs / mutoolMs).toFixed(2)}x`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
