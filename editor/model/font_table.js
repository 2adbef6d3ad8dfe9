/**
 * The session font table: matches every font met in a document's text to one of the editor's font
 * families and a variant, so an edited span can be rewritten in a look-alike face.
 */

/** Families in match order: the first one contained in the source name wins, so "arial" comes last. */
export const MATCHABLE_FAMILIES = [
  "antiqua",
  "calibri",
  "cambria",
  "centurygothic",
  "courier",
  "dejavusans",
  "dejavuserif",
  "futura",
  "garamond",
  "georgia",
  "gillsans",
  "helvetica",
  "lato",
  "myriad",
  "opensans",
  "roboto",
  "sourcesans",
  "timesnewroman",
  "trebuchet",
  "verdana",
  "arial",
];

export const DEFAULT_FAMILY = "helvetica";

const GENERIC_NAMES = new Set(["", "unknown", "sansserif", "serif", "monospace", "systemui"]);
// PDF.js names fonts it loads itself like "g_d0_f1"; once normalised these carry no family.
const INTERNAL_NAME_PATTERNS = [/^gd\d+f\d+$/i, /^g[a-z0-9]+f\d+$/i];
const BOLD_ITALIC_MARKS = ["bolditalic", "bold-italic", "bold_oblique", "boldit", "bold-ital"];

/**
 * @param {string | null | undefined} name
 * @returns {string}
 */
export function normaliseFontName(name) {
  if (!name) return "";
  const lower = String(name).toLowerCase();
  if (lower.includes("times-roman") || lower.includes("timesroman") || lower.includes("times")) {
    return "timesnewroman";
  }
  return lower.replace(/[-_\s]/g, "");
}

/**
 * @param {string | null | undefined} name
 * @returns {boolean} true for names that say nothing about the family
 */
export function isGenericFontName(name) {
  const normalised = normaliseFontName(name);
  return GENERIC_NAMES.has(normalised) || INTERNAL_NAME_PATTERNS.some((pattern) => pattern.test(normalised));
}

/**
 * Names worth looking at, in order of trust, trimmed, without empties and duplicates.
 * @param {string} internalName PDF.js's font name of the text item
 * @param {{fontFamily?: string} | null | undefined} style the text content's style entry
 * @param {Record<string, unknown> | null | undefined} fontObject PDF.js's font object, when known
 * @returns {string[]}
 */
export function collectFontCandidates(internalName, style, fontObject) {
  const font = fontObject ?? {};
  const raw = [
    internalName,
    style?.fontFamily,
    font.name,
    font.loadedName,
    font.fallbackName,
    font.cssFontFamily,
    font.systemFontInfo?.css,
    font.systemFontInfo?.loadedName,
    font.data?.name,
    font.fontFamily,
  ];
  const seen = new Set();
  for (const value of raw) {
    if (typeof value !== "string") continue;
    const trimmed = value.trim();
    if (trimmed) seen.add(trimmed);
  }
  return [...seen];
}

/**
 * @param {string[]} candidates
 * @param {string} internalName
 * @returns {string}
 */
export function bestSourceName(candidates, internalName) {
  return candidates.find((name) => !isGenericFontName(name)) ?? candidates[0] ?? (internalName || "Unknown");
}

/**
 * @param {string} sourceName
 * @returns {string} one of MATCHABLE_FAMILIES
 */
export function matchFontFamily(sourceName) {
  const normalised = normaliseFontName(sourceName);
  return MATCHABLE_FAMILIES.find((family) => normalised.includes(family)) ?? DEFAULT_FAMILY;
}

/**
 * @param {string} internalName
 * @param {string[]} candidates
 * @returns {"regular" | "bold" | "italic" | "bolditalic"}
 */
export function detectFontVariant(internalName, candidates) {
  const text = [internalName, ...candidates].join(" ").toLowerCase();
  const timesBoldItalic = text.includes("times") && text.includes("bold") && text.includes("italic");
  if (timesBoldItalic || BOLD_ITALIC_MARKS.some((mark) => text.includes(mark))) return "bolditalic";
  if (text.includes("bold")) return "bold";
  if (text.includes("italic") || text.includes("oblique")) return "italic";
  return "regular";
}

/** @param {Record<string, any> | null | undefined} font */
function summariseFontObject(font) {
  if (!font) return null;
  return {
    name: font.name ?? null,
    loadedName: font.loadedName ?? null,
    fallbackName: font.fallbackName ?? null,
    fontFamily: font.fontFamily ?? null,
    cssFontFamily: font.cssFontFamily ?? null,
    systemFamily: font.systemFontInfo?.css ?? null,
  };
}

/**
 * @typedef {object} FontRecord
 * @property {string} originalFontName
 * @property {string} name best source name
 * @property {string} matchedFont
 * @property {string} variant
 * @property {string[]} fontCandidates
 * @property {object | null} sourceStyle
 * @property {object | null} fontObject summary of PDF.js's font object
 */

/** One table per load; ids are "font_0", "font_1", ... in the order fonts are met. */
export class SessionFontTable {
  #records = new Map();
  #idsByName = new Map();

  /**
   * Adds a font the first time its internal name is met.
   * @param {string} internalName
   * @param {object | null} [style]
   * @param {Record<string, any> | null} [fontObject]
   * @returns {string} the font id
   */
  add(internalName, style = null, fontObject = null) {
    const known = this.#idsByName.get(internalName);
    if (known) return known;
    const candidates = collectFontCandidates(internalName, style, fontObject);
    const name = bestSourceName(candidates, internalName);
    const id = `font_${this.#records.size}`;
    this.#records.set(id, {
      originalFontName: internalName,
      name,
      matchedFont: matchFontFamily(name),
      variant: detectFontVariant(internalName, candidates),
      fontCandidates: candidates,
      sourceStyle: style,
      fontObject: summariseFontObject(fontObject),
    });
    this.#idsByName.set(internalName, id);
    return id;
  }

  /** @param {string} internalName @returns {string | undefined} */
  idOf(internalName) {
    return this.#idsByName.get(internalName);
  }

  /** @param {string} id @returns {FontRecord | undefined} */
  get(id) {
    return this.#records.get(id);
  }

  /** @returns {Record<string, FontRecord>} the table as a plain object */
  toObject() {
    return Object.fromEntries(this.#records);
  }
}
