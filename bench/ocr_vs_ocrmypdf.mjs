// Side by side: `corvex ocr` against ocrmypdf (same Tesseract, same language data, both cores) on
// the same 20-page scanned document: pages of known text in Times, rendered at 300 dpi in gray by
// MuPDF and put back as an image-only PDF. Prints the median wall-clock time of each, their
// ratio, and the share of the known words pdftotext finds in each output.
//   node bench/ocr_vs_ocrmypdf.mjs [path/to/corvex] [runs]
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { pdfFromObjects } from "../tests/fixtures/make_pdf.mjs";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 3);
const PAGES = 20;
const LINES = 40;
const WORDS_PER_LINE = 11;
const VOCABULARY = (
  "the invoice number was paid on monday morning after a long review of every account and its " +
  "statement while scanned pages carry no text until they are recognised so readers can search select " +
  "and copy what the image shows quarterly report figures growth market customer service delivery " +
  "contract signature payment balance interest transfer period summary total amount section page"
).split(" ");

/** A small deterministic generator, so every run reads the same words. */
function randomWords(count, seed) {
  let state = seed;
  return Array.from({ length: count }, () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return VOCABULARY[state % VOCABULARY.length];
  });
}

/** The text document and, page by page, the words it shows. */
function textDocument() {
  const pageIds = Array.from({ length: PAGES }, (_, index) => 4 + 2 * index);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${PAGES} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
  ];
  const pageWords = [];
  pageIds.forEach((id, index) => {
    const words = randomWords(LINES * WORDS_PER_LINE, index + 1);
    pageWords.push(words);
    let content = "BT /F1 11 Tf 15 TL 60 740 Td\n";
    for (let line = 0; line < LINES; line += 1)
      content += `(${words.slice(line * WORDS_PER_LINE, (line + 1) * WORDS_PER_LINE).join(" ")}) Tj T*\n`;
    content += "ET";
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  });
  return { pdf: pdfFromObjects(objects), pageWords };
}

/** Renders every page at 300 dpi in gray and writes the rasters back as an image-only PDF. */
function scannedDocument(folder, textPdf) {
  const text = path.join(folder, "text.pdf");
  writeFileSync(text, textPdf);
  execFileSync("mutool", ["draw", "-q", "-r", "300", "-c", "gray", "-o", path.join(folder, "page-%03d.png"), text]);
  const images = readdirSync(folder)
    .filter((name) => name.startsWith("page-"))
    .sort()
    .map((name) => path.join(folder, name));
  const scan = path.join(folder, "scan.pdf");
  execFileSync("mutool", ["convert", "-O", "compress", "-o", scan, ...images]);
  return scan;
}

/** Wall-clock milliseconds of one run; fails on an unexpected exit status. */
function timeRun(program, args) {
  const started = process.hrtime.bigint();
  const run = spawnSync(program, args, { stdio: ["ignore", "ignore", "pipe"] });
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error(`${program} exited with ${run.status}: ${run.stderr}`);
  return elapsed;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Share of the known words (each counted once per page) pdftotext finds, page by page. */
function wordRecall(file, pageWords) {
  let found = 0;
  let total = 0;
  pageWords.forEach((words, index) => {
    const page = String(index + 1);
    const text = execFileSync("pdftotext", ["-f", page, "-l", page, "-layout", file, "-"], { encoding: "utf8" });
    const pool = new Map();
    for (const word of text
      .toLowerCase()
      .split(/[^a-z]+/)
      .filter(Boolean))
      pool.set(word, (pool.get(word) ?? 0) + 1);
    for (const word of words) {
      total += 1;
      const left = pool.get(word) ?? 0;
      if (left > 0) {
        found += 1;
        pool.set(word, left - 1);
      }
    }
  });
  return found / total;
}

const folder = mkdtempSync(path.join(tmpdir(), "corvex-ocr-bench-"));
try {
  const { pdf, pageWords } = textDocument();
  const scan = scannedDocument(folder, pdf);
  const ours = path.join(folder, "corvex.pdf");
  const theirs = path.join(folder, "ocrmypdf.pdf");
  const corvexArgs = ["ocr", scan, "--lang", "eng", "--jobs", "2", "--quiet", "-o", ours];
  // ocrmypdf writes plain PDF here (no PDF/A conversion through Ghostscript, no optimisation),
  // so both do the same work: render, recognise, add the layer.
  const ocrmypdfArgs = ["--jobs", "2", "-l", "eng", "--output-type", "pdf", "--optimize", "0", "--quiet", scan, theirs];
  const times = { corvex: [], ocrmypdf: [] };
  for (let run = 0; run < runs; run += 1) {
    times.corvex.push(timeRun(corvex, corvexArgs));
    times.ocrmypdf.push(timeRun("ocrmypdf", ocrmypdfArgs));
  }
  const ourTime = median(times.corvex);
  const theirTime = median(times.ocrmypdf);
  console.log(`${PAGES} scanned pages at 300 dpi, eng, 2 jobs, median of ${runs} runs`);
  console.log(
    `corvex ocr: ${(ourTime / 1000).toFixed(2)} s, word recall ${(100 * wordRecall(ours, pageWords)).toFixed(1)} %`,
  );
  console.log(
    `ocrmypdf:   ${(theirTime / 1000).toFixed(2)} s, word recall ${(100 * wordRecall(theirs, pageWords)).toFixed(1)} %`,
  );
  console.log(`ratio corvex / ocrmypdf: ${(ourTime / theirTime).toFixed(2)}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
