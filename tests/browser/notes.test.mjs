// Comments and links through their real tools (harness.mjs: a real `corvex serve` and Debian's
// Chromium driven by Playwright): a comment placed, edited and dragged, a text box linked to a URL,
// the history leaving both alone, and the downloaded file carrying a Text and a Link annotation
// exactly where the editor showed the icon and the box, at zoom 1 and at zoom 2.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, clickEmptyPageArea, openEditor, startBrowserSession, downloadChecked } from "./harness.mjs";

const run = promisify(execFile);
/** The fixture's pages are US Letter: 792 points tall; one base unit is 3/4 of a point. */
const PAGE_HEIGHT_PT = 792;
const POINTS_PER_UNIT = 0.75;
const TOLERANCE_PT = 1;
const URL = "https://example.org/report?year=2024";

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

/** Drags with the mouse from one point to another in small steps. */
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 6; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / 6, from.y + ((to.y - from.y) * step) / 6);
  }
  await page.mouse.up();
}

/** The plain messages (alert) the page showed since the last call. */
function collectAlerts(page) {
  const messages = [];
  page.on("dialog", (dialog) => {
    messages.push(dialog.message());
    void dialog.accept();
  });
  return () => messages.splice(0);
}

/** @returns {Promise<{x: number, y: number}>} the first page's top-left in the window */
async function pageOrigin(page) {
  const box = await page.locator(".page-view").first().boundingBox();
  return { x: box.x, y: box.y };
}

/**
 * Where a view shows on the first page, in base units (screen pixels ÷ zoom).
 * @returns {Promise<{x: number, y: number, width: number, height: number}>}
 */
async function shownBox(page, selector) {
  const origin = await pageOrigin(page);
  const box = await page.locator(selector).boundingBox();
  const zoom = await page.evaluate(() => window.currentZoom);
  return {
    x: (box.x - origin.x) / zoom,
    y: (box.y - origin.y) / zoom,
    width: box.width / zoom,
    height: box.height / zoom,
  };
}

/** @returns {number[]} the PDF rectangle a box of the first (unrotated) page is written as */
function expectedRect({ x, y, width, height }) {
  return [
    x * POINTS_PER_UNIT,
    PAGE_HEIGHT_PT - (y + height) * POINTS_PER_UNIT,
    (x + width) * POINTS_PER_UNIT,
    PAGE_HEIGHT_PT - y * POINTS_PER_UNIT,
  ];
}

function assertRect(actual, expected, what) {
  assert.ok(Array.isArray(actual) && actual.length === 4, `${what}: no rectangle (${JSON.stringify(actual)})`);
  actual.forEach((value, index) =>
    assert.ok(
      Math.abs(value - expected[index]) <= TOLERANCE_PT,
      `${what}: rectangle ${JSON.stringify(actual)}, expected ${JSON.stringify(expected.map((v) => +v.toFixed(2)))}`,
    ),
  );
}

/** A text string of qpdf's JSON ("u:" text, "b:" hex bytes) as text. */
function textOf(value) {
  if (typeof value !== "string") return value;
  if (value.startsWith("u:")) return value.slice(2);
  if (value.startsWith("b:")) {
    const bytes = Buffer.from(value.slice(2), "hex");
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return bytes.subarray(2).swap16().toString("utf16le");
    return bytes.toString("latin1");
  }
  return value;
}

/**
 * The annotations of every page of a file, read with qpdf's JSON.
 * @returns {Promise<Record<string, any>[][]>}
 */
async function annotationsByPage(file) {
  const { stdout } = await run("qpdf", ["--json=2", "--json-key=pages", "--json-key=qpdf", file], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const json = JSON.parse(stdout);
  const objects = json.qpdf[1];
  const valueOf = (reference) =>
    typeof reference === "string" && / R$/.test(reference) ? objects[`obj:${reference}`]?.value : reference;
  return json.pages.map((entry) => {
    const annots = valueOf(valueOf(entry.object)["/Annots"]) ?? [];
    return annots.map((reference) => valueOf(reference));
  });
}

/** Clicks Download and keeps the written file. */
async function download(page, name) {
  return (await downloadChecked(session, page, name)).file;
}

/**
 * Checks that a download holds the comments and the link at the boxes the editor showed.
 * @param {string} file
 * @param {{box: object, author: string, text: string}[]} comments
 * @param {{box: object, url: string}} link
 */
async function assertWrittenNotes(file, comments, link) {
  const [first, second] = await annotationsByPage(file);
  assert.deepEqual(second, [], "the second page has no annotations");
  const texts = first.filter((annotation) => annotation["/Subtype"] === "/Text");
  const links = first.filter((annotation) => annotation["/Subtype"] === "/Link");
  assert.equal(texts.length, comments.length, JSON.stringify(first));
  comments.forEach((comment, index) => {
    const written = texts[index];
    assert.deepEqual(
      [textOf(written["/Contents"]), textOf(written["/T"]), written["/Name"], written["/Open"]],
      [comment.text, comment.author, "/Comment", false],
    );
    assertRect(written["/Rect"], expectedRect(comment.box), `comment "${comment.text}"`);
  });
  assert.equal(links.length, 1, JSON.stringify(first));
  const [written] = links;
  const action = written["/A"];
  assert.deepEqual([action["/S"], textOf(action["/URI"])], ["/URI", link.url]);
  assertRect(written["/Rect"], expectedRect(link.box), "the link");
}

async function zoomTo(page, zoom) {
  await page.click("#zoom-reset-btn");
  for (let step = 1; Math.abs((await page.evaluate(() => window.currentZoom)) - zoom) > 1e-9; step += 1) {
    assert.ok(step < 40, `could not reach zoom ${zoom}`);
    await page.click(zoom > 1 ? "#zoom-in-btn" : "#zoom-out-btn");
  }
  await page.evaluate(() => document.getElementById("editor-viewport").scrollTo(0, 0));
}

test("comments and a link are placed through their tools, kept by the history and written where shown", async () => {
  const { page, errors } = await openEditor(session);
  const alerts = collectAlerts(page);
  try {
    const source = await writeTextPdf(path.join(session.files, "notes.pdf"), ["First page", "Second page"]);
    await chooseDocument(page, source, 2);

    // The Comment tool: a banner, then a click on the page opens the dialog; empty text is refused.
    await page.click("#comment-mode");
    await page.waitForSelector(".comment-banner", { state: "visible" });
    assert.equal(await page.textContent(".comment-banner .placement-banner-text"), "Click to place comment");
    let origin = await pageOrigin(page);
    await page.mouse.click(origin.x + 150, origin.y + 200);
    await page.waitForSelector("#comment-dialog[open]");
    assert.equal(await page.textContent("#comment-dialog .notes-dialog-confirm"), "Add Comment");
    await page.click("#comment-dialog .notes-dialog-confirm");
    assert.deepEqual(alerts(), ["Please enter a comment."]);
    assert.equal(await page.locator("#comment-dialog[open]").count(), 1, "the dialog stays open");
    assert.equal(await page.evaluate(() => Object.keys(window.comments).length), 0);

    await page.fill("#comment-dialog textarea", "Check this figure");
    await page.click("#comment-dialog .notes-dialog-confirm");
    await page.waitForSelector("#comment-dialog", { state: "hidden" });
    const [added] = await page.evaluate(() => window.comments[1].map((record) => ({ ...record })));
    assert.deepEqual(
      [added.x, added.y, added.author, added.text, added.color],
      [150, 200, "Anonymous", "Check this figure", [1, 1, 0]],
    );
    assert.match(added.id, /^element_\d+$/);
    const icon = `.comment-icon[data-element-id="${added.id}"]`;
    assert.equal(await page.getAttribute(icon, "title"), "Anonymous: Check this figure");
    assert.deepEqual(await shownBox(page, icon), { x: 150, y: 200, width: 24, height: 24 });
    // Comment mode ended: the select tool is back and the banner gone.
    assert.equal(await page.locator(".comment-banner").isVisible(), false);
    assert.equal(await page.locator("#default-mode.active").count(), 1);
    assert.equal(await page.locator("#comment-mode.active").count(), 0);
    assert.equal(await page.locator(".comment-icon .element-delete, .comment-icon .resize-handle").count(), 0);

    // A click on the icon edits it.
    await page.click(icon);
    await page.waitForSelector("#comment-dialog[open]");
    assert.equal(await page.textContent("#comment-dialog-title"), "Edit Comment");
    assert.equal(await page.textContent("#comment-dialog .notes-dialog-confirm"), "Save Comment");
    assert.equal(await page.inputValue("#comment-dialog textarea"), "Check this figure");
    await page.fill("#comment-dialog textarea", "");
    await page.click("#comment-dialog .notes-dialog-confirm");
    assert.deepEqual(alerts(), ["Please enter a comment."]);
    await page.fill("#comment-dialog input", "Ann");
    await page.fill("#comment-dialog textarea", "Figure 2 is out of date");
    await page.click("#comment-dialog .notes-dialog-confirm");
    await page.waitForSelector("#comment-dialog", { state: "hidden" });
    assert.equal(await page.getAttribute(icon, "title"), "Ann: Figure 2 is out of date");

    // A drag moves it; the click that ends the drag does not open the dialog.
    origin = await pageOrigin(page);
    await drag(page, { x: origin.x + 162, y: origin.y + 212 }, { x: origin.x + 262, y: origin.y + 262 });
    const moved = await page.evaluate(() => ({ ...window.comments[1][0] }));
    assert.deepEqual([moved.x, moved.y, moved.author, moved.text], [250, 250, "Ann", "Figure 2 is out of date"]);
    assert.equal(await page.locator("#comment-dialog[open]").count(), 0);
    // Comments are not copied. (A click within 50 ms of a drag's end still counts as the drag's.)
    await page.waitForTimeout(60);
    await page.click(icon);
    await page.click("#comment-dialog .notes-dialog-cancel");
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+v");
    assert.equal(await page.evaluate(() => window.comments[1].length), 1);

    // A text box from the Text tool.
    await page.click("#text-mode");
    await page.waitForSelector(".text-box.editing");
    await page.keyboard.type("See the report");
    await clickEmptyPageArea(page);
    const boxId = await page.getAttribute(".text-box", "data-element-id");

    // The Link button needs a selection and a URL, and refuses a script.
    await page.click("#link-btn");
    assert.deepEqual(alerts(), ["Please select a text element first."]);
    assert.equal(await page.locator("#link-dialog[open]").count(), 0);
    await page.click(".text-box");
    await page.waitForSelector(".text-box.selected");
    await page.click("#link-btn");
    await page.waitForSelector("#link-dialog[open]");
    await page.click("#link-dialog .notes-dialog-confirm");
    assert.deepEqual(alerts(), ["Please enter a URL."]);
    await page.fill("#link-dialog input", "javascript:alert(document.cookie)");
    await page.click("#link-dialog .notes-dialog-confirm");
    const [refusal] = alerts();
    assert.match(refusal, /Only web and e-mail addresses can be linked/);
    assert.equal(await page.evaluate(() => Object.keys(window.linkAnnotations).length), 0);
    await page.fill("#link-dialog input", `   ${URL}  `);
    await page.click("#link-dialog .notes-dialog-confirm");
    await page.waitForSelector("#link-dialog", { state: "hidden" });
    const boxShown = await shownBox(page, ".text-box");
    const [link] = await page.evaluate(() => window.linkAnnotations[1].map((record) => ({ ...record })));
    assert.deepEqual(link, { elementId: boxId, url: URL, ...boxShown });
    const linkLook = () =>
      page.$eval(".text-box", (view) => ({
        url: view.dataset.linkUrl,
        color: getComputedStyle(view.querySelector("textarea")).color,
        underline: getComputedStyle(view.querySelector("textarea")).textDecorationLine,
      }));
    assert.deepEqual(await linkLook(), { url: URL, color: "rgb(0, 102, 204)", underline: "underline" });

    // Undoing the text box's insertion removes the box only: the comment's icon and record stay.
    await page.evaluate((selector) => (document.querySelector(selector).dataset.probe = "kept"), icon);
    await clickEmptyPageArea(page);
    await page.click("#undo-btn");
    await page.waitForFunction(() => document.querySelectorAll(".text-box").length === 0);
    assert.equal(await page.getAttribute(icon, "data-probe"), "kept", "the same icon, not rebuilt");
    const afterUndo = await page.evaluate(() => window.comments[1].map((record) => ({ ...record })));
    assert.deepEqual(afterUndo, [moved]);
    assert.equal(await page.evaluate(() => window.linkAnnotations[1].length), 1, "the link is not undone");
    // Redo brings the box back, still marked as a link.
    await page.click("#redo-btn");
    await page.waitForSelector(".text-box");
    assert.deepEqual(await linkLook(), { url: URL, color: "rgb(0, 102, 204)", underline: "underline" });

    // At zoom 2 a second comment stores its click divided by the zoom; the icons keep their size in units.
    await zoomTo(page, 2);
    await page.click("#comment-mode");
    origin = await pageOrigin(page);
    await page.mouse.click(origin.x + 800, origin.y + 400);
    await page.waitForSelector("#comment-dialog[open]");
    await page.fill("#comment-dialog input", "Bo");
    await page.fill("#comment-dialog textarea", "Zoomed note – ünï");
    await page.click("#comment-dialog .notes-dialog-confirm");
    await page.waitForSelector("#comment-dialog", { state: "hidden" });
    const second = await page.evaluate(() => ({ ...window.comments[1][1] }));
    assert.deepEqual([second.x, second.y], [400, 200]);

    const notesShown = async () => ({
      comments: [
        { box: await shownBox(page, icon), author: "Ann", text: "Figure 2 is out of date" },
        {
          box: await shownBox(page, `.comment-icon[data-element-id="${second.id}"]`),
          author: "Bo",
          text: "Zoomed note – ünï",
        },
      ],
      link: { box: await shownBox(page, ".text-box"), url: URL },
    });
    const atTwo = await notesShown();
    assert.deepEqual(atTwo.comments[1].box, { x: 400, y: 200, width: 24, height: 24 });
    const writtenAtTwo = await download(page, "notes at zoom 2.pdf");
    await assertWrittenNotes(writtenAtTwo, atTwo.comments, atTwo.link);

    await zoomTo(page, 1);
    const atOne = await notesShown();
    const writtenAtOne = await download(page, "notes at zoom 1.pdf");
    await assertWrittenNotes(writtenAtOne, atOne.comments, atOne.link);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
