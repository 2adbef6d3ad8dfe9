/**
 * The face an edited piece of the page's own text is rewritten in. The families the text layer
 * shows a span in are tried first, through a table of common aliases and the editor's font list;
 * with no hit, the session font table's match of the span's font decides. The variant (bold,
 * italic) always comes from the session font table, which read it from the font's own names.
 *
 * @example
 * const font = await resolveExistingTextEditFont(["ArialMT", "sans-serif"], sessionFontTable.get("font_0"));
 * // {fontFamily: "arial", variant: "bold", fontWeight: "bold", fontStyle: "normal", source: "alias"}
 */
import { DEFAULT_FAMILY } from "../model/font_table.js";
import { FONT_MANIFEST, normaliseVariant } from "../model/font_manifest.js";
import { sessionFontTable } from "../ui/session_fonts.js";
import { loadFontFace, preloadFontVariants } from "../ui/text_display/font_faces.js";

/** Normalised family names of common fonts and the editor family each one is shown in. */
export const FONT_FAMILY_ALIASES = Object.freeze({
  arialmt: "arial",
  arial: "arial",
  helvetica: "helvetica",
  helveticaneue: "helvetica",
  centuryschoolbook: "timesnewroman",
  schoolbook: "timesnewroman",
  timesnewroman: "timesnewroman",
  timesroman: "timesnewroman",
  times: "timesnewroman",
  courier: "courier",
  couriernew: "courier",
  calibri: "calibri",
  cambria: "cambria",
  georgia: "georgia",
  verdana: "verdana",
  garamond: "garamond",
  trebuchetms: "trebuchet",
  tahoma: "arial",
});

/**
 * @typedef {object} EditFont
 * @property {string} fontFamily a family of the font list
 * @property {"regular" | "bold" | "italic" | "bolditalic"} variant
 * @property {"normal" | "bold"} fontWeight
 * @property {"normal" | "italic"} fontStyle
 * @property {"alias" | "font-list" | "font-table" | "load-fallback"} source what decided the family
 */

/**
 * @param {string} name
 * @returns {string} lower case, without quotes, hyphens, underscores and spaces
 */
export function normaliseFamilyName(name) {
  return String(name ?? "")
    .toLowerCase()
    .replace(/["'\-_\s]/g, "");
}

/**
 * @param {string} cssFamilies a CSS font-family list ("ArialMT", sans-serif)
 * @returns {string[]} its families in order, unquoted and trimmed, without empty ones
 */
export function splitFontFamilies(cssFamilies) {
  return String(cssFamilies ?? "")
    .split(",")
    .map((family) => family.trim().replace(/^["']|["']$/g, ""))
    .filter((family) => family !== "");
}

/**
 * @param {string} variant
 * @returns {{fontWeight: "normal" | "bold", fontStyle: "normal" | "italic"}}
 */
export function styleOfVariant(variant) {
  const text = String(variant ?? "").toLowerCase();
  return {
    fontWeight: text.includes("bold") ? "bold" : "normal",
    fontStyle: text.includes("italic") ? "italic" : "normal",
  };
}

/**
 * @param {string} family
 * @returns {string | null} the editor family a displayed family names, through the aliases or the font list
 */
function familyOf(family) {
  const key = normaliseFamilyName(family);
  if (key === "") return null;
  if (Object.hasOwn(FONT_FAMILY_ALIASES, key)) return FONT_FAMILY_ALIASES[key];
  return Object.hasOwn(FONT_MANIFEST, key) ? key : null;
}

/**
 * Chooses the face of an edit, without loading anything.
 * @param {string[]} families the span's displayed families, in order
 * @param {{matchedFont?: string, variant?: string} | null | undefined} fontRecord the session font
 *   table's record of the span's font
 * @returns {EditFont}
 */
export function chooseExistingTextFont(families, fontRecord) {
  const variant = normaliseVariant(fontRecord?.variant ?? "regular");
  for (const family of families) {
    const found = familyOf(family);
    if (!found) continue;
    const source = Object.hasOwn(FONT_FAMILY_ALIASES, normaliseFamilyName(family)) ? "alias" : "font-list";
    return { fontFamily: found, variant, ...styleOfVariant(variant), source };
  }
  const matched = fontRecord?.matchedFont && Object.hasOwn(FONT_MANIFEST, fontRecord.matchedFont);
  const fontFamily = matched ? /** @type {string} */ (fontRecord?.matchedFont) : DEFAULT_FAMILY;
  return { fontFamily, variant, ...styleOfVariant(variant), source: "font-table" };
}

/**
 * @param {string} faceName "<family>-<variant>"
 * @returns {boolean} whether the document's font set holds that face loaded
 */
function faceIsLoaded(faceName) {
  for (const face of document.fonts) {
    if (face.family.replace(/^["']|["']$/g, "") === faceName) return face.status === "loaded";
  }
  return false;
}

/**
 * Loads the four variants of a family, then the chosen one.
 * @param {string} family
 * @param {string} variant
 * @returns {Promise<boolean>} whether the chosen face is usable
 */
async function loadEditFace(family, variant) {
  await preloadFontVariants(family);
  return faceIsLoaded(await loadFontFace(family, variant));
}

/**
 * The face an edit of a span's text is set in, loaded and ready for measuring; Helvetica regular
 * when the chosen face cannot be loaded.
 * @param {string[]} families the span's displayed families, in order
 * @param {{matchedFont?: string, variant?: string} | null | undefined} fontRecord
 * @param {{load?: (family: string, variant: string) => Promise<boolean>}} [options] load: makes a face
 *   usable and tells whether it is
 * @returns {Promise<EditFont>}
 */
export async function resolveExistingTextEditFont(families, fontRecord, { load = loadEditFace } = {}) {
  const chosen = chooseExistingTextFont(families, fontRecord);
  const loaded = await load(chosen.fontFamily, chosen.variant).catch((/** @type {unknown} */ error) => {
    console.warn("[Edit text] font load failed", error);
    return false;
  });
  if (loaded) return chosen;
  console.warn(`[Edit text] ${chosen.fontFamily} ${chosen.variant} is not available; using Helvetica regular`);
  await load(DEFAULT_FAMILY, "regular").catch(() => false);
  return {
    fontFamily: DEFAULT_FAMILY,
    variant: "regular",
    fontWeight: "normal",
    fontStyle: "normal",
    source: "load-fallback",
  };
}

/**
 * @param {string | undefined} fontId a span's `data-font-id`
 * @returns {import("../model/font_table.js").FontRecord | null} its record in the session font table
 */
export function resolvePdfjsFontMetadata(fontId) {
  return (fontId && sessionFontTable.get(fontId)) || null;
}
