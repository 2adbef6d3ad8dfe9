import assert from "node:assert/strict";
import { describe, it, mock } from "node:test";

import {
  chooseExistingTextFont,
  normaliseFamilyName,
  resolveExistingTextEditFont,
  splitFontFamilies,
} from "../../editor/text/edit_font.js";

/** A choice as [family, variant, weight, style, source]. */
const brief = (font) => [font.fontFamily, font.variant, font.fontWeight, font.fontStyle, font.source];

describe("choosing the face of an edited span", () => {
  const cases = [
    {
      name: "ArialMT is Arial, in the variant the font table read",
      families: ["ArialMT", "sans-serif"],
      record: { matchedFont: "helvetica", variant: "bold" },
      expected: ["arial", "bold", "bold", "normal", "alias"],
    },
    {
      name: "a quoted family with spaces is normalised before the look-up",
      families: ['"Times New Roman"', "serif"],
      record: { matchedFont: "timesnewroman", variant: "italic" },
      expected: ["timesnewroman", "italic", "normal", "italic", "alias"],
    },
    {
      name: "hyphens and underscores do not matter",
      families: ["Helvetica-Neue", "Century_Schoolbook"],
      record: null,
      expected: ["helvetica", "regular", "normal", "normal", "alias"],
    },
    {
      name: "Century Schoolbook is set in Times New Roman",
      families: ["Century Schoolbook"],
      record: { variant: "bolditalic" },
      expected: ["timesnewroman", "bolditalic", "bold", "italic", "alias"],
    },
    {
      name: "Courier New is Courier",
      families: ["Courier New"],
      record: null,
      expected: ["courier", "regular", "normal", "normal", "alias"],
    },
    {
      name: "Trebuchet MS is Trebuchet",
      families: ["Trebuchet MS"],
      record: null,
      expected: ["trebuchet", "regular", "normal", "normal", "alias"],
    },
    {
      name: "Tahoma is set in Arial",
      families: ["Tahoma"],
      record: null,
      expected: ["arial", "regular", "normal", "normal", "alias"],
    },
    {
      name: "families are tried in order: the first known one wins",
      families: ["Georgia", "Arial"],
      record: null,
      expected: ["georgia", "regular", "normal", "normal", "alias"],
    },
    {
      name: "a generic family is passed over for a family of the font list",
      families: ["sans-serif", "Open Sans"],
      record: { matchedFont: "helvetica", variant: "regular" },
      expected: ["opensans", "regular", "normal", "normal", "font-list"],
    },
    {
      name: "with no known family the font table's match is used",
      families: ["sans-serif"],
      record: { matchedFont: "georgia", variant: "bolditalic" },
      expected: ["georgia", "bolditalic", "bold", "italic", "font-table"],
    },
    {
      name: "with neither, Helvetica regular",
      families: ["g_d0_f1", "serif"],
      record: null,
      expected: ["helvetica", "regular", "normal", "normal", "font-table"],
    },
    {
      name: "a font table match outside the font list is Helvetica",
      families: [],
      record: { matchedFont: "wingdings", variant: "bold" },
      expected: ["helvetica", "bold", "bold", "normal", "font-table"],
    },
  ];
  for (const { name, families, record, expected } of cases) {
    it(name, () => assert.deepEqual(brief(chooseExistingTextFont(families, record)), expected));
  }
});

describe("reading family lists and names", () => {
  it("a CSS family list is split, unquoted and trimmed", () => {
    assert.deepEqual(splitFontFamilies(` "Arial Black", 'Segoe UI' ,sans-serif,, `), [
      "Arial Black",
      "Segoe UI",
      "sans-serif",
    ]);
  });
  const names = [
    ["'Times New Roman'", "timesnewroman"],
    ["Helvetica_Neue-Light", "helveticaneuelight"],
    ["ArialMT", "arialmt"],
  ];
  for (const [name, expected] of names) {
    it(`${name} normalises to ${expected}`, () => assert.equal(normaliseFamilyName(name), expected));
  }
});

describe("loading the chosen face", () => {
  /** A loader that fails for the families named and records every call. */
  function loader(failing) {
    const calls = [];
    const load = async (family, variant) => {
      calls.push(`${family}-${variant}`);
      if (failing.has(family)) throw new Error(`no ${family}`);
      return true;
    };
    return { calls, load };
  }

  it("a face that loads is used as chosen", async () => {
    const { calls, load } = loader(new Set());
    const font = await resolveExistingTextEditFont(["Georgia"], { variant: "bold" }, { load });
    assert.deepEqual(brief(font), ["georgia", "bold", "bold", "normal", "alias"]);
    assert.deepEqual(calls, ["georgia-bold"]);
  });

  const failures = [
    { name: "a load that throws", load: async () => Promise.reject(new Error("network")) },
    { name: "a face that does not become usable", load: async () => false },
  ];
  for (const failure of failures) {
    it(`${failure.name} falls back to Helvetica regular`, async () => {
      const warn = mock.method(console, "warn", () => {});
      try {
        const calls = [];
        const load = async (family, variant) => {
          calls.push(`${family}-${variant}`);
          return family === "helvetica" ? true : failure.load();
        };
        const font = await resolveExistingTextEditFont(["Courier New"], { variant: "bolditalic" }, { load });
        assert.deepEqual(brief(font), ["helvetica", "regular", "normal", "normal", "load-fallback"]);
        assert.deepEqual(calls, ["courier-bolditalic", "helvetica-regular"]);
        assert.ok(warn.mock.callCount() >= 1, "the fallback is logged");
      } finally {
        warn.mock.restore();
      }
    });
  }
});
