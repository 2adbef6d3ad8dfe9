import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  FONT_MANIFEST,
  TEXT_CONTROL_FAMILIES,
  allFontFaces,
  faceDescriptors,
  fontFileUrl,
  normaliseVariant,
  resolveFace,
  variantOf,
} from "../../editor/model/font_manifest.js";

describe("font list and display faces", () => {
  it("names a face family-variant and falls back to helvetica or to the family's regular face", () => {
    const cases = [
      [["Georgia", "bolditalic"], "georgia-bolditalic"],
      [["helvetica", "oblique"], "helvetica-regular"],
      [["comic sans", "bold"], "helvetica-regular"],
      [[undefined, "bold"], "helvetica-regular"],
      [["dejavusans", "bold"], "dejavusans-bold"],
      // The family ships no italic faces: shown upright, as the export writes it.
      [["dejavusans", "italic"], "dejavusans-regular"],
      [["dejavusans", "bolditalic"], "dejavusans-regular"],
    ];
    for (const [[family, variant], name] of cases) assert.equal(resolveFace(family, variant).name, name);
  });

  it("reads the variant from weight and style", () => {
    const cases = [
      ["normal", "normal", "regular"],
      ["bold", "normal", "bold"],
      ["normal", "italic", "italic"],
      ["bold", "italic", "bolditalic"],
      [undefined, undefined, "regular"],
    ];
    for (const [weight, style, variant] of cases) assert.equal(variantOf(weight, style), variant);
    assert.equal(normaliseVariant("BOLD"), "regular");
  });

  it("serves each face from /fonts/<family>/<variant>.<format>, OpenType for gillsans and sourcesans", () => {
    assert.equal(fontFileUrl("gillsans", "bolditalic"), "/fonts/gillsans/bolditalic.otf");
    assert.equal(fontFileUrl("sourcesans", "regular"), "/fonts/sourcesans/regular.otf");
    assert.equal(fontFileUrl("timesnewroman", "italic"), "/fonts/timesnewroman/italic.ttf");
    const faces = allFontFaces();
    assert.equal(new Set(faces.map((face) => face.name)).size, faces.length, "face names are unique");
    assert.deepEqual(
      faces.filter((face) => face.family === "dejavusans").map((face) => face.variant),
      ["regular", "bold"],
    );
    for (const family of Object.keys(FONT_MANIFEST)) assert.equal(family, family.toLowerCase());
  });

  it("declares bold and italic faces with matching CSS descriptors", () => {
    assert.deepEqual(faceDescriptors("regular"), { weight: "normal", style: "normal" });
    assert.deepEqual(faceDescriptors("bold"), { weight: "bold", style: "normal" });
    assert.deepEqual(faceDescriptors("italic"), { weight: "normal", style: "italic" });
    assert.deepEqual(faceDescriptors("bolditalic"), { weight: "bold", style: "italic" });
  });

  it("offers thirteen families in the text controls, each one of the font list", () => {
    assert.deepEqual(
      TEXT_CONTROL_FAMILIES.map(([key]) => key),
      [
        "helvetica",
        "arial",
        "timesnewroman",
        "courier",
        "georgia",
        "verdana",
        "calibri",
        "cambria",
        "garamond",
        "trebuchet",
        "lato",
        "opensans",
        "roboto",
      ],
    );
    for (const [key] of TEXT_CONTROL_FAMILIES) assert.ok(FONT_MANIFEST[key], key);
  });
});
