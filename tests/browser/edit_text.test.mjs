// Editing the document's own text in a browser against the real editor and core (harness.mjs: a
// real `corvex serve` and Debian's Chromium driven by Playwright). A click on a line in the
// edit-text mode whites it out and opens a text box holding it; the download deletes exactly the
// clicked line from the page content and writes the box, and every other character keeps its place
// (pdftotext for the text, MuPDF's structured text for the positions).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { decodeEnvelope } from "../../editor/platform/core_client.js";
import { linesPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);

/** The paragraph: lines 1 and 3 are the same words, so only the position tells them apart. */
const PARAGRAPH = ["the cat and the dog", "ran to the park", "the cat and the dog", "sat in the sun"];
const FONT_SIZE = 14;
const FIRST_BASELINE = 700;
const LEADING = 22;
const POSITION_TOLERANCE = 0.01;

/** @param {string[]} lines @returns {Buffer} one page, one line per entry, LEADING points apart */
const paragraphPdf = (lines) =>
  linesPdf(lines, { fontSize: FONT_SIZE, firstBaseline: FIRST_BASELINE, leading: LEADING });

/**
 * Every character MuPDF reads on page 1, with its font and origin in points from the top-left.
 * @param {string} file
 * @returns {Promise<{font: string, x: number, y: number, c: string}[]>}
 */
async function charactersOf(file) {
  const { stdout } = await run("mutool", ["draw", "-q", "-F", "stext", "-o", "-", file, "1"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const characters = [];
  let font = "";
  for (const line of stdout.split("\n")) {
    const fontTag = /<font name="([^"]*)"/.exec(line);
    if (fontTag) font = fontTag[1];
    const char = /<char [^>]*\bx="([^"]+)" y="([^"]+)"[^>]*\bc="([^"]*)"/.exec(line);
    if (char) characters.push({ font, x: Number(char[1]), y: Number(char[2]), c: char[3] });
  }
  return characters;
}

/** @returns {number} the baseline of paragraph line `index` in points from the page's top */
const baselineOf = (index) => 792 - (FIRST_BASELINE - index * LEADING);

/**
 * @param {{y: number}[]} characters
 * @param {number} index paragraph line
 */
const onLine = (characters, index) => characters.filter((char) => Math.abs(char.y - baselineOf(index)) < 0.5);

/**
 * Asserts that the untouched lines have the same characters at the same places before and after.
 * @param {Awaited<ReturnType<typeof charactersOf>>} before
 * @param {Awaited<ReturnType<typeof charactersOf>>} after
 * @param {number[]} lines paragraph lines left alone
 */
function assertLinesKept(before, after, lines) {
  for (const index of lines) {
    const was = onLine(before, index);
    const is = onLine(after, index);
    assert.equal(is.map((char) => char.c).join(""), was.map((char) => char.c).join(""), `line ${index + 1}'s text`);
    is.forEach((char, at) => {
      const dx = Math.abs(char.x - was[at].x);
      const dy = Math.abs(char.y - was[at].y);
      assert.ok(
        dx <= POSITION_TOLERANCE && dy <= POSITION_TOLERANCE,
        `"${char.c}" of line ${index + 1} moved by ${dx}, ${dy}`,
      );
    });
  }
}

/** @returns {number} how many times `needle` occurs in `text` */
const countOf = (text, needle) => text.split(needle).length - 1;

/** The editor state the tests look at: records, masks, boxes and flags. */
function editState(page) {
  return page.evaluate(() => {
    const spans = [...document.querySelectorAll(".page-view > .textLayer span[data-span-id]")];
    return {
      records: (window.whitedOutSpans?.[1] ?? []).map((record) => ({ id: record.id, text: record.text })),
      edited: spans.flatMap((span, index) => (span.dataset.edited === "true" ? [index] : [])),
      spanIds: spans.map((span) => span.dataset.spanId),
      masks: document.querySelectorAll(".page-view > .edited-text-masks > .edited-text-mask").length,
      boxes: (window.annotations?.[1] ?? []).map((record) => record.text),
      boxViews: document.querySelectorAll(".page-view > .text-box").length,
    };
  });
}

/** Clicks paragraph line `index` (its text-layer span) in the edit-text mode. */
async function clickLine(page, index) {
  await page.locator(".page-view > .textLayer span[data-span-id]").nth(index).click();
}

let session;
let source;
let sourceCharacters;

before(async () => {
  session = await startBrowserSession();
  source = path.join(session.files, "paragraph.pdf");
  await writeFile(source, paragraphPdf(PARAGRAPH));
  sourceCharacters = await charactersOf(source);
  assert.equal(
    onLine(sourceCharacters, 2)
      .map((char) => char.c)
      .join(""),
    PARAGRAPH[2],
    "the fixture reads back",
  );
});
after(async () => {
  await session?.close();
});

describe("editing the document's own text", () => {
  let page;
  let errors;

  /** Opens the paragraph fresh and enters the edit-text mode. */
  async function openParagraph() {
    ({ page, errors } = await openEditor(session));
    await chooseDocument(page, source, 1);
    await page.waitForFunction(
      () =>
        document.querySelector(".page-view").dataset.canvasRenderState === "rendered" &&
        document.querySelector(".textLayer[data-ready='true']"),
    );
    await page.click("#edit-text-mode");
    assert.equal(await page.getAttribute("#edit-text-mode", "title"), "Edit Existing Text");
  }

  test("the second of two identical lines is edited, and only it changes in the download", async () => {
    await openParagraph();
    try {
      await clickLine(page, 2);
      await page.waitForSelector(".text-box.editing");
      const opened = await page.evaluate(() => {
        const record = window.annotations[1][0];
        const span = document.querySelectorAll(".page-view > .textLayer span[data-span-id]")[2];
        const field = document.querySelector(".text-box.editing textarea");
        const page = document.querySelector(".page-view").getBoundingClientRect();
        const spanBox = span.getBoundingClientRect();
        return {
          text: record.text,
          fontSize: record.fontSize,
          family: record.fontFamily,
          color: record.color,
          focused: document.activeElement === field,
          selected: field.closest(".text-box").classList.contains("selected"),
          dx: record.x - (spanBox.left - page.left),
          dy: record.y - (spanBox.top - page.top),
          spanBackground: getComputedStyle(span).backgroundColor,
        };
      });
      assert.equal(opened.text, PARAGRAPH[2]);
      assert.ok(Math.abs(opened.fontSize - FONT_SIZE) < 0.01, `font size ${opened.fontSize}`);
      assert.equal(opened.family, "helvetica");
      // The page's black glyphs, sampled without their grey edges.
      const [r, g, b] = opened.color.match(/\d+/g).map(Number);
      assert.ok(Math.max(r, g, b) <= 40, `the text's colour ${opened.color}`);
      assert.ok(opened.focused && opened.selected, "the box is focused, selected and editing");
      assert.ok(Math.abs(opened.dx) < 0.01 && Math.abs(opened.dy + 3) < 0.01, `box at ${opened.dx}, ${opened.dy}`);
      assert.equal(opened.spanBackground, "rgb(255, 255, 255)");
      const state = await editState(page);
      assert.deepEqual(state.records, [{ id: state.spanIds[2], text: PARAGRAPH[2] }]);
      assert.deepEqual([state.edited, state.masks], [[2], 1]);

      await page.keyboard.press("Control+A");
      await page.keyboard.type("a fox and a hen");
      await page.keyboard.press("Escape");
      // A second click on the edited line, its box moved aside, opens no second box.
      await page.evaluate(() => {
        window.annotations[1][0].y += 200;
        window.rerenderAnnotations();
      });
      await clickLine(page, 2);
      const again = await editState(page);
      assert.deepEqual([again.boxes, again.boxViews, again.records.length], [["a fox and a hen"], 1, 1]);

      const exportRequest = page.waitForRequest((request) => request.url().endsWith("/api/core/export"));
      const { file, written } = await downloadChecked(session, page, "edited.pdf");
      const header = decodeEnvelope((await exportRequest).postDataBuffer());
      assert.deepEqual(header.editRecords, [
        { text: PARAGRAPH[2], replacement: "", occurrence: 2, target: { page: 1, itemIndex: 2 } },
      ]);
      assert.equal(countOf(written.texts[0], PARAGRAPH[0]), 1, written.texts[0]);
      assert.equal(countOf(written.texts[0], "a fox and a hen"), 1, written.texts[0]);
      for (const line of [PARAGRAPH[1], PARAGRAPH[3]]) assert.ok(written.texts[0].includes(line), written.texts[0]);

      const characters = await charactersOf(file);
      assertLinesKept(sourceCharacters, characters, [0, 1, 3]);
      const leftInOldFont = onLine(characters, 2).filter((char) => char.font === "Helvetica");
      assert.deepEqual(leftInOldFont, [], "nothing of the clicked line is left in the page's own font");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("undo after a first click takes back the record, the white, the mask and the box", async () => {
    await openParagraph();
    try {
      await clickLine(page, 0);
      await page.waitForSelector(".text-box.editing");
      await page.keyboard.press("Escape");
      const edited = await editState(page);
      assert.deepEqual([edited.records.length, edited.edited, edited.masks, edited.boxViews], [1, [0], 1, 1]);

      await page.click("#undo-btn");
      await page.waitForFunction(() => document.querySelectorAll(".page-view > .text-box").length === 0);
      const undone = await editState(page);
      assert.deepEqual(undone, { ...undone, records: [], edited: [], masks: 0, boxes: [], boxViews: 0 });
      const background = await page.evaluate(
        () => getComputedStyle(document.querySelector(".page-view > .textLayer span[data-span-id]")).backgroundColor,
      );
      assert.equal(background, "rgba(0, 0, 0, 0)");

      await page.click("#redo-btn");
      await page.waitForFunction(() => document.querySelectorAll(".edited-text-mask").length === 1);
      const redone = await editState(page);
      assert.deepEqual([redone.records.length, redone.edited, redone.masks], [1, [0], 1]);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("a box cleared of its text goes, and the clicked line is still deleted on download", async () => {
    await openParagraph();
    try {
      await clickLine(page, 1);
      await page.waitForSelector(".text-box.editing");
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Delete");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.querySelectorAll(".page-view > .text-box").length === 0);
      const state = await editState(page);
      assert.deepEqual([state.records.length, state.edited, state.boxes], [1, [1], []]);

      const { file, written } = await downloadChecked(session, page, "cleared.pdf");
      assert.ok(!written.texts[0].includes(PARAGRAPH[1]), written.texts[0]);
      assert.equal(countOf(written.texts[0], PARAGRAPH[0]), 2, written.texts[0]);
      assertLinesKept(sourceCharacters, await charactersOf(file), [0, 2, 3]);
      assert.deepEqual(onLine(await charactersOf(file), 1), []);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("an edit on a page deleted and brought back by undo still deletes the clicked text", async () => {
    const twoPages = path.join(session.files, "two pages.pdf");
    await writeTextPdf(twoPages, ["First page words", "Second page words"]);
    ({ page, errors } = await openEditor(session));
    try {
      await chooseDocument(page, twoPages, 2);
      await page.waitForFunction(() => document.querySelector(".page-view .textLayer[data-ready='true'] span"));
      await page.click("#edit-text-mode");
      await clickLine(page, 0);
      await page.waitForSelector(".text-box.editing");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("Changed words");
      await page.keyboard.press("Escape");
      // The page goes and comes back: its text layer is built again, with new span ids.
      await page.evaluate(() => window.deletePageDirectly(1));
      await page.waitForFunction(() => document.querySelectorAll(".page-view").length === 1);
      await page.evaluate(() => window.undo());
      await page.waitForFunction(
        () => document.querySelector(".page-view[data-original-page='1'] .textLayer span[data-edited='true']") !== null,
      );

      const { written } = await downloadChecked(session, page, "restored.pdf");
      assert.equal(written.texts[0], "Changed words");
      assert.equal(written.texts[1], "Second page words");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("masks follow the zoom", async () => {
    await openParagraph();
    try {
      await clickLine(page, 3);
      await page.waitForSelector(".text-box.editing");
      await page.keyboard.press("Escape");
      const coverAt = () =>
        page.evaluate(() => {
          const span = document
            .querySelectorAll(".page-view > .textLayer span[data-span-id]")[3]
            .getBoundingClientRect();
          const mask = document.querySelector(".edited-text-mask").getBoundingClientRect();
          return {
            left: mask.left - span.left,
            top: mask.top - span.top,
            right: mask.right - span.right,
            below: mask.bottom - span.bottom,
          };
        });
      for (const zoomIn of [false, true]) {
        if (zoomIn) {
          await page.click("#zoom-in-btn");
          await page.click("#zoom-in-btn");
          await page.waitForFunction(() => document.querySelector("#zoom-level").textContent !== "100%");
        }
        const cover = await coverAt();
        assert.ok(
          Math.abs(cover.left) < 0.5 && Math.abs(cover.top) < 0.5 && Math.abs(cover.right) < 0.5,
          JSON.stringify(cover),
        );
        assert.ok(cover.below >= 0, `the mask reaches below the span: ${JSON.stringify(cover)}`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("replacing matches in the document's own text", () => {
  test("two matches in one line make one box; the download deletes the line and writes the box", async () => {
    const file = path.join(session.files, "fish.pdf");
    const lines = ["red fish blue fish", "one more line"];
    await writeFile(file, paragraphPdf(lines));
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, file, 1);
      await page.waitForFunction(() => document.querySelector(".textLayer[data-ready='true']"));
      const replaced = await page.evaluate(async () => {
        const { performSearch } = await import("/text/search_matches.js");
        const { replaceMatch } = await import("/text/replace_match.js");
        const view = document.querySelector(".page-view");
        const spanTexts = [...view.querySelectorAll(":scope > .textLayer span[data-span-id]")].map(
          (span) => span.textContent,
        );
        const results = performSearch([{ pageNum: 1, pageContainer: view, spanTexts }], "fish");
        // As Replace All does: every result found before the first replacement, in turn.
        return results.map((result) => replaceMatch(result, "cat"));
      });
      assert.deepEqual(replaced, [true, true]);
      const state = await editState(page);
      assert.deepEqual(
        [state.boxes, state.boxViews, state.edited, state.records.length],
        [["red cat blue cat"], 1, [0], 1],
      );
      assert.equal(await page.evaluate(() => document.activeElement?.tagName), "BODY", "the box is not focused");

      const { file: out, written } = await downloadChecked(session, page, "fish out.pdf");
      assert.ok(!written.texts[0].includes("fish"), written.texts[0]);
      assert.equal(countOf(written.texts[0], "red cat blue cat"), 1, written.texts[0]);
      const before = await charactersOf(file);
      const after = await charactersOf(out);
      const line = (characters) => characters.filter((char) => Math.abs(char.y - baselineOf(1)) < 0.5);
      assert.deepEqual(
        line(after).map(({ x, y, c }) => [x, y, c]),
        line(before).map(({ x, y, c }) => [x, y, c]),
      );

      // Undone one by one: the combined box goes back to the first replacement's, then away.
      await page.click("#undo-btn");
      await page.waitForFunction(
        () => window.annotations[1].length === 1 && window.annotations[1][0].text !== "red cat blue cat",
      );
      assert.deepEqual((await editState(page)).boxes, ["red cat blue fish"]);
      await page.click("#undo-btn");
      await page.waitForFunction(() => window.annotations[1].length === 0);
      assert.deepEqual((await editState(page)).records, []);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
