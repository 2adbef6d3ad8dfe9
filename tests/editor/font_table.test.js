import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  SessionFontTable,
  bestSourceName,
  collectFontCandidates,
  detectFontVariant,
  isGenericFontName,
  matchFontFamily,
  normaliseFontName,
} from "../../editor/model/font_table.js";

describe("session font table", () => {
  it("matches a family and variant from a real font name", () => {
    const cases = [
      ["TimesNewRomanPS-BoldItalicMT", "timesnewroman", "bolditalic"],
      ["Times-Roman", "timesnewroman", "regular"],
      ["Times-Bold", "timesnewroman", "bold"],
      ["ABCDEF+Arial-BoldMT", "arial", "bold"],
      ["Helvetica-Oblique", "helvetica", "italic"],
      ["Helvetica-BoldOblique", "helvetica", "bold"],
      ["Courier_Bold_Oblique", "courier", "bolditalic"],
      ["DejaVu Sans", "dejavusans", "regular"],
      ["OpenSans-BoldItalic", "opensans", "bolditalic"],
      ["Verdana-BoldIt", "verdana", "bolditalic"],
      ["Wingdings", "helvetica", "regular"],
    ];
    for (const [fontName, family, variant] of cases) {
      const table = new SessionFontTable();
      const record = table.get(table.add(fontName));
      assert.equal(record.matchedFont, family, fontName);
      assert.equal(record.variant, variant, fontName);
      assert.equal(record.name, fontName);
    }
  });

  it("prefers families earlier in the list when a name contains two", () => {
    // "arial" is last so that names like "Arial Narrow Garamond" favour the specific family.
    assert.equal(matchFontFamily("GaramondArial"), "garamond");
    assert.equal(matchFontFamily("Calibri-Light"), "calibri");
  });

  it("skips PDF.js internal names and generic families when choosing the source name", () => {
    const table = new SessionFontTable();
    const id = table.add(
      "g_d0_f2",
      { fontFamily: "sans-serif" },
      { name: "ABCDEF+Georgia-Italic", loadedName: "g_d0_f2" },
    );
    const record = table.get(id);
    assert.equal(record.name, "ABCDEF+Georgia-Italic");
    assert.equal(record.matchedFont, "georgia");
    assert.equal(record.variant, "italic");
    assert.deepEqual(record.fontCandidates, ["g_d0_f2", "sans-serif", "ABCDEF+Georgia-Italic"]);
    assert.equal(record.fontObject.loadedName, "g_d0_f2");
  });

  it("falls back to the first candidate, then the internal name, and matches helvetica", () => {
    const onlyGeneric = collectFontCandidates("g_d3_f11", { fontFamily: "serif" }, null);
    assert.equal(bestSourceName(onlyGeneric, "g_d3_f11"), "g_d3_f11");
    assert.equal(bestSourceName([], "g_d3_f11"), "g_d3_f11");
    assert.equal(bestSourceName([], ""), "Unknown");

    const table = new SessionFontTable();
    const record = table.get(table.add("g_d3_f11"));
    assert.equal(record.name, "g_d3_f11");
    assert.equal(record.matchedFont, "helvetica");
  });

  it("recognises the generic names", () => {
    for (const name of [
      "",
      "Unknown",
      "sans-serif",
      "serif",
      "monospace",
      "system-ui",
      "g_d0_f1",
      "gd12f3",
      "g_abc9_f4",
    ]) {
      assert.equal(isGenericFontName(name), true, name);
    }
    for (const name of ["Arial", "g_d0", "Arial-F1", "SegoeUI"]) assert.equal(isGenericFontName(name), false, name);
  });

  it("normalises names", () => {
    assert.equal(normaliseFontName("Open Sans_Semi-Bold"), "opensanssemibold");
    assert.equal(normaliseFontName("NewTimes"), "timesnewroman");
    assert.equal(normaliseFontName(undefined), "");
  });

  it("collects candidates trimmed, in order, without empties and duplicates", () => {
    const font = {
      name: " Lato-Bold ",
      loadedName: "g_d0_f1",
      fallbackName: "sans-serif",
      cssFontFamily: "Lato-Bold",
      systemFontInfo: { css: "Lato", loadedName: "Lato-sys" },
      data: { name: "LatoData" },
      fontFamily: "",
    };
    assert.deepEqual(collectFontCandidates("g_d0_f1", { fontFamily: "sans-serif" }, font), [
      "g_d0_f1",
      "sans-serif",
      "Lato-Bold",
      "Lato",
      "Lato-sys",
      "LatoData",
    ]);
  });

  it("reads the variant from every candidate, including the times rule", () => {
    assert.equal(detectFontVariant("g_d0_f1", ["Times", "Bold", "Italic"]), "bolditalic");
    assert.equal(detectFontVariant("F1", ["Foo-Bold-Italic"]), "bolditalic");
    assert.equal(detectFontVariant("F1", ["Foo-Bold", "Foo-Italic"]), "bold");
    assert.equal(detectFontVariant("F1", ["Foo-Oblique"]), "italic");
  });

  it("gives ids per load in the order fonts are met and keeps the first id of a name", () => {
    const table = new SessionFontTable();
    assert.equal(table.add("A"), "font_0");
    assert.equal(table.add("B"), "font_1");
    assert.equal(table.add("A"), "font_0");
    assert.equal(table.idOf("B"), "font_1");
    assert.deepEqual(Object.keys(table.toObject()), ["font_0", "font_1"]);
    assert.equal(new SessionFontTable().add("B"), "font_0");
  });
});
