// The four documents of the compression benchmark (bench/compress_vs_gs_qpdf.mjs), written
// deterministically without network or sample files: text-only (30 office-like pages, embedded
// TrueType subsets, TJ arrays with kerning and justification, table rules, content Flate level 1),
// photo-heavy (camera-like 3000×2000 JPEGs at quality 92 made by ImageMagick), lossless-photo (the
// same photos as Flate RGB) and merged (20 separately written copies of a letterhead page with a
// logo and an embedded font, concatenated by qpdf). Every input passes qpdf --check.
import { Buffer } from "node:buffer";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";

const FONT_DIR = "/usr/share/fonts/truetype/crosextra";
const A4 = { width: 595.276, height: 841.89 };

// ---------------------------------------------------------------------------------------------
// Writing PDF objects

/** Objects numbered from 1, each a dictionary and an optional stream, with an exact xref table. */
class PdfWriter {
  constructor() {
    /** @type {Buffer[]} */
    this.objects = [];
  }

  reserve() {
    this.objects.push(Buffer.alloc(0));
    return this.objects.length;
  }

  /** @param {string} dictionary @param {Buffer} [stream] @param {number} [id] @returns {number} */
  add(dictionary, stream, id = this.reserve()) {
    const body = stream
      ? Buffer.concat([
          Buffer.from(`${dictionary.replace(/>>\s*$/, "")} /Length ${stream.length} >>\nstream\n`, "latin1"),
          stream,
          Buffer.from("\nendstream", "latin1"),
        ])
      : Buffer.from(dictionary, "latin1");
    this.objects[id - 1] = body;
    return id;
  }

  /** @param {number} root @param {number} info @returns {Buffer} */
  toBuffer(root, info) {
    const parts = [Buffer.from("%PDF-1.6\n%\xe2\xe3\xcf\xd3\n", "latin1")];
    let offset = parts[0].length;
    const offsets = this.objects.map((body, index) => {
      const start = offset;
      const framed = Buffer.concat([
        Buffer.from(`${index + 1} 0 obj\n`, "latin1"),
        body,
        Buffer.from("\nendobj\n", "latin1"),
      ]);
      parts.push(framed);
      offset += framed.length;
      return start;
    });
    let tail = `xref\n0 ${this.objects.length + 1}\n0000000000 65535 f \n`;
    tail += offsets.map((start) => `${String(start).padStart(10, "0")} 00000 n \n`).join("");
    tail += `trailer\n<< /Size ${this.objects.length + 1} /Root ${root} 0 R /Info ${info} 0 R >>\n`;
    tail += `startxref\n${offset}\n%%EOF\n`;
    parts.push(Buffer.from(tail, "latin1"));
    return Buffer.concat(parts);
  }
}

/** A number as producers print coordinates: at most three decimals, no trailing zeros. */
const num = (value) => String(Number(value.toFixed(3)));

/** @param {string} text @returns {string} a PDF literal string */
const literal = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

function infoObject(writer, producer) {
  return writer.add(`<< /Producer ${literal(producer)} /CreationDate (D:20240311094512+01'00') >>`);
}

/** Catalog and page tree over page dictionaries written as `(parent) => dictionary`. */
function finishDocument(writer, pageBuilders, producer) {
  const pagesId = writer.reserve();
  const kids = pageBuilders.map((build) => writer.add(build(pagesId)));
  writer.add(
    `<< /Type /Pages /Kids [${kids.map((id) => `${id} 0 R`).join(" ")}] /Count ${kids.length} >>`,
    undefined,
    pagesId,
  );
  const root = writer.add(`<< /Type /Catalog /Pages ${pagesId} 0 R >>`);
  return writer.toBuffer(root, infoObject(writer, producer));
}

// ---------------------------------------------------------------------------------------------
// Embedded TrueType fonts (subsets keeping glyph ids, WinAnsi encoding, widths read from hmtx)

/** The table directory of a TrueType file: tag → {offset, length}. */
function tableDirectory(bytes) {
  const tables = new Map();
  for (let i = 0; i < bytes.readUInt16BE(4); i += 1) {
    const entry = 12 + 16 * i;
    tables.set(bytes.toString("latin1", entry, entry + 4), {
      offset: bytes.readUInt32BE(entry + 8),
      length: bytes.readUInt32BE(entry + 12),
    });
  }
  return tables;
}

/**
 * A TrueType font reduced to the glyphs of codes 32–126 (and their composite parts), glyph ids
 * kept, as office suites and TeX embed subsets; returns it under a six-letter subset tag.
 * @param {string} file @param {string} tag
 * @returns {{name: string, bytes: Buffer, widths: number[], descriptor: string}}
 */
function readTrueType(file, tag) {
  const whole = readFileSync(file);
  const tables = tableDirectory(whole);
  const at = (name) => tables.get(name).offset;
  const unitsPerEm = whole.readUInt16BE(at("head") + 18);
  const scale = (units) => Math.round((units * 1000) / unitsPerEm);
  const bbox = [36, 38, 40, 42].map((offset) => scale(whole.readInt16BE(at("head") + offset)));
  const metrics = whole.readUInt16BE(at("hhea") + 34);
  const advance = (glyph) => whole.readUInt16BE(at("hmtx") + 4 * Math.min(glyph, metrics - 1));
  const glyphOf = unicodeGlyphLookup(whole, at("cmap"));
  const codes = Array.from({ length: 95 }, (_, i) => 32 + i);
  const widths = codes.map((code) => scale(advance(glyphOf(code))));
  const italicAngle = whole.readInt32BE(at("post") + 4) / 65536;
  const name = `${tag}+${path.basename(file, ".ttf")}`;
  const flags = 32 | 2 | (italicAngle !== 0 ? 64 : 0);
  const descriptor =
    `/Type /FontDescriptor /FontName /${name} /Flags ${flags} /FontBBox [${bbox.join(" ")}] ` +
    `/ItalicAngle ${italicAngle} /Ascent ${scale(whole.readInt16BE(at("hhea") + 4))} /Descent ${scale(whole.readInt16BE(at("hhea") + 6))} ` +
    `/CapHeight ${scale(whole.readInt16BE(at("OS/2") + 88))} /StemV 80`;
  const bytes = subsetGlyphs(whole, tables, new Set([0, ...codes.map(glyphOf)]));
  return { name, bytes, widths, descriptor };
}

/** The glyph ids a composite glyph is made of. */
function componentGlyphs(bytes, start) {
  const parts = [];
  let p = start + 10;
  for (;;) {
    const flags = bytes.readUInt16BE(p);
    parts.push(bytes.readUInt16BE(p + 2));
    p += 4 + (flags & 1 ? 4 : 2) + (flags & 8 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
    if (!(flags & 0x20)) return parts;
  }
}

const SUBSET_TABLES = [
  "OS/2",
  "cmap",
  "cvt ",
  "fpgm",
  "glyf",
  "head",
  "hhea",
  "hmtx",
  "loca",
  "maxp",
  "name",
  "post",
  "prep",
];

/** Rewrites glyf/loca with only the `keep` glyphs' outlines (others empty), layout tables dropped. */
function subsetGlyphs(whole, tables, keep) {
  const glyf = tables.get("glyf").offset;
  const locaAt = tables.get("loca").offset;
  const longLoca = whole.readInt16BE(tables.get("head").offset + 50) === 1;
  const glyphCount = whole.readUInt16BE(tables.get("maxp").offset + 4);
  const loca = (g) => (longLoca ? whole.readUInt32BE(locaAt + 4 * g) : 2 * whole.readUInt16BE(locaAt + 2 * g));
  const pending = [...keep];
  while (pending.length) {
    const glyph = pending.pop();
    if (loca(glyph + 1) === loca(glyph) || whole.readInt16BE(glyf + loca(glyph)) >= 0) continue;
    for (const part of componentGlyphs(whole, glyf + loca(glyph))) {
      if (keep.has(part)) continue;
      keep.add(part);
      pending.push(part);
    }
  }
  const outlines = [];
  const newLoca = Buffer.alloc(4 * (glyphCount + 1));
  let size = 0;
  for (let g = 0; g < glyphCount; g += 1) {
    newLoca.writeUInt32BE(size, 4 * g);
    if (!keep.has(g)) continue;
    const outline = whole.subarray(glyf + loca(g), glyf + loca(g + 1));
    const padded = Buffer.concat([outline, Buffer.alloc((4 - (outline.length % 4)) % 4)]);
    outlines.push(padded);
    size += padded.length;
  }
  newLoca.writeUInt32BE(size, 4 * glyphCount);
  const data = new Map();
  for (const tag of SUBSET_TABLES) {
    const table = tables.get(tag);
    if (table) data.set(tag, Buffer.from(whole.subarray(table.offset, table.offset + table.length)));
  }
  data.set("glyf", Buffer.concat(outlines));
  data.set("loca", newLoca);
  data.get("head").writeInt16BE(1, 50);
  data.get("head").writeUInt32BE(0, 8);
  return assembleTrueType(data);
}

function tableChecksum(buffer) {
  const padded = Buffer.concat([buffer, Buffer.alloc((4 - (buffer.length % 4)) % 4)]);
  let sum = 0;
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
}

/** An sfnt file of the tables in `data` (tag order), checksums and head's adjustment set. */
function assembleTrueType(data) {
  const tags = [...data.keys()].sort();
  const power = 2 ** Math.floor(Math.log2(tags.length));
  const header = Buffer.alloc(12 + 16 * tags.length);
  header.writeUInt32BE(0x00010000, 0);
  header.writeUInt16BE(tags.length, 4);
  header.writeUInt16BE(power * 16, 6);
  header.writeUInt16BE(Math.log2(power), 8);
  header.writeUInt16BE(tags.length * 16 - power * 16, 10);
  let offset = header.length;
  const bodies = tags.map((tag, i) => {
    const table = data.get(tag);
    const entry = 12 + 16 * i;
    header.write(tag, entry, "latin1");
    header.writeUInt32BE(tableChecksum(table), entry + 4);
    header.writeUInt32BE(offset, entry + 8);
    header.writeUInt32BE(table.length, entry + 12);
    const padded = Buffer.concat([table, Buffer.alloc((4 - (table.length % 4)) % 4)]);
    offset += padded.length;
    return padded;
  });
  const font = Buffer.concat([header, ...bodies]);
  const headAt = header.readUInt32BE(12 + 16 * tags.indexOf("head") + 8);
  font.writeUInt32BE((0xb1b0afba - tableChecksum(font)) >>> 0, headAt + 8);
  return font;
}

/** The glyph of a Unicode code point from the (3,1) format 4 cmap subtable. */
function unicodeGlyphLookup(bytes, cmap) {
  let table = -1;
  for (let i = 0; i < bytes.readUInt16BE(cmap + 2); i += 1) {
    const record = cmap + 4 + 8 * i;
    if (bytes.readUInt16BE(record) === 3 && bytes.readUInt16BE(record + 2) === 1)
      table = cmap + bytes.readUInt32BE(record + 4);
  }
  if (table < 0 || bytes.readUInt16BE(table) !== 4) throw new Error("no Unicode format 4 cmap");
  const segments = bytes.readUInt16BE(table + 6) / 2;
  const ends = table + 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const rangeOffsets = deltas + 2 * segments;
  return (code) => {
    for (let s = 0; s < segments; s += 1) {
      if (code > bytes.readUInt16BE(ends + 2 * s)) continue;
      const start = bytes.readUInt16BE(starts + 2 * s);
      if (code < start) return 0;
      const delta = bytes.readUInt16BE(deltas + 2 * s);
      const rangeAt = rangeOffsets + 2 * s;
      const rangeOffset = bytes.readUInt16BE(rangeAt);
      if (rangeOffset === 0) return (code + delta) & 0xffff;
      const glyph = bytes.readUInt16BE(rangeAt + rangeOffset + 2 * (code - start));
      return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
    }
    return 0;
  };
}

/** Writes the font, its descriptor and its Flate file (at `level`); returns the font's id. */
function embedTrueType(writer, font, level) {
  const file = writer.add(
    `<< /Length1 ${font.bytes.length} /Filter /FlateDecode >>`,
    deflateSync(font.bytes, { level }),
  );
  const descriptor = writer.add(`<< ${font.descriptor} /FontFile2 ${file} 0 R >>`);
  return writer.add(
    `<< /Type /Font /Subtype /TrueType /BaseFont /${font.name} /FirstChar 32 /LastChar 126 ` +
      `/Widths [${font.widths.join(" ")}] /Encoding /WinAnsiEncoding /FontDescriptor ${descriptor} 0 R >>`,
  );
}

/** Helvetica's widths for the Latin letters (a non-embedded standard font, as some producers leave it). */
const HELVETICA = {
  name: "Helvetica",
  widths: Array.from({ length: 95 }, (_, i) => {
    const c = String.fromCharCode(32 + i);
    if (c === " ") return 278;
    if (/[0-9]/.test(c)) return 556;
    if (/[A-Z]/.test(c)) return "MW".includes(c) ? 833 : "IJ".includes(c) ? 278 : 667;
    if (/[a-z]/.test(c)) return "ijl".includes(c) ? 222 : "ftr".includes(c) ? 278 : "mw".includes(c) ? 833 : 556;
    return 278;
  }),
};

// ---------------------------------------------------------------------------------------------
// Text: deterministic words, line breaking, TJ arrays with kerning and justification

const VOCABULARY = (
  "the quarterly report shows that revenue from services grew while costs of delivery stayed within " +
  "the budget agreed in March; every team reviewed its targets and the board approved a plan to open " +
  "two offices next year. Travel, training and equipment remain the largest items, followed by rent " +
  "and software licences. Yearly figures are audited by an outside firm. We expect a stronger " +
  "position, a wider market and a steady flow of new customers. Tables below give the details."
).split(/\s+/);

/** A small deterministic generator, so every run writes the same words. */
function randomSource(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 4294967296;
  };
}

/** Kerning pairs (thousandths of an em) applied inside TJ arrays, as office suites write them. */
const KERNING = { To: 80, Tr: 40, Ty: 70, Wa: 60, We: 50, Ye: 70, Va: 60, av: 15, ry: 12, "y.": 45, "r,": 35, ev: 15 };

function textWidth(font, text, size) {
  let width = 0;
  for (const c of text) width += font.widths[c.charCodeAt(0) - 32] ?? 500;
  return (width * size) / 1000;
}

/** TJ array elements of one word: kerning pairs split the string with a positive adjustment. */
function kernedPieces(text) {
  const pieces = [];
  let current = "";
  for (let i = 0; i < text.length; i += 1) {
    current += text[i];
    const kern = KERNING[text.slice(i, i + 2)];
    if (kern && i + 1 < text.length) {
      pieces.push(literal(current), String(kern));
      current = "";
    }
  }
  if (current) pieces.push(literal(current));
  return pieces;
}

/**
 * One justified line as BT … ET: runs of words in the same font, spaces kept in the strings,
 * the extra width of each gap as a TJ adjustment.
 */
function justifiedLine(words, fonts, size, x, y, width, justify) {
  const natural = words.reduce((sum, w, i) => sum + textWidth(fonts[w.font], w.text + (i ? " " : ""), size), 0);
  const gap = justify && words.length > 1 ? ((width - natural) / (words.length - 1) / size) * 1000 : 0;
  let out = `BT\n1 0 0 1 ${num(x)} ${num(y)} Tm\n`;
  let runFont = null;
  let items = [];
  const flush = () => {
    if (items.length) out += `[${items.join("")}] TJ\n`;
    items = [];
  };
  words.forEach((word, i) => {
    if (word.font !== runFont) {
      flush();
      runFont = word.font;
      out += `/${runFont} ${size} Tf\n`;
    }
    if (i > 0) items.push(literal(" "), gap ? num(-gap) : "");
    items.push(...kernedPieces(word.text));
  });
  flush();
  return `${out}ET\n`;
}

/** Greedy line breaking of `words` to `width`. */
function breakLines(words, fonts, size, width) {
  const lines = [[]];
  let used = 0;
  for (const word of words) {
    const w = textWidth(fonts[word.font], ` ${word.text}`, size);
    if (used + w > width && lines.at(-1).length) {
      lines.push([]);
      used = 0;
    }
    lines.at(-1).push(word);
    used += w;
  }
  return lines;
}

function paragraphWords(random, count, fontOf) {
  return Array.from({ length: count }, (_, i) => {
    let text = VOCABULARY[Math.floor(random() * VOCABULARY.length)];
    if (i === 0) text = text[0].toUpperCase() + text.slice(1);
    return { text, font: fontOf(random) };
  });
}

// ---------------------------------------------------------------------------------------------
// The four inputs

const TEXT_PAGES = 30;

/** A table of 4 columns × 7 rows: rules as separate strokes, a grey header band, Helvetica cells. */
function tableContent(random, top, left, width) {
  const rowHeight = 16;
  const columns = [0, 0.4, 0.6, 0.8, 1].map((f) => left + f * width);
  let out = `q 0.878 0.906 0.937 rg ${num(left)} ${num(top - rowHeight)} ${num(width)} ${rowHeight} re f Q\n`;
  out += "q 0.2 0.2 0.2 RG 0.5 w\n";
  for (let row = 0; row <= 7; row += 1) {
    const y = top - row * rowHeight;
    out += `${num(left)} ${num(y)} m ${num(left + width)} ${num(y)} l S\n`;
  }
  for (const x of columns) out += `${num(x)} ${num(top)} m ${num(x)} ${num(top - 7 * rowHeight)} l S\n`;
  out += "Q\n";
  const header = ["Item", "Q1", "Q2", "Q3"];
  for (let row = 0; row < 7; row += 1) {
    for (let col = 0; col < 4; col += 1) {
      const text =
        row === 0 ? header[col] : col === 0 ? VOCABULARY[Math.floor(random() * 40)] : (random() * 9000).toFixed(2);
      const y = top - row * rowHeight - 11.5;
      out += `BT /F4 9 Tf 1 0 0 1 ${num(columns[col] + 4)} ${num(y)} Tm ${literal(text)} Tj ET\n`;
    }
  }
  return out;
}

/** Text-only: 30 A4 pages, Caladea regular/bold/italic embedded, Helvetica in tables, Flate level 1. */
function textDocument() {
  const writer = new PdfWriter();
  const faces = ["Caladea-Regular", "Caladea-Bold", "Caladea-Italic"].map((n, i) =>
    readTrueType(`${FONT_DIR}/${n}.ttf`, ["QWERTA", "QWERTB", "QWERTC"][i]),
  );
  const fontIds = faces.map((face) => embedTrueType(writer, face, 1));
  const helvetica = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const fonts = { F1: faces[0], F2: faces[1], F3: faces[2], F4: HELVETICA };
  const resources = writer.add(
    `<< /Font << /F1 ${fontIds[0]} 0 R /F2 ${fontIds[1]} 0 R /F3 ${fontIds[2]} 0 R /F4 ${helvetica} 0 R >> /ProcSet [/PDF /Text] >>`,
  );
  const random = randomSource(2024);
  const left = 70.866;
  const width = A4.width - 2 * left;
  const pages = [];
  for (let page = 1; page <= TEXT_PAGES; page += 1) {
    let y = A4.height - 85;
    let content = `q 0.4 w 0.3 0.3 0.3 RG ${num(left)} ${num(y + 20)} m ${num(left + width)} ${num(y + 20)} l S Q\n`;
    content += justifiedLine(
      [{ text: `Section ${page}: Yearly review`, font: "F2" }],
      fonts,
      16,
      left,
      y,
      width,
      false,
    );
    y -= 30;
    let tableDrawn = page % 2 === 1;
    while (y > 110) {
      if (!tableDrawn && y < 500) {
        content += tableContent(random, y, left, width);
        y -= 7 * 16 + 22;
        tableDrawn = true;
        continue;
      }
      const words = paragraphWords(random, 40 + Math.floor(random() * 50), (r) => (r() < 0.06 ? "F3" : "F1"));
      const lines = breakLines(words, fonts, 11, width);
      lines.forEach((line, i) => {
        if (y <= 110) return;
        content += justifiedLine(line, fonts, 11, left, y, width, i < lines.length - 1);
        y -= 13.6;
      });
      y -= 8;
    }
    content += `q 0.4 w 0.3 0.3 0.3 RG ${num(left)} 62 m ${num(left + width)} 62 l S Q\n`;
    content += justifiedLine(
      [{ text: `Page ${page} of ${TEXT_PAGES}`, font: "F1" }],
      fonts,
      9,
      A4.width / 2 - 25,
      48,
      0,
      false,
    );
    const contents = writer.add(
      "<< /Filter /FlateDecode >>",
      deflateSync(Buffer.from(content, "latin1"), { level: 1 }),
    );
    pages.push(
      (parent) =>
        `<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 ${A4.width} ${A4.height}] /Resources ${resources} 0 R /Contents ${contents} 0 R >>`,
    );
  }
  return finishDocument(writer, pages, "LibreOffice-like text export (bench)");
}

/** Runs `tasks` (functions returning promises) two at a time, the machine's core count. */
async function inPairs(tasks) {
  const results = [];
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const index = next;
      next += 1;
      results[index] = await tasks[index]();
    }
  };
  await Promise.all([worker(), worker()]);
  return results;
}

function runAsync(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`${command} failed: ${stderr}`))));
  });
}

const PHOTO_COLOURS = [
  ["sienna", "lightblue"],
  ["olivedrab", "lightyellow"],
  ["steelblue", "wheat"],
  ["darkgreen", "khaki"],
  ["firebrick", "bisque"],
  ["slategray", "lightcyan"],
  ["peru", "honeydew"],
];

/**
 * A camera-like 3000×2000 JPEG at quality 92: a fractal (plasma) scene under a light gradient
 * with two soft shapes, upscaled smoothly, then Gaussian sensor noise.
 */
function photoTask(folder, index) {
  const file = path.join(folder, `photo-${String(index).padStart(2, "0")}.jpg`);
  const [from, to] = PHOTO_COLOURS[index % PHOTO_COLOURS.length];
  const shapeX = 200 + ((index * 137) % 600);
  const args = [
    ...["-seed", String(100 + index), "-size", "1000x667", `plasma:${from}-${to}`],
    ...["-size", "1000x667", "gradient:white-black", "-compose", "softlight", "-composite"],
    ...["-fill", "rgba(20,40,10,0.6)", "-draw", `ellipse ${shapeX},450 220,140 0,360`],
    ...["-fill", "rgba(250,230,200,0.5)", "-draw", `circle ${1000 - shapeX},200 ${1060 - shapeX},240`],
    ...["-blur", "0x2", "-resize", "3000x2000!", "-attenuate", "0.35", "+noise", "Gaussian"],
    ...["-sampling-factor", "2x2", "-quality", "92", file],
  ];
  return async () => {
    if (!existsSync(file)) await runAsync("convert", args);
    return file;
  };
}

const PHOTO_PAGES = 10;
/** Pages 1, 4, 7 and 10 carry two photos (portrait), the others one (landscape). */
const twoPhotoPage = (page) => page % 3 === 1;

/** A caption line in Helvetica under the photo(s). */
function caption(text, x, y) {
  return `BT /F1 10 Tf 1 0 0 1 ${num(x)} ${num(y)} Tm ${literal(text)} Tj ET\n`;
}

/**
 * Photo pages: landscape A4 with one photo over the page, or portrait A4 with two stacked.
 * `image(writer, photo)` writes one image XObject and returns its id.
 */
function photoDocument(photos, image, producer, pageCount) {
  const writer = new PdfWriter();
  const helvetica = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const pages = [];
  let next = 0;
  for (let page = 1; page <= pageCount; page += 1) {
    const two = twoPhotoPage(page);
    const [w, h] = two ? [A4.width, A4.height] : [A4.height, A4.width];
    const ids = (two ? [0, 1] : [0]).map(() => image(writer, photos[next++ % photos.length]));
    let content = "";
    let xobjects = "";
    ids.forEach((id, i) => {
      const drawW = w - 40;
      const drawH = (drawW * 2) / 3;
      const y = two ? h - 20 - (i + 1) * (drawH + 12) : h - 20 - drawH;
      content += `q ${num(drawW)} 0 0 ${num(drawH)} 20 ${num(y)} cm /Im${i} Do Q\n`;
      xobjects += `/Im${i} ${id} 0 R `;
    });
    content += caption(`Figure ${page}: site visit, north field, morning light`, 20, 14);
    const contents = writer.add("<< /Filter /FlateDecode >>", deflateSync(Buffer.from(content, "latin1")));
    pages.push(
      (parent) =>
        `<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 ${num(w)} ${num(h)}] ` +
        `/Resources << /Font << /F1 ${helvetica} 0 R >> /XObject << ${xobjects}>> >> /Contents ${contents} 0 R >>`,
    );
  }
  return finishDocument(writer, pages, producer);
}

function jpegImage(writer, file) {
  return writer.add(
    "<< /Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
    readFileSync(file),
  );
}

const LOSSLESS_PAGES = 5;
const LOSSLESS_SIZE = [2400, 1600];

/** The photo's samples at 2400×1600, as a scanner or a PNG-embedding producer stores them. */
function flateImage(writer, file) {
  const [width, height] = LOSSLESS_SIZE;
  const samples = execFileSync("convert", [file, "-resize", `${width}x${height}!`, "-depth", "8", "rgb:-"], {
    maxBuffer: 1 << 26,
  });
  return writer.add(
    `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>`,
    deflateSync(samples, { level: 6 }),
  );
}

const MERGED_COPIES = 20;

/** A 600×240 logo with transparency: gradient badge, a ring and the company name. */
function logoSamples(folder) {
  const png = path.join(folder, "logo.png");
  execFileSync("convert", [
    ...["-size", "240x600", "gradient:#0b3d91-#3aa0d8", "-rotate", "-90"],
    ...["(", "-size", "600x240", "xc:black", "-fill", "white", "-draw", "roundrectangle 0,0 599,239 40,40", ")"],
    ...["-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "over"],
    ...["-fill", "none", "-stroke", "white", "-strokewidth", "10", "-draw", "circle 120,120 120,40"],
    ...["-stroke", "none", "-fill", "white", "-font", `${FONT_DIR}/Caladea-Bold.ttf`, "-pointsize", "72"],
    ...["-annotate", "+230+145", "Northwind", png],
  ]);
  const rgb = execFileSync("convert", [png, "-background", "white", "-alpha", "remove", "-depth", "8", "rgb:-"]);
  const alpha = execFileSync("convert", [png, "-alpha", "extract", "-depth", "8", "gray:-"]);
  return { rgb, alpha };
}

/** One letterhead page: the logo (with soft mask), Caladea embedded in full, a short letter. */
function letterDocument(logo) {
  const writer = new PdfWriter();
  const face = readTrueType(`${FONT_DIR}/Caladea-Regular.ttf`, "NWLTRA");
  const font = embedTrueType(writer, face, 6);
  const mask = writer.add(
    "<< /Type /XObject /Subtype /Image /Width 600 /Height 240 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
    deflateSync(logo.alpha),
  );
  const image = writer.add(
    `<< /Type /XObject /Subtype /Image /Width 600 /Height 240 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask ${mask} 0 R /Filter /FlateDecode >>`,
    deflateSync(logo.rgb),
  );
  const fonts = { F1: face };
  const left = 70.866;
  const width = A4.width - 2 * left;
  let content = `q 150 0 0 60 ${num(left)} ${num(A4.height - 110)} cm /Logo Do Q\n`;
  content += `q 0.6 w 0.04 0.24 0.57 RG ${num(left)} ${num(A4.height - 125)} m ${num(left + width)} ${num(A4.height - 125)} l S Q\n`;
  const random = randomSource(77);
  let y = A4.height - 170;
  for (let paragraph = 0; paragraph < 4; paragraph += 1) {
    const lines = breakLines(
      paragraphWords(random, 70, () => "F1"),
      fonts,
      11,
      width,
    );
    lines.forEach((line, i) => {
      content += justifiedLine(line, fonts, 11, left, y, width, i < lines.length - 1);
      y -= 14;
    });
    y -= 10;
  }
  const contents = writer.add("<< /Filter /FlateDecode >>", deflateSync(Buffer.from(content, "latin1")));
  return finishDocument(
    writer,
    [
      (parent) =>
        `<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 ${A4.width} ${A4.height}] ` +
        `/Resources << /Font << /F1 ${font} 0 R >> /XObject << /Logo ${image} 0 R >> >> /Contents ${contents} 0 R >>`,
    ],
    "Letterhead template (bench)",
  );
}

/** 20 separately written copies of the letter, concatenated by qpdf: every copy keeps its own objects. */
function mergedDocument(folder, target) {
  const logo = logoSamples(folder);
  const copies = Array.from({ length: MERGED_COPIES }, (_, i) => {
    const file = path.join(folder, `letter-${String(i + 1).padStart(2, "0")}.pdf`);
    writeFileSync(file, letterDocument(logo));
    return file;
  });
  execFileSync("qpdf", ["--empty", "--pages", ...copies, "--", target]);
}

/** @returns {Promise<{name: string, file: string, imagePages: string | null}[]>} */
export async function writeInputs(folder) {
  const photoDir = path.join(folder, "photos");
  mkdirSync(photoDir, { recursive: true });
  const inputs = [
    { name: "text-only", file: path.join(folder, "text-only.pdf"), imagePages: null },
    { name: "photo-heavy", file: path.join(folder, "photo-heavy.pdf"), imagePages: `1-${PHOTO_PAGES}` },
    { name: "lossless-photo", file: path.join(folder, "lossless-photo.pdf"), imagePages: `1-${LOSSLESS_PAGES}` },
    { name: "merged", file: path.join(folder, "merged.pdf"), imagePages: `1-${MERGED_COPIES}` },
  ];
  writeFileSync(inputs[0].file, textDocument());
  const photoCount = Array.from({ length: PHOTO_PAGES }, (_, i) => (twoPhotoPage(i + 1) ? 2 : 1)).reduce(
    (a, b) => a + b,
  );
  const photos = await inPairs(Array.from({ length: photoCount }, (_, i) => photoTask(photoDir, i)));
  writeFileSync(inputs[1].file, photoDocument(photos, jpegImage, "Photo book export (bench)", PHOTO_PAGES));
  writeFileSync(inputs[2].file, photoDocument(photos, flateImage, "Scan to PDF (bench)", LOSSLESS_PAGES));
  mergedDocument(photoDir, inputs[3].file);
  for (const input of inputs) checkPdf(input.file);
  return inputs;
}

/** qpdf --check must pass (exit 0, or 3 for warnings only). */
export function checkPdf(file) {
  const result = spawnSync("qpdf", ["--check", file], { encoding: "utf8", maxBuffer: 1 << 26 });
  if (result.status !== 0 && result.status !== 3)
    throw new Error(`qpdf --check ${file} failed: ${result.stdout}${result.stderr}`);
  return result.status === 0 ? "ok" : "warnings";
}
