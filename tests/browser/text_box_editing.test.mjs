// Text boxes edited the way people edit them (typing past the page's edge, moving, scaling,
// turning, copying onto another page, undo and redo), then downloaded: MuPDF finds every line of
// the written text where the editor showed it, within a point, at zoom 1 and zoom 2
// (harness.mjs: a real `corvex serve` and Debian's Chromium driven by Playwright).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { decodeEnvelope } from "../../editor/platform/core_client.js";
import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";
import { centreOf, drag, zoomTo } from "./pointer.mjs";

const run = promisify(execFile);
const POINTS_PER_UNIT = 0.75;
const LETTER_WIDTH_PT = 612;
const TOLERANCE_PT = 1;

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** @param {import("playwright-core").Page} page @param {number} pageNumber */
const records = (page, pageNumber) =>
  page.evaluate((number) => (window.annotations[number] ?? []).map((record) => ({ ...record })), pageNumber);

/**
 * A point in the part of a page the editor viewport shows, `inset` pixels in from its top-left.
 * @param {import("playwright-core").Page} page
 * @param {number} index the page's display position, from 0
 */
async function visiblePoint(page, index, inset) {
  const pageView = page.locator(".page-view").nth(index);
  await pageView.scrollIntoViewIfNeeded();
  const box = await pageView.boundingBox();
  const shown = await page.locator("#editor-viewport").boundingBox();
  const left = Math.max(box.x, shown.x);
  const top = Math.max(box.y, shown.y);
  return { x: left + inset.x, y: top + inset.y, page: box };
}

/**
 * Downloads through the Download button.
 * @returns {Promise<{file: string, header: Record<string, any>}>} the saved file and the request sent
 */
async function download(page, name) {
  const exportRequest = page.waitForRequest((request) => request.url().endsWith("/api/core/export"));
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await page.click("#download-btn");
  const header = decodeEnvelope((await exportRequest).postDataBuffer());
  const file = path.join(session.files, name);
  await (await downloading).saveAs(file);
  return { file, header };
}

/**
 * The lines of text MuPDF reads from a written page: their text, direction, first character's
 * origin (points from the page's top-left) and rightmost extent.
 * @returns {Promise<{text: string, dir: number[], origin: {x: number, y: number}, right: number}[]>}
 */
async function mupdfLines(file, pageNumber) {
  const { stdout } = await run("mutool", ["draw", "-q", "-F", "stext", "-o", "-", file, String(pageNumber)]);
  const lines = [];
  for (const [, dir, body] of stdout.matchAll(/<line [^>]*dir="([^"]+)"[^>]*>([\s\S]*?)<\/line>/g)) {
    const chars = [...body.matchAll(/<char quad="([^"]+)" x="([^"]+)" y="([^"]+)"[^>]* c="([^"]*)"/g)];
    if (chars.length === 0) continue;
    const quadXs = chars.flatMap(([, quad]) =>
      quad
        .split(" ")
        .filter((_, index) => index % 2 === 0)
        .map(Number),
    );
    lines.push({
      text: chars.map((match) => match[4].replace(/&quot;/g, '"').replace(/&amp;/g, "&")).join(""),
      dir: dir.split(" ").map(Number),
      origin: { x: Number(chars[0][2]), y: Number(chars[0][3]) },
      right: Math.max(...quadXs),
    });
  }
  return lines;
}

/**
 * Where the editor shows each line of a text box start, in points from its page's top-left: the
 * box's border, then the first baseline in its displayed face (line height 1.2), line after line.
 * A turned box is turned about a centre: the view's transform origin (how the editor shows it), or
 * the middle of its text block computed from the shown lines (how the export writes it: half the
 * widest line right of the first line's start, half the lines' height below the first baseline,
 * less the face's ascent). The two must agree.
 * @param {"view" | "text"} pivot
 * @returns {Promise<{lines: string[], origins: {x: number, y: number}[], rotation: number}>}
 */
function shownLineOrigins(page, id, pivot = "view") {
  return page.evaluate(
    ({ id, pointsPerUnit, pivot }) => {
      const view = document.querySelector(`.text-box[data-element-id="${id}"]`);
      const field = view.querySelector("textarea");
      const style = getComputedStyle(field);
      const probe = document.createElement("div");
      for (const property of ["fontFamily", "fontSize", "fontWeight", "fontStyle", "lineHeight"]) {
        probe.style[property] = style[property];
      }
      Object.assign(probe.style, { position: "absolute", visibility: "hidden", left: "0", top: "0", padding: "0" });
      const mark = document.createElement("span");
      Object.assign(mark.style, { display: "inline-block", width: "0", height: "0", verticalAlign: "baseline" });
      probe.append(document.createTextNode("Hg"), mark);
      document.body.append(probe);
      const baseline = mark.getBoundingClientRect().top - probe.getBoundingClientRect().top;
      probe.remove();
      const { lines, lineHeight } = window.getActualTextLines(field);
      const zoom = window.currentZoom;
      const turn = (Number.parseFloat(view.style.transform.replace(/^rotate\(/, "")) || 0) * (Math.PI / 180);
      const start = { x: view.offsetLeft + field.clientLeft, y: view.offsetTop + field.clientTop + baseline };
      const context = document.createElement("canvas").getContext("2d");
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const widest = Math.max(...lines.map((line) => context.measureText(line).width));
      const ascent = context.measureText("M").fontBoundingBoxAscent;
      const centre =
        pivot === "view"
          ? (() => {
              const [x, y] = getComputedStyle(view).transformOrigin.split(" ").map(Number.parseFloat);
              return { x: view.offsetLeft + x, y: view.offsetTop + y };
            })()
          : {
              x: start.x + widest / 2,
              y: start.y + (lines.length * (lineHeight || 1.2 * parseFloat(style.fontSize))) / 2 - ascent,
            };
      const origins = lines.map((_, index) => {
        const x = start.x - centre.x;
        const y = start.y + index * lineHeight - centre.y;
        return {
          x: ((centre.x + x * Math.cos(turn) - y * Math.sin(turn)) / zoom) * pointsPerUnit,
          y: ((centre.y + x * Math.sin(turn) + y * Math.cos(turn)) / zoom) * pointsPerUnit,
        };
      });
      return { lines, origins, rotation: (turn * 180) / Math.PI };
    },
    { id, pointsPerUnit: POINTS_PER_UNIT, pivot },
  );
}

/**
 * Asserts that the written page holds each shown line of the box where the editor showed it; a
 * turned box as the export turns it (about the middle of its text).
 */
async function assertWrittenAsShown(page, file, pageNumber, id, what, pivot = "view") {
  const shown = await shownLineOrigins(page, id, pivot);
  const written = await mupdfLines(file, pageNumber);
  assert.ok(shown.lines.length > 0, `${what}: lines on screen`);
  shown.lines.forEach((text, index) => {
    const line = written.find((candidate) => candidate.text.trim() === text);
    assert.ok(line, `${what}: "${text}" in the file (${written.map((entry) => entry.text).join(" | ")})`);
    const expected = shown.origins[index];
    const distance = Math.hypot(line.origin.x - expected.x, line.origin.y - expected.y);
    assert.ok(
      distance <= TOLERANCE_PT,
      `${what}: "${text}" starts at ${JSON.stringify(line.origin)}, shown at ${JSON.stringify(expected)}`,
    );
    const angle = (shown.rotation * Math.PI) / 180;
    assert.ok(Math.abs(line.dir[0] - Math.cos(angle)) < 0.01 && Math.abs(line.dir[1] - Math.sin(angle)) < 0.01);
  });
}

describe("typing past the page's right edge", () => {
  test("wraps at the edge on screen, and the file holds the same lines, none past the edge", async () => {
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, await writeTextPdf(path.join(session.files, "wrap.pdf"), ["Page text"]), 1);
      await page.click("#text-mode");
      const typed = "The quick brown fox jumps over the lazy dog and keeps running far beyond the page edge";
      await page.keyboard.type(typed);
      await page.keyboard.press("Escape");
      const [record] = await records(page, 1);
      const pageWidth = await page.$eval(".page-view", (view) => view.clientWidth);
      assert.equal(record.manuallyResized, false, "the box still sizes itself");
      assert.ok(Math.abs(record.x + record.width - pageWidth) < 0.5, `as wide as the room left: ${record.width}`);
      const shown = await shownLineOrigins(page, record.id);
      assert.ok(shown.lines.length >= 2, `wrapped: ${JSON.stringify(shown.lines)}`);
      assert.equal(shown.lines.join(" "), typed);
      const viewRight = await page.$eval(".text-box", (view) => view.offsetLeft + view.offsetWidth);
      assert.ok(viewRight <= pageWidth + 0.5, "the view ends at the page's edge");

      const { file, header } = await download(page, "wrapped.pdf");
      assert.deepEqual(header.elements.annotations["1"][0].visualLines.lines, shown.lines);
      const written = await inspectPdf(file);
      assert.ok(written.checked, written.checkOutput);
      const extracted = written.texts[0].split("\n").map((line) => line.trim());
      for (const line of shown.lines) assert.ok(extracted.includes(line), `"${line}" in ${JSON.stringify(extracted)}`);
      const lines = await mupdfLines(file, 1);
      for (const line of lines) {
        assert.ok(line.right <= LETTER_WIDTH_PT + 0.01, `"${line.text}" ends at ${line.right}, past the page`);
      }
      await assertWrittenAsShown(page, file, 1, record.id, "the wrapped box");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("editing and downloading", () => {
  for (const percent of [100, 200]) {
    test(`at ${percent}%: moved, scaled, turned, copied onto page 2, undone and redone, written where shown`, async () => {
      const { page, errors } = await openEditor(session);
      try {
        const source = await writeTextPdf(path.join(session.files, `edit-${percent}.pdf`), ["One", "Two"]);
        await chooseDocument(page, source, 2);
        if (percent !== 100) await zoomTo(page, percent);
        const zoom = percent / 100;

        await page.click("#text-mode");
        await page.keyboard.type("Edited box");
        await page.keyboard.press("Escape");
        const box = page.locator(".text-box");
        const [placed] = await records(page, 1);

        const from = await centreOf(box);
        await drag(page, from, { x: from.x + 60, y: from.y + 80 });
        const [moved] = await records(page, 1);
        assert.ok(Math.abs(moved.x - placed.x - 60 / zoom) < 0.5 && Math.abs(moved.y - placed.y - 80 / zoom) < 0.5);

        const corner = await centreOf(page.locator(".text-box .handle-se"));
        await drag(page, corner, { x: corner.x + 30, y: corner.y + 20 });
        const [scaled] = await records(page, 1);
        assert.ok(scaled.fontSize > moved.fontSize, `scaled up to ${scaled.fontSize}`);

        const middle = await centreOf(box);
        const turn = await centreOf(page.locator(".text-box .rotate-handle"));
        const radius = turn.y - middle.y;
        const angle = Math.PI / 2 + Math.PI / 6; // from straight down, 30° further clockwise
        await drag(page, turn, { x: middle.x + radius * Math.cos(angle), y: middle.y + radius * Math.sin(angle) });
        const [turned] = await records(page, 1);
        assert.ok(Math.abs(turned.rotation - 30) < 1, `turned to ${turned.rotation}`);

        await page.keyboard.press("Control+c");
        const spot = await visiblePoint(page, 1, { x: 300, y: 300 });
        await page.mouse.click(spot.x, spot.y, { button: "right" });
        await page.click(".context-menu-item:has-text('Paste')");
        const [pasted] = await records(page, 2);
        assert.ok(pasted && pasted.id !== turned.id, "a copy with its own id on page 2");
        assert.deepEqual({ ...pasted, id: turned.id }, turned, "the same box at the same place on another page");

        await page.keyboard.press("Control+z");
        assert.deepEqual(await records(page, 2), [], "undo takes the paste back");
        await page.keyboard.press("Control+y");
        assert.deepEqual(
          (await records(page, 2)).map((record) => record.id),
          [pasted.id],
          "redo brings it again",
        );

        // A plain box placed by a double click next to the turned one.
        const at = await visiblePoint(page, 0, { x: 40, y: 400 });
        await page.mouse.dblclick(at.x, at.y);
        await page.waitForSelector(".text-box.editing");
        await page.keyboard.type("Plain box");
        await page.keyboard.press("Escape");
        const plain = (await records(page, 1)).find((record) => record.text === "Plain box");
        const expected = { x: (at.x - at.page.x) / zoom, y: (at.y - at.page.y) / zoom };
        assert.ok(Math.hypot(plain.x - expected.x, plain.y - expected.y) < 0.5, `placed at the pointer: ${plain.x}`);

        const { file, header } = await download(page, `edited-${percent}.pdf`);
        assert.equal(header.currentZoom, zoom);
        const written = await inspectPdf(file);
        assert.ok(written.checked, written.checkOutput);
        assert.equal(written.pages, 2);
        await assertWrittenAsShown(page, file, 1, plain.id, "the plain box");
        await assertWrittenAsShown(page, file, 1, turned.id, "the turned box", "text");
        await assertWrittenAsShown(page, file, 2, pasted.id, "the copy on page 2", "text");
        // And where the page shows it: the view turns about the same point.
        await assertWrittenAsShown(page, file, 1, turned.id, "the turned box on screen");
        await assertWrittenAsShown(page, file, 2, pasted.id, "the copy on page 2 on screen");
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }
});
