// Every element kind the editor keeps, downloaded through the real editor and core: records are
// put into the editor's published maps (as their tools will), Download gathers them into the
// export request, and the written file shows each where its record places it (MuPDF at 96 dots
// per inch, so one base unit is one pixel), with links, comments and the crop as PDF structure.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";
import { after, before, test } from "node:test";

import { decodeEnvelope } from "../../editor/platform/core_client.js";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";
import { measureInk } from "./images.mjs";

const run = promisify(execFile);

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** A PNG of one opaque colour, as a data URL. */
function solidPng(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

const INK_TESTS = {
  green: "return g > 150 && r < 60 && b < 60;",
  blue: "return b > 150 && r < 60 && g < 60;",
  magenta: "return r > 150 && b > 150 && g < 60;",
};

function assertBox(box, expected, what) {
  assert.ok(box, `${what}: no ink`);
  for (const edge of Object.keys(expected)) {
    assert.ok(
      Math.abs(box[edge] - expected[edge]) <= 2,
      `${what}: ${edge} at ${box[edge]}, expected ${expected[edge]}`,
    );
  }
}

test("a record of every kind is downloaded where its record places it", async () => {
  const { page, errors } = await openEditor(session);
  try {
    const source = await writeTextPdf(path.join(session.files, "two pages.pdf"), ["First page", "Second page"]);
    await chooseDocument(page, source, 2);

    const picture = solidPng(8, 4, [0, 0, 255]);
    await page.evaluate((picture) => {
      const records = {
        shapes: [
          {
            id: "s",
            type: "rectangle",
            x: 100,
            y: 300,
            width: 200,
            height: 100,
            hasBorder: false,
            hasFill: true,
            fillColor: "#00c000",
          },
        ],
        images: [{ id: "i", x: 400, y: 100, width: 120, height: 60, rotation: 0, data: picture }],
        signatures: [{ id: "g", x: 400, y: 200, width: 80, height: 40, data: picture }],
        drawings: [
          {
            id: "d",
            paths: [
              { x: 500, y: 500 },
              { x: 600, y: 500 },
            ],
            color: "#ff00ff",
            strokeWidth: 6,
          },
        ],
        highlights: [
          {
            id: "h",
            type: "highlight",
            color: "rgba(255, 255, 0, 0.4)",
            rects: [{ x: 90, y: 40, width: 150, height: 20 }],
          },
        ],
        tables: [
          {
            id: "t",
            x: 100,
            y: 600,
            rows: 1,
            cols: 2,
            cells: [
              [
                { text: "Cell A", width: 120, height: 30 },
                { text: "Cell B", width: 120, height: 30 },
              ],
            ],
          },
        ],
        comments: [{ id: "c", x: 700, y: 40, text: "Please check", author: "Ann" }],
        linkAnnotations: [{ elementId: "l", url: "https://example.org/ünï", x: 100, y: 800, width: 200, height: 20 }],
      };
      for (const [kind, list] of Object.entries(records)) window[kind][1] = list;
      window.ocrTextBlocks[2] = [{ text: "Recognised words", bounds: [0.1, 0.5, 0.2, 0.02] }];
      window.cropSettings[2] = { top: 100, right: 0, bottom: 0, left: 0 };
      Object.assign(window.pageNumberSettings, { enabled: true, format: "Page {n} of {total}" });
    }, picture);

    const exportRequest = page.waitForRequest((request) => request.url().endsWith("/api/core/export"));
    const downloading = page.waitForEvent("download", { timeout: 60_000 });
    await page.click("#download-btn");
    const header = decodeEnvelope((await exportRequest).postDataBuffer());
    const sentPicture = header.elements.images["1"][0].data;
    assert.ok(sentPicture instanceof Uint8Array && sentPicture[1] === 0x50, "pictures travel as raw blobs");
    assert.equal(header.elements.images["1"][0].format, "png");
    assert.deepEqual(header.cropSettings["2"], { top: 100, right: 0, bottom: 0, left: 0 });

    const target = path.join(session.files, "every kind.pdf");
    await (await downloading).saveAs(target);
    const written = await inspectPdf(target);
    assert.ok(written.checked, written.checkOutput);
    assert.equal(written.pages, 2);
    for (const text of ["First page", "Cell A", "Cell B", "Page 1 of 2"])
      assert.ok(written.texts[0].includes(text), written.texts[0]);
    for (const text of ["Recognised words", "Page 2 of 2"])
      assert.ok(written.texts[1].includes(text), written.texts[1]);

    const rendered = path.join(session.files, "every kind.png");
    await run("mutool", ["draw", "-q", "-r", "96", "-o", rendered, target, "1"]);
    const [{ ink }] = await measureInk(session.context, [await readFile(rendered)], INK_TESTS);
    assertBox(ink.green.box, { left: 100, top: 300, right: 299, bottom: 399 }, "the filled rectangle");
    // The picture and the signature, both blue.
    assertBox(ink.blue.box, { left: 400, top: 100, right: 519, bottom: 239 }, "the picture and the signature");
    // A 6-unit round-capped stroke from (500, 500) to (600, 500).
    assertBox(ink.magenta.box, { left: 497, top: 497, right: 602, bottom: 502 }, "the drawing");

    const { stdout: structure } = await run("qpdf", ["--qdf", "--object-streams=disable", target, "-"], {
      maxBuffer: 64 * 1024 * 1024,
      encoding: "latin1",
    });
    assert.match(structure, /\/Subtype \/Link/);
    assert.match(structure, /\/S \/URI/);
    assert.match(structure, /\/Subtype \/Text/);
    assert.match(structure, /\/Name \/Comment/);
    const { stdout: boxes } = await run("pdfinfo", ["-box", "-f", "2", "-l", "2", target]);
    // 100 base units cut from the top of a 792-point page: 75 points.
    assert.match(boxes, /Page +2 CropBox: +0\.00 +0\.00 +612\.00 +717\.00/);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
