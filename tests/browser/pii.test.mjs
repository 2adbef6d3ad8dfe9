// The sensitive-data scan in a browser against the real editor: a page with a phone number, an
// e-mail address and an IBAN (typed as a term of the user's own) is scanned, the matches are
// reviewed and queued, and the downloaded PDF holds none of them while every other word is still
// there for pdftotext.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { linesPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";

const IBAN = "DE89370400440532013000";
const LINES = [
  "Invoice for Jane Roe",
  "Call 555-123-4567 today",
  "Mail jane.roe@example.com now",
  `IBAN ${IBAN} paid`,
  "Ref 555-987-6543 kept",
  "Due 04/15/2025 net",
];

/** @type {Awaited<ReturnType<typeof startBrowserSession>>} */
let session;
let source;

before(async () => {
  session = await startBrowserSession();
  source = path.join(session.files, "invoice.pdf");
  await writeFile(source, linesPdf(LINES));
});
after(async () => {
  await session?.close();
});

/** @returns {Promise<{where: string, text: string, checked: boolean}[]>} the dialog's result rows */
const resultRows = (page) =>
  page.$$eval("#pii-results .pii-result", (rows) =>
    rows.map((row) => ({
      where: row.querySelector(".pii-result-where").textContent,
      text: row.querySelector(".pii-result-match").textContent,
      checked: row.querySelector("input[type=checkbox]").checked,
    })),
  );

describe("the PII redaction scan", () => {
  let page;
  let errors;
  before(async () => {
    ({ page, errors } = await openEditor(session));
    await chooseDocument(page, source, 1);
  });
  after(() => page?.close());

  test("no toolbar button wraps inside its group in a 1280-pixel window", async () => {
    // The groups may stack; a group broken over two rows moves the buttons tests click.
    const groups = await page.$$eval("#toolbar .toolbar-group", (elements) =>
      elements.map((group) => [
        ...new Set(
          [...group.querySelectorAll("button")]
            .filter((button) => button.offsetParent !== null)
            .map((button) => Math.round(button.getBoundingClientRect().top)),
        ),
      ]),
    );
    assert.ok(groups.length > 2);
    for (const tops of groups) assert.ok(tops.length <= 1, `a group's buttons at heights ${tops.join(", ")}`);
    assert.equal(
      await page.getAttribute("#pii-redact-mode", "title"),
      "Scan and redact emails, phones, SSNs, cards, and more",
    );
    assert.equal(await page.getAttribute("#search-mode", "title"), "Find & Replace (Ctrl+F)");
  });

  test("the dialog offers the categories, dates unchecked, and an empty list", async () => {
    await page.click("#pii-redact-mode");
    await page.waitForSelector("#pii-redact-modal[open]");
    assert.equal(await page.textContent("#pii-dialog-title"), "PII Redaction Scan");
    const categories = await page.$$eval("#pii-redact-modal .pii-category", (rows) =>
      rows.map((row) => [row.textContent, row.querySelector("input").checked]),
    );
    assert.deepEqual(categories, [
      ["Email addresses", true],
      ["Phone numbers", true],
      ["SSNs", true],
      ["EINs", true],
      ["Credit cards", true],
      ["Account numbers", true],
      ["IPv4 addresses", true],
      ["Dates", false],
    ]);
    assert.equal(await page.getAttribute("#pii-custom-text", "placeholder"), "e.g. John W. Doe, 123 Main St");
    assert.equal(await page.textContent("#pii-summary"), "No scan results yet.");
    assert.equal(await page.textContent("#pii-results"), "Run a scan to review matches.");
    assert.equal(await page.textContent("#pii-scan-btn"), "Scan for PII");
    assert.equal(await page.isVisible("#pii-apply-btn"), false);
  });

  test("Enter in the terms field scans; the matches are listed by position, all selected", async () => {
    await page.fill("#pii-custom-text", `  ${IBAN} , `);
    await page.press("#pii-custom-text", "Enter");
    await page.waitForFunction(() => document.getElementById("pii-status").textContent.startsWith("Found"));
    assert.equal(await page.textContent("#pii-status"), "Found 4 PII matches. Review them before queueing redaction.");
    assert.deepEqual(await resultRows(page), [
      { where: "Phone · Page 1", text: "555-123-4567", checked: true },
      { where: "Email · Page 1", text: "jane.roe@example.com", checked: true },
      { where: "Custom · Page 1", text: IBAN, checked: true },
      { where: "Phone · Page 1", text: "555-987-6543", checked: true },
    ]);
    assert.equal(await page.textContent("#pii-scan-btn"), "Scan Again");
  });

  test("an unticked match is left alone; Redact Selected queues and masks the others", async () => {
    await page.locator("#pii-results .pii-result").nth(3).locator("input").uncheck();
    assert.equal(await page.textContent("#pii-summary"), "4 matches found. 3 selected. 0 queued for redaction.");
    await page.click("#pii-apply-btn");
    assert.equal(
      await page.textContent("#pii-status"),
      "3 PII redactions queued. Selected text is now masked in the editor and will be removed on export.",
    );
    assert.equal(await page.textContent("#pii-apply-btn"), "Done");
    assert.equal(await page.isVisible("#pii-scan-btn"), false);
    const masked = await page.$$eval(".textLayer span[data-pii-masked='true']", (spans) =>
      spans.map((span) => span.textContent),
    );
    assert.deepEqual(masked, [LINES[1], LINES[2], LINES[3]]);
    // Each mask covers the matched words only: narrower than its line.
    const widths = await page.evaluate(() => {
      const masks = [...document.querySelectorAll(".edited-text-masks .edited-text-mask")];
      const spans = [...document.querySelectorAll(".textLayer span[data-pii-masked='true']")];
      return {
        masks: masks.map((mask) => mask.getBoundingClientRect().width),
        lines: spans.map((span) => span.getBoundingClientRect().width),
      };
    });
    assert.equal(widths.masks.length, 3);
    widths.masks.forEach((width, index) => assert.ok(width > 20 && width < widths.lines[index], `mask ${index}`));
    await page.click("#pii-apply-btn");
    assert.equal(await page.isVisible("#pii-redact-modal"), false);
  });

  test("scanning again lists only what is not queued yet", async () => {
    await page.click("#pii-redact-mode");
    assert.equal(await page.textContent("#pii-summary"), "3 PII redactions are queued. Run another scan to add more.");
    await page.click("#pii-scan-btn");
    await page.waitForFunction(() => document.getElementById("pii-status").textContent.startsWith("Found"));
    assert.deepEqual(
      (await resultRows(page)).map((row) => row.text),
      ["555-987-6543"],
    );
    await page.click("#pii-close-btn");
    assert.equal(await page.isVisible("#pii-redact-modal"), false);
  });

  test("the find bar no longer finds masked text", async () => {
    await page.keyboard.press("Control+f");
    await page.fill("#search-input", "example.com");
    assert.equal(await page.textContent("#search-results-count"), "0 / 0");
    await page.fill("#search-input", "kept");
    assert.equal(await page.textContent("#search-results-count"), "1 / 1");
    await page.keyboard.press("Escape");
  });

  test("the downloaded PDF holds none of the queued matches and every other word", async () => {
    const { written } = await downloadChecked(session, page, "invoice-redacted.pdf");
    const text = written.texts[0];
    for (const gone of ["555-123-4567", "jane.roe@example.com", IBAN]) {
      assert.ok(!text.includes(gone), `${gone} is gone:\n${text}`);
    }
    const words = text.split(/\s+/);
    for (const kept of ["Invoice", "Jane", "Roe", "Call", "today", "Mail", "now", "IBAN", "paid", "Ref"]) {
      assert.ok(words.includes(kept), `${kept} is still there:\n${text}`);
    }
    for (const kept of ["555-987-6543 kept", "Due 04/15/2025 net"]) {
      assert.ok(text.includes(kept), `${kept} is still there:\n${text}`);
    }
  });

  test("the page raised no errors", () => {
    assert.deepEqual(errors, []);
  });
});

describe("in a long document", () => {
  test("the scan builds every page's text first, so pages far from the view are scanned too", async () => {
    const file = await writeTextPdf(
      path.join(session.files, "long.pdf"),
      Array.from({ length: 14 }, (_, index) => `Desk ${index + 1}: 555-010-${String(1000 + index)}`),
    );
    const { page, errors } = await openEditor(session);
    try {
      await chooseDocument(page, file, 14);
      const builtAtFirst = await page.locator(".textLayer[data-ready='true']").count();
      assert.ok(builtAtFirst < 14, `only the pages near the view have text layers (${builtAtFirst})`);
      await page.click("#pii-redact-mode");
      await page.click("#pii-scan-btn");
      await page.waitForFunction(
        () => /^(Found|Pages|No)/.test(document.getElementById("pii-status").textContent),
        null,
        {
          timeout: 30_000,
        },
      );
      assert.equal(
        await page.textContent("#pii-status"),
        "Found 14 PII matches. Review them before queueing redaction.",
      );
      const rows = await resultRows(page);
      assert.deepEqual(
        rows.map((row) => [row.where, row.text]),
        Array.from({ length: 14 }, (_, index) => [`Phone · Page ${index + 1}`, `555-010-${1000 + index}`]),
      );
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
