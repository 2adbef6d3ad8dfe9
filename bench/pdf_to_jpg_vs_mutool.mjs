// Side by side: "PDF to JPG" (`corvex render --dpi 150 --format jpg -o out.zip`, two workers, each
// page encoded as JPEG quality 90 and stored in one ZIP) against `mutool draw -r 150` writing one
// PNG (and one PNM, the rendering alone) per page, on the same 100-page document: 30 lines of
// Helvetica and a 400 × 300 RGB picture on each page. Prints median wall times and the ratios.
//   node bench/pdf_to_jpg_vs_mutool.mjs [path/to/corvex] [runs]
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";

import { pdfFromObjects } from "../tests/fixtures/make_pdf.mjs";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 3);
const PAGES = 100;
const LINES = 30;
const IMAGE_WIDTH = 400;
const IMAGE_HEIGHT = 300;

/** A smooth picture different on every page: colour bands that shift with the page number. */
function pictureSamples(page) {
  const samples = Buffer.alloc(IMAGE_WIDTH * IMAGE_HEIGHT * 3);
  let at = 0;
  for (let y = 0; y < IMAGE_HEIGHT; y += 1)
    for (let x = 0; x < IMAGE_WIDTH; x += 1) {
      samples[at++] = (x + page * 7) & 255;
      samples[at++] = (y * 2 + page * 13) & 255;
      samples[at++] = ((x + y) / 3 + page * 29) & 255;
    }
  return samples;
}

function benchDocument() {
  // Objects: 1 catalog, 2 pages, 3 font; then per page: page, contents, image.
  const pageIds = Array.from({ length: PAGES }, (_, index) => 4 + 3 * index);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${PAGES} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  pageIds.forEach((id, index) => {
    let content = "BT /F1 10 Tf 12 TL 72 760 Td\n";
    for (let line = 1; line <= LINES; line += 1)
      content += `(Line ${line} of page ${index + 1}: the quick brown fox jumps over the lazy dog) Tj T*\n`;
    content += "ET\nq 400 0 0 300 106 60 cm /Im1 Do Q";
    const image = deflateSync(pictureSamples(index + 1)).toString("latin1");
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 ${id + 2} 0 R >> >> /Contents ${id + 1} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    objects.push(
      `<< /Type /XObject /Subtype /Image /Width ${IMAGE_WIDTH} /Height ${IMAGE_HEIGHT} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length ${image.length} >>\nstream\n${image}\nendstream`,
    );
  });
  return pdfFromObjects(objects);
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

/** The entry count in a ZIP's end-of-central-directory record. */
function zipEntryCount(file) {
  const bytes = readFileSync(file);
  for (let at = bytes.length - 22; at >= 0; at -= 1)
    if (bytes.readUInt32LE(at) === 0x06054b50) return bytes.readUInt16LE(at + 10);
  throw new Error(`${file} is not a ZIP archive`);
}

const folder = mkdtempSync(path.join(tmpdir(), "corvex-jpg-bench-"));
try {
  const input = path.join(folder, "in.pdf");
  writeFileSync(input, benchDocument());
  const zip = path.join(folder, "out.zip");
  const corvexMs = measure(corvex, ["render", input, "--dpi", "150", "--format", "jpg", "-o", zip, "--quiet"]);
  if (zipEntryCount(zip) !== PAGES) throw new Error(`the archive does not hold ${PAGES} pictures`);
  const pngMs = measure("mutool", ["draw", "-q", "-r", "150", "-o", path.join(folder, "out%d.png"), input]);
  const pnmMs = measure("mutool", ["draw", "-q", "-r", "150", "-o", path.join(folder, "out%d.pnm"), input]);
  const pngs = readdirSync(folder).filter((name) => name.endsWith(".png")).length;
  if (pngs !== PAGES) throw new Error(`mutool wrote ${pngs} PNG files`);
  console.log(`${PAGES} pages at 150 dpi (1275 × 1650 pixels each), median wall time of ${runs} runs`);
  console.log(`mutool draw -r 150, PNG per page: ${pngMs.toFixed(0)} ms`);
  console.log(`mutool draw -r 150, PNM per page (no compression): ${pnmMs.toFixed(0)} ms`);
  console.log(
    `corvex render --dpi 150 --format jpg -o out.zip: ${corvexMs.toFixed(0)} ms  ratio ${(corvexMs / pngMs).toFixed(2)}x (PNG), ` +
      `${(corvexMs / pnmMs).toFixed(2)}x (PNM)`,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
