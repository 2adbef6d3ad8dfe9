/**
 * The editor's font list: every family with the variants it ships and their file format. The font
 * files are served at "/fonts/<family>/<variant>.<format>". The core keeps its own copy of this
 * list for embedding; both must name the same files.
 */

export const FONT_VARIANTS = /** @type {const} */ (["regular", "bold", "italic", "bolditalic"]);

const ALL_VARIANTS = FONT_VARIANTS;
const UPRIGHT_ONLY = /** @type {const} */ (["regular", "bold"]);

/** @type {Readonly<Record<string, {variants: readonly string[], format: "ttf" | "otf"}>>} */
export const FONT_MANIFEST = Object.freeze({
  antiqua: { variants: ALL_VARIANTS, format: "ttf" },
  arial: { variants: ALL_VARIANTS, format: "ttf" },
  calibri: { variants: ALL_VARIANTS, format: "ttf" },
  cambria: { variants: ALL_VARIANTS, format: "ttf" },
  centurygothic: { variants: ALL_VARIANTS, format: "ttf" },
  courier: { variants: ALL_VARIANTS, format: "ttf" },
  dejavusans: { variants: UPRIGHT_ONLY, format: "ttf" },
  dejavuserif: { variants: ALL_VARIANTS, format: "ttf" },
  futura: { variants: ALL_VARIANTS, format: "ttf" },
  garamond: { variants: ALL_VARIANTS, format: "ttf" },
  georgia: { variants: ALL_VARIANTS, format: "ttf" },
  gillsans: { variants: ALL_VARIANTS, format: "otf" },
  helvetica: { variants: ALL_VARIANTS, format: "ttf" },
  lato: { variants: ALL_VARIANTS, format: "ttf" },
  myriad: { variants: ALL_VARIANTS, format: "ttf" },
  opensans: { variants: ALL_VARIANTS, format: "ttf" },
  roboto: { variants: ALL_VARIANTS, format: "ttf" },
  sourcesans: { variants: ALL_VARIANTS, format: "otf" },
  timesnewroman: { variants: ALL_VARIANTS, format: "ttf" },
  trebuchet: { variants: ALL_VARIANTS, format: "ttf" },
  verdana: { variants: ALL_VARIANTS, format: "ttf" },
});

/** The families the text controls offer, in menu order, with their labels. */
export const TEXT_CONTROL_FAMILIES = Object.freeze([
  ["helvetica", "Helvetica"],
  ["arial", "Arial"],
  ["timesnewroman", "Times New Roman"],
  ["courier", "Courier"],
  ["georgia", "Georgia"],
  ["verdana", "Verdana"],
  ["calibri", "Calibri"],
  ["cambria", "Cambria"],
  ["garamond", "Garamond"],
  ["trebuchet", "Trebuchet"],
  ["lato", "Lato"],
  ["opensans", "Open Sans"],
  ["roboto", "Roboto"],
]);

export const FALLBACK_FONT_FAMILY = "helvetica";
/** What a text box view shows while its face loads, or when the face cannot be loaded. */
export const FALLBACK_FONT_STACK = "Helvetica, Arial, sans-serif";

/**
 * @param {string} variant
 * @returns {"regular" | "bold" | "italic" | "bolditalic"} the variant, "regular" for anything unknown
 */
export function normaliseVariant(variant) {
  return FONT_VARIANTS.includes(/** @type {any} */ (variant)) ? /** @type {any} */ (variant) : "regular";
}

/**
 * @param {string | undefined} weight "normal" or "bold"
 * @param {string | undefined} style "normal" or "italic"
 * @returns {"regular" | "bold" | "italic" | "bolditalic"}
 */
export function variantOf(weight, style) {
  const bold = weight === "bold";
  const italic = style === "italic";
  if (bold && italic) return "bolditalic";
  if (bold) return "bold";
  return italic ? "italic" : "regular";
}

/**
 * The face a (family, variant) pair is shown in: unknown families show helvetica regular, and a
 * variant the family lacks shows its regular face (as the export writes it).
 * @param {string} family
 * @param {string} variant
 * @returns {{family: string, variant: string, name: string}}
 */
export function resolveFace(family, variant) {
  const key = String(family ?? "").toLowerCase();
  const entry = FONT_MANIFEST[key];
  if (!entry) return { family: FALLBACK_FONT_FAMILY, variant: "regular", name: `${FALLBACK_FONT_FAMILY}-regular` };
  const wanted = normaliseVariant(variant);
  const shown = entry.variants.includes(wanted) ? wanted : "regular";
  return { family: key, variant: shown, name: `${key}-${shown}` };
}

/**
 * @param {string} family a key of FONT_MANIFEST
 * @param {string} variant one of its variants
 * @returns {string} the file's path among the served files
 */
export function fontFileUrl(family, variant) {
  return `/fonts/${family}/${variant}.${FONT_MANIFEST[family].format}`;
}

/**
 * @param {string} variant
 * @returns {{weight: "normal" | "bold", style: "normal" | "italic"}} the face's CSS descriptors
 */
export function faceDescriptors(variant) {
  return {
    weight: variant === "bold" || variant === "bolditalic" ? "bold" : "normal",
    style: variant === "italic" || variant === "bolditalic" ? "italic" : "normal",
  };
}

/** @returns {{family: string, variant: string, name: string}[]} every face of the font list */
export function allFontFaces() {
  return Object.entries(FONT_MANIFEST).flatMap(([family, { variants }]) =>
    variants.map((variant) => ({ family, variant, name: `${family}-${variant}` })),
  );
}
