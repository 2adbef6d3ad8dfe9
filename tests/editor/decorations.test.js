import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  PAGE_NUMBER_FORMATS,
  PAGE_NUMBER_POSITIONS,
  metadataFields,
  metadataFromFields,
  pageNumberText,
  pageNumbersFromFields,
  readIntegerField,
  watermarkFields,
  watermarkFromFields,
  watermarkPreviewGeometry,
} from "../../editor/decorations/decoration_settings.js";
import { defaultPageNumberSettings, defaultWatermarkSettings } from "../../editor/model/document_state.js";

describe("the watermark dialog", () => {
  it("applies the typed values, reading unreadable numbers as the defaults and keeping them in range", () => {
    const cases = [
      {
        name: "values as typed",
        fields: { text: "  DRAFT  ", fontSize: "72", color: "#FF0000", opacity: "45" },
        expected: { text: "DRAFT", fontSize: 72, color: "#ff0000", opacity: 0.45 },
      },
      {
        name: "unreadable numbers and colour",
        fields: { text: "Черновик", fontSize: "big", color: "red", opacity: "" },
        expected: { text: "Черновик", fontSize: 48, color: "#888888", opacity: 0.3 },
      },
      {
        name: "numbers with a fraction or beyond the field's range",
        fields: { text: "COPY", fontSize: "500.7", color: "#00aa00", opacity: "2" },
        expected: { text: "COPY", fontSize: 200, color: "#00aa00", opacity: 0.05 },
      },
      {
        name: "numbers below the range",
        fields: { text: "COPY", fontSize: "3", color: "#00aa00", opacity: "150" },
        expected: { text: "COPY", fontSize: 12, color: "#00aa00", opacity: 1 },
      },
    ];
    for (const { name, fields, expected } of cases) {
      assert.deepEqual(watermarkFromFields(fields), { enabled: true, rotation: -45, ...expected }, name);
    }
  });

  it("does nothing for text that is empty once trimmed", () => {
    for (const text of ["", "   ", "\t"]) {
      assert.equal(watermarkFromFields({ text, fontSize: "48", color: "#888888", opacity: "30" }), null);
    }
  });

  it("fills its fields from the settings, and what it fills applies back unchanged", () => {
    const defaults = defaultWatermarkSettings();
    assert.deepEqual(watermarkFields(defaults), { text: "", fontSize: "48", color: "#888888", opacity: "30" });
    const applied = watermarkFromFields({ text: "CONFIDENTIAL", fontSize: "60", color: "#123abc", opacity: "55" });
    assert.deepEqual(watermarkFromFields(watermarkFields(applied)), applied);
  });

  it("previews the text at its size in view pixels, turned with the page it is shown on", () => {
    const cases = [
      { settings: { fontSize: 48, rotation: -45 }, zoom: 1, page: 0, fontPixels: 64, degrees: -45 },
      { settings: { fontSize: 48, rotation: -45 }, zoom: 2, page: 0, fontPixels: 128, degrees: -45 },
      { settings: { fontSize: 30, rotation: -45 }, zoom: 1.5, page: 90, fontPixels: 60, degrees: 45 },
      { settings: { fontSize: 12, rotation: -45 }, zoom: 1, page: 270, fontPixels: 16, degrees: -135 },
      { settings: { fontSize: 12, rotation: -45 }, zoom: 1, page: 180, fontPixels: 16, degrees: 135 },
    ];
    for (const { settings, zoom, page, fontPixels, degrees } of cases) {
      const geometry = watermarkPreviewGeometry(settings, zoom, page);
      assert.ok(Math.abs(geometry.fontPixels - fontPixels) < 1e-9, `${zoom} ${page}: ${geometry.fontPixels}`);
      assert.equal(geometry.degrees, degrees, `${zoom} ${page}`);
    }
  });
});

describe("the page-numbers dialog", () => {
  it("offers the four formats and six positions, the defaults first", () => {
    const defaults = defaultPageNumberSettings();
    assert.deepEqual(
      PAGE_NUMBER_FORMATS.map(([format]) => format),
      ["{n}", "Page {n}", "{n} of {total}", "Page {n} of {total}"],
    );
    assert.equal(PAGE_NUMBER_FORMATS[0][0], defaults.format);
    assert.equal(PAGE_NUMBER_POSITIONS[0][0], defaults.position);
    assert.equal(new Set(PAGE_NUMBER_POSITIONS.map(([position]) => position)).size, 6);
  });

  it("applies the choices with start number 1, unknown ones and unreadable sizes reading as the defaults", () => {
    const cases = [
      [
        { format: "Page {n} of {total}", position: "top-right", fontSize: "18" },
        { format: "Page {n} of {total}", position: "top-right", fontSize: 18 },
      ],
      [
        { format: "{n} pages", position: "middle", fontSize: "x" },
        { format: "{n}", position: "bottom-center", fontSize: 12 },
      ],
      [
        { format: "{n} of {total}", position: "bottom-left", fontSize: "40" },
        { format: "{n} of {total}", position: "bottom-left", fontSize: 24 },
      ],
    ];
    for (const [fields, expected] of cases) {
      assert.deepEqual(pageNumbersFromFields(fields), { enabled: true, startNumber: 1, ...expected });
    }
  });

  it("writes the number and the page count into the first placeholders only", () => {
    const cases = [
      ["Page {n} of {total}", 1, 3, "Page 1 of 3"],
      ["Page {n} of {total}", 3, 3, "Page 3 of 3"],
      ["{n}", 12, 40, "12"],
      ["{n}/{total} {n} {total}", 2, 5, "2/5 {n} {total}"],
      ["Σελίδα {n} από {total}", 7, 9, "Σελίδα 7 από 9"],
    ];
    for (const [format, number, total, expected] of cases) {
      assert.equal(pageNumberText(format, number, total), expected, format);
    }
  });
});

describe("the document information dialog", () => {
  it("stores trimmed texts and the keywords split at commas without empty ones", () => {
    assert.deepEqual(
      metadataFromFields({ title: " Report ", author: "Ann", subject: "", keywords: " tax, 2024 ,, budget , " }),
      { title: "Report", author: "Ann", subject: "", keywords: ["tax", "2024", "budget"] },
    );
    assert.deepEqual(metadataFromFields({ title: "", author: "", subject: "", keywords: " , " }).keywords, []);
  });

  it("fills from what the user stored, else from the document's own information", () => {
    const info = { Title: "Own title", Author: "Own author", Subject: 5, Keywords: "a b" };
    assert.deepEqual(metadataFields(null, info), {
      title: "Own title",
      author: "Own author",
      subject: "",
      keywords: "a b",
    });
    const stored = metadataFromFields({ title: "T", author: "A", subject: "S", keywords: "x, y" });
    assert.deepEqual(metadataFields(stored, info), { title: "T", author: "A", subject: "S", keywords: "x, y" });
    assert.deepEqual(metadataFields(null, null), { title: "", author: "", subject: "", keywords: "" });
  });
});

describe("integer fields", () => {
  it("read the leading integer as the field does", () => {
    const range = { min: 8, max: 24, fallback: 12 };
    for (const [value, expected] of [
      ["16", 16],
      ["16.9", 16],
      [" 20 ", 20],
      ["", 12],
      [null, 12],
      ["abc", 12],
      ["-4", 8],
      ["1e3", 8],
    ]) {
      assert.equal(readIntegerField(value, range), expected, String(value));
    }
  });
});
