// Side by side: `corvex forms flatten` against qpdf's own (`qpdf --generate-appearances
// --flatten-annotations=all`) on a 200-page form as office suites write it: ten filled text fields a
// page, NeedAppearances true and empty appearance streams. Both regenerate every field's appearance,
// draw it into its page and remove the fields. Prints median wall-clock times, their ratio and the
// output sizes; both outputs must pass qpdf --check and show the last page's values to pdftotext.
//   node bench/forms_flatten_vs_qpdf.mjs [path/to/corvex] [runs]
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { pdfFromObjects } from "../tests/fixtures/make_pdf.mjs";

const corvex = path.resolve(process.argv[2] ?? "build/cli/corvex");
const runs = Number(process.argv[3] ?? 5);
const PAGES = 200;
const FIELDS = 10;

/** Objects: 1 catalog, 2 pages, 3 font, then per page: page, content, and each field's widget and
 * empty appearance. */
function officeSuiteForm() {
  const objects = [
    "", // catalog, written last (it names every field)
    "",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >> /Length 0 >>\nstream\n\nendstream",
  ];
  const pageIds = [];
  const fieldIds = [];
  for (let page = 1; page <= PAGES; page += 1) {
    const pageId = objects.length + 1;
    const contentId = pageId + 1;
    const widgets = Array.from({ length: FIELDS }, (_, index) => contentId + 1 + 2 * index);
    pageIds.push(pageId);
    fieldIds.push(...widgets);
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contentId} 0 R /Annots [${widgets.map((id) => `${id} 0 R`).join(" ")}] >>`,
    );
    const content = `BT /F1 14 Tf 72 740 Td (Application page ${page}) Tj ET`;
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    for (let field = 0; field < FIELDS; field += 1) {
      const top = 700 - field * 60;
      objects.push(
        `<< /Type /Annot /Subtype /Widget /FT /Tx /T (p${page}f${field}) /V (Value ${field} of page ${page}) /Rect [72 ${top - 20} 272 ${top}] /P ${pageId} 0 R /F 4 /DA (/Helv 11 Tf 0 g) /MK << /BC [0.5] /BG [1] >> /AP << /N ${objects.length + 2} 0 R >> >>`,
      );
      // qpdf needs the font in the empty appearance's own resources to write the value into it.
      objects.push(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >> /Length 0 >>\nstream\n\nendstream",
      );
    }
  }
  objects[0] = `<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [${fieldIds.map((id) => `${id} 0 R`).join(" ")}] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>`;
  objects[1] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${PAGES} >>`;
  return pdfFromObjects(objects);
}

/** Wall-clock milliseconds of one run; fails on an unexpected exit status. */
function timeRun(program, args, okStatuses = [0]) {
  const started = process.hrtime.bigint();
  const result = spawnSync(program, args, { encoding: "utf8", maxBuffer: 64 << 20 });
  const wall = Number(process.hrtime.bigint() - started) / 1e6;
  if (!okStatuses.includes(result.status))
    throw new Error(`${program} ${args.join(" ")} exited ${result.status}: ${result.stderr}`);
  return wall;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const measure = (program, args, okStatuses) =>
  median(Array.from({ length: runs }, () => timeRun(program, args, okStatuses)));

/** No field left, and the first and last pages' values read as text. */
function checkFlattened(file) {
  execFileSync("qpdf", ["--check", file], { stdio: "ignore" });
  const fields = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=acroform", file], { encoding: "utf8" }))
    .acroform.fields;
  if (fields.length !== 0) throw new Error(`${file} still has ${fields.length} fields`);
  for (const page of [1, PAGES]) {
    const text = execFileSync("pdftotext", ["-q", "-f", `${page}`, "-l", `${page}`, file, "-"], { encoding: "utf8" });
    for (let field = 0; field < FIELDS; field += 1)
      if (!text.includes(`Value ${field} of page ${page}`))
        throw new Error(`${file} does not show field ${field} of page ${page}`);
  }
}

const folder = mkdtempSync(path.join(tmpdir(), "corvex-flatten-bench-"));
try {
  const input = path.join(folder, "in.pdf");
  const ours = path.join(folder, "corvex.pdf");
  const theirs = path.join(folder, "qpdf.pdf");
  writeFileSync(input, officeSuiteForm());
  const corvexMs = measure(corvex, ["forms", "flatten", input, "-o", ours, "--quiet"]);
  // qpdf exits 3 when it wrote the file with warnings.
  const qpdfMs = measure("qpdf", ["--generate-appearances", "--flatten-annotations=all", input, theirs], [0, 3]);
  checkFlattened(ours);
  checkFlattened(theirs);
  console.log(
    `${PAGES} pages, ${FIELDS} filled text fields a page (NeedAppearances), median wall time of ${runs} runs`,
  );
  console.log(
    `qpdf --generate-appearances --flatten-annotations=all: ${qpdfMs.toFixed(0)} ms, ${statSync(theirs).size} bytes`,
  );
  console.log(
    `corvex forms flatten: ${corvexMs.toFixed(0)} ms, ${statSync(ours).size} bytes  ratio ${(corvexMs / qpdfMs).toFixed(2)}x`,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
