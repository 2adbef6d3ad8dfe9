// Side by side: `corvex compress` at every level against Ghostscript (pdfwrite with
// -dPDFSETTINGS=/ebook and /screen) and against qpdf's lossless rewrite
// (--object-streams=generate --recompress-flate --compression-level=9), on four documents the
// script writes itself: text-only (office-like, embedded TrueType subsets, TJ kerning, table rules,
// weakly compressed content), photo-heavy (camera-like JPEGs at quality 92), lossless-photo (the
// same kind of photos as Flate RGB) and merged (20 copies of a letterhead page, each copy with its
// own logo and font objects). Measures size, wall time (one run each), PSNR of the pages with
// images at 150 dpi against the input's rendering, qpdf --check and pdftotext's words; prints a
// table, writes it as JSON next to the outputs and says whether the goals hold.
//   node bench/compress_vs_gs_qpdf.mjs [--keep DIR] [--corvex path/to/corvex]
// With --keep the inputs and outputs stay in DIR (the generated photos are reused on a rerun).
/* global console */
import { execFileSync, spawnSync } from "node:child_process";
import {
  constants,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

import { checkPdf, writeInputs } from "./compress_bench_inputs.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const LEVELS = ["low", "medium", "high", "max"];
const RENDER_DPI = 150;

/** @returns {{keep: string | null, corvex: string}} */
function parseArguments(argv) {
  const options = { keep: null, corvex: path.join(REPO, "build/cli/corvex") };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === "--keep") options.keep = path.resolve(argv[(i += 1)]);
    else if (argv[i] === "--corvex") options.corvex = path.resolve(argv[(i += 1)]);
    else throw new Error(`unknown argument ${argv[i]}; usage: [--keep DIR] [--corvex path/to/corvex]`);
  }
  return options;
}

// ---------------------------------------------------------------------------------------------
// Running the tools and judging their outputs

/**
 * Wall-clock seconds of one run, its processor seconds (user + system, from /usr/bin/time, which
 * stay meaningful when other work shares the machine) and its standard output; fails on an
 * unexpected exit status.
 */
function timed(command, args, okStatuses, folder) {
  const usage = path.join(folder, "usage.txt");
  const started = process.hrtime.bigint();
  const result = spawnSync("/usr/bin/time", ["-f", "%U %S", "-o", usage, command, ...args], {
    encoding: "utf8",
    maxBuffer: 1 << 26,
  });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (!okStatuses.includes(result.status))
    throw new Error(`${command} ${args.join(" ")} exited ${result.status}: ${result.stderr}`);
  const [user, system] = readFileSync(usage, "utf8").trim().split("\n").at(-1).split(" ").map(Number);
  return { seconds, cpuSeconds: user + system, stdout: result.stdout };
}

/** The tools compared, each as (input, output) => [command, args, ok exit statuses]. */
function toolsFor(corvex, withCorvex) {
  const gs = (setting) => (input, output) => [
    "gs",
    [
      "-sDEVICE=pdfwrite",
      `-dPDFSETTINGS=/${setting}`,
      "-dNOPAUSE",
      "-dBATCH",
      "-dQUIET",
      `-sOutputFile=${output}`,
      input,
    ],
    [0],
  ];
  const corvexLevels = withCorvex
    ? LEVELS.map((level) => ({
        name: `corvex ${level}`,
        command: (input, output) => [
          corvex,
          ["compress", input, "-o", output, "--level", level, "--json", "--quiet"],
          [0],
        ],
      }))
    : [];
  return [
    ...corvexLevels,
    { name: "gs /ebook", command: gs("ebook") },
    { name: "gs /screen", command: gs("screen") },
    {
      name: "qpdf -9",
      command: (input, output) => [
        "qpdf",
        ["--object-streams=generate", "--recompress-flate", "--compression-level=9", input, output],
        [0, 3],
      ],
    },
  ];
}

/** Every page in `pages` drawn by MuPDF at 150 dpi as RGB samples (binary PPM, header stripped). */
function renderPages(file, pages, folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  execFileSync(
    "mutool",
    ["draw", "-q", "-r", String(RENDER_DPI), "-c", "rgb", "-o", `${folder}/p%03d.ppm`, file, pages],
    {
      stdio: "ignore", // MuPDF's "ICC support is not available" notes
    },
  );
  const [first, last] = pages.split("-").map(Number);
  return Array.from({ length: last - first + 1 }, (_, i) => {
    const ppm = readFileSync(path.join(folder, `p${String(first + i).padStart(3, "0")}.ppm`));
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString("latin1", 0, 40));
    if (!header) throw new Error(`unexpected PPM from mutool for ${file}`);
    return { width: Number(header[1]), height: Number(header[2]), samples: ppm.subarray(header[0].length) };
  });
}

/** PSNR over all samples of all pages together (one pooled mean squared error); Infinity when identical. */
function psnr(reference, candidate) {
  let squared = 0;
  let count = 0;
  reference.forEach((page, index) => {
    const other = candidate[index];
    if (!other || other.width !== page.width || other.height !== page.height) throw new Error("page sizes differ");
    for (let i = 0; i < page.samples.length; i += 1) {
      const d = page.samples[i] - other.samples[i];
      squared += d * d;
    }
    count += page.samples.length;
  });
  return squared === 0 ? Infinity : 10 * Math.log10((255 * 255) / (squared / count));
}

const words = (file) =>
  execFileSync("pdftotext", ["-q", file, "-"], { encoding: "utf8", maxBuffer: 1 << 26 }).split(/\s+/);

/** "same", or where pdftotext's words first differ from the input's. */
function compareWords(expected, actual) {
  const at = expected.findIndex((word, i) => actual[i] !== word);
  if (at < 0 && actual.length === expected.length) return "same";
  const index = at < 0 ? expected.length : at;
  return `differs at word ${index} (${JSON.stringify(expected[index])} vs ${JSON.stringify(actual[index])})`;
}

function measureInput(input, tools, folder) {
  const before = readFileSync(input.file).length;
  const reference = input.imagePages ? renderPages(input.file, input.imagePages, path.join(folder, "render")) : null;
  const inputWords = words(input.file);
  return tools.map((tool) => {
    const output = path.join(folder, `${input.name}.${tool.name.replace(/[^a-z0-9]+/gi, "_")}.pdf`);
    const [command, args, ok] = tool.command(input.file, output);
    const { seconds, cpuSeconds, stdout } = timed(command, args, ok, folder);
    const after = readFileSync(output).length;
    const report = tool.name.startsWith("corvex") ? JSON.parse(stdout.trim().split("\n").at(-1)) : null;
    const rendered = reference ? renderPages(output, input.imagePages, path.join(folder, "render-out")) : null;
    const row = {
      input: input.name,
      tool: tool.name,
      inputBytes: before,
      bytes: after,
      percent: (100 * after) / before,
      psnr: reference ? psnr(reference, rendered) : null,
      seconds,
      cpuSeconds,
      check: checkPdf(output),
      words: compareWords(inputWords, words(output)),
      warnings: report?.warnings ?? [],
      keptOriginal: report?.keptOriginal ?? null,
    };
    console.error(
      `  ${input.name} / ${tool.name}: ${after} bytes, ${seconds.toFixed(2)} s (cpu ${cpuSeconds.toFixed(2)} s)`,
    );
    return row;
  });
}

// ---------------------------------------------------------------------------------------------
// Reporting

const formatPsnr = (value) => (value === null ? "–" : value === Infinity ? "identical" : value.toFixed(2));

function printTable(rows) {
  const header = [
    "input",
    "tool",
    "size (bytes)",
    "% of input",
    "PSNR dB",
    "time s",
    "cpu s",
    "qpdf --check",
    "pdftotext words",
  ];
  const cells = rows.map((r) => [
    r.input,
    r.tool,
    String(r.bytes),
    r.percent.toFixed(1),
    formatPsnr(r.psnr),
    r.seconds.toFixed(2),
    r.cpuSeconds.toFixed(2),
    r.check,
    r.words,
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) =>
    `| ${c.map((v, i) => (i >= 2 && i <= 6 ? v.padStart(widths[i]) : v.padEnd(widths[i]))).join(" | ")} |`;
  console.log(line(header));
  console.log(`|${widths.map((w, i) => (i >= 2 && i <= 6 ? `${"-".repeat(w + 1)}:` : "-".repeat(w + 2))).join("|")}|`);
  for (const c of cells) console.log(line(c));
}

/** The goals, per input: each a sentence and whether it holds. */
function judgeGoals(rows) {
  const verdicts = [];
  for (const input of [...new Set(rows.map((r) => r.input))]) {
    const list = rows.filter((r) => r.input === input);
    const find = (tool) => list.find((r) => r.tool === tool);
    const ebook = find("gs /ebook");
    const qpdf = find("qpdf -9");
    const corvexRows = list.filter((r) => r.tool.startsWith("corvex"));
    if (!corvexRows.length) continue;
    const largest = corvexRows.reduce((a, b) => (b.bytes > a.bytes ? b : a));
    verdicts.push({
      input,
      goal: "never larger than the input",
      holds: largest.bytes <= largest.inputBytes,
      detail: `largest output ${largest.tool}: ${largest.percent.toFixed(1)} % of the input`,
    });
    const high = find("corvex high");
    const sizeRatio = high.bytes / ebook.bytes;
    const betterPsnr = high.psnr === null || high.psnr > ebook.psnr;
    verdicts.push({
      input,
      goal: "high: size within 10 % of gs /ebook, higher PSNR",
      holds: sizeRatio <= 1.1 && betterPsnr,
      detail: `high ${high.bytes} B = ${(100 * sizeRatio).toFixed(1)} % of /ebook (${ebook.bytes} B); PSNR ${formatPsnr(high.psnr)} vs ${formatPsnr(ebook.psnr)} dB`,
    });
    const low = find("corvex low");
    verdicts.push({
      input,
      goal: "low: at least qpdf's lossless saving",
      holds: low.bytes <= qpdf.bytes,
      detail: `low saves ${(100 - low.percent).toFixed(1)} %, qpdf ${(100 - qpdf.percent).toFixed(1)} %`,
    });
    const slowest = corvexRows.reduce((a, b) => (b.seconds > a.seconds ? b : a));
    verdicts.push({
      input,
      goal: "wall time at most gs /ebook's",
      holds: slowest.seconds <= ebook.seconds,
      detail: `slowest ${slowest.tool} ${slowest.seconds.toFixed(2)} s, gs /ebook ${ebook.seconds.toFixed(2)} s; ${corvexRows.map((r) => `${r.tool.slice(7)} ${r.seconds.toFixed(2)}`).join(", ")}`,
    });
  }
  return verdicts;
}

function corvexCompressWorks(corvex) {
  const result = spawnSync(corvex, ["compress", "--help"], { encoding: "utf8" });
  return result.status === 0 && result.stdout.includes("--level");
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const folder = options.keep ?? mkdtempSync(path.join(tmpdir(), "corvex-compress-bench-"));
  mkdirSync(folder, { recursive: true });
  // A copy, so that a rebuild of the tree during the run does not swap the binary under test.
  const corvex = path.join(folder, "corvex-under-test");
  try {
    if (existsSync(options.corvex)) copyFileSync(options.corvex, corvex, constants.COPYFILE_FICLONE);
    const withCorvex = corvexCompressWorks(corvex);
    if (!withCorvex) console.error(`${options.corvex} has no working "compress"; comparing Ghostscript and qpdf only`);
    const started = process.hrtime.bigint();
    const inputs = await writeInputs(folder);
    console.error(`inputs written in ${(Number(process.hrtime.bigint() - started) / 1e9).toFixed(1)} s`);
    const tools = toolsFor(corvex, withCorvex);
    const rows = inputs.flatMap((input) => measureInput(input, tools, folder));
    console.log(
      `Compression side by side, one run each; PSNR at ${RENDER_DPI} dpi (MuPDF, RGB) over the pages with images`,
    );
    printTable(rows);
    const verdicts = judgeGoals(rows);
    for (const v of verdicts) console.log(`${v.holds ? "HOLDS " : "MISSED"}  ${v.input}: ${v.goal} — ${v.detail}`);
    const warnings = rows
      .filter((r) => r.warnings.length)
      .map((r) => `${r.input} / ${r.tool}: ${r.warnings.join(" ")}`);
    for (const w of warnings) console.log(`warning ${w}`);
    const json = path.join(folder, "results.json");
    const serialisable = rows.map((r) => ({ ...r, psnr: r.psnr === Infinity ? "identical" : r.psnr }));
    writeFileSync(json, `${JSON.stringify({ renderDpi: RENDER_DPI, rows: serialisable, verdicts }, null, 2)}\n`);
    if (options.keep) console.log(`inputs, outputs and ${json} kept in ${folder}`);
    else {
      const kept = path.join(tmpdir(), "corvex-compress-bench.json");
      copyFileSync(json, kept);
      console.log(`results written to ${kept}`);
    }
  } finally {
    rmSync(corvex, { force: true });
    if (!options.keep) rmSync(folder, { recursive: true, force: true });
  }
}

await main();
