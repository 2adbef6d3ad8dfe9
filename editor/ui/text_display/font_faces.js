/**
 * Display faces: every (family, variant) of the font list is a CSS font face named
 * "<family>-<variant>". Faces are registered without reading their files; a file is read the first
 * time text needs its face, once per face however many callers wait for it.
 */
import {
  FALLBACK_FONT_STACK,
  allFontFaces,
  faceDescriptors,
  fontFileUrl,
  resolveFace,
  variantOf,
} from "../../model/font_manifest.js";

/** Registration waits for idle time at most this long after start-up. */
export const REGISTER_FACES_TIMEOUT_MS = 1200;

/** @type {Map<string, FontFace>} registered faces by name */
const registeredFaces = new Map();
/** @type {Map<string, Promise<string>>} one load per face name */
const faceLoads = new Map();

/**
 * Adds a face to the document's font set unless it is there already. Nothing is read yet.
 * @param {{family: string, variant: string, name: string}} face
 * @returns {FontFace | null}
 */
function registerFace({ family, variant, name }) {
  const known = registeredFaces.get(name);
  if (known) return known;
  try {
    const fontFace = new FontFace(name, `url("${fontFileUrl(family, variant)}")`, faceDescriptors(variant));
    document.fonts.add(fontFace);
    registeredFaces.set(name, fontFace);
    return fontFace;
  } catch (error) {
    console.error(`Invalid font face rule for ${name}:`, error);
    return null;
  }
}

/** Registers every face of the font list (files are read only on first use). */
export function registerAllFontFaces() {
  for (const face of allFontFaces()) registerFace(face);
}

/**
 * Registers the faces once the interface is idle after start-up, and at most 1200 ms later.
 */
export function scheduleFontFaceRegistration() {
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(() => registerAllFontFaces(), { timeout: REGISTER_FACES_TIMEOUT_MS });
  } else {
    setTimeout(registerAllFontFaces, REGISTER_FACES_TIMEOUT_MS);
  }
}

/**
 * Makes a face usable and returns its name. A face that cannot be loaded is logged and its name is
 * still returned: text then shows in the fallback fonts.
 * @param {string} family a family key (any case); unknown ones give helvetica
 * @param {string} [variant] "regular", "bold", "italic" or "bolditalic"; anything else is regular
 * @returns {Promise<string>}
 */
export function loadFontFace(family, variant = "regular") {
  const face = resolveFace(family, variant);
  let load = faceLoads.get(face.name);
  if (!load) {
    const fontFace = registerFace(face);
    load = (fontFace ? fontFace.load() : Promise.reject(new Error("no face")))
      .then(() => face.name)
      .catch(() => {
        console.warn(`Font load check failed for ${face.name}`);
        return face.name;
      });
    faceLoads.set(face.name, load);
  }
  return load;
}

/**
 * Loads the four variants of a family, one after the other.
 * @param {string} family
 */
export async function preloadFontVariants(family) {
  for (const variant of ["regular", "bold", "italic", "bolditalic"]) await loadFontFace(family, variant);
}

/**
 * The CSS font shorthand of a displayed text in its face, with the fallbacks.
 * @param {string} family
 * @param {number} sizePx
 * @param {string} [weight]
 * @param {string} [style]
 * @returns {string}
 */
export function cssFont(family, sizePx, weight = "normal", style = "normal") {
  const face = resolveFace(family, variantOf(weight, style));
  return `${style === "italic" ? "italic" : "normal"} ${weight === "bold" ? "bold" : "normal"} ${sizePx}px "${face.name}", ${FALLBACK_FONT_STACK}`;
}

/** @type {CanvasRenderingContext2D | null} */
let measuringContext = null;

/**
 * Width and height of a block of text as displayed, in pixels of the given size: the widest line
 * plus 10, and the face's ascent + descent per line plus 4.
 * @param {string} text lines split at line feeds
 * @param {string} family
 * @param {number} sizePx
 * @param {string} [weight]
 * @param {string} [style]
 * @returns {{width: number, height: number, lineHeight: number}}
 */
export function measureTextMetrics(text, family, sizePx, weight = "normal", style = "normal") {
  measuringContext ??= document.createElement("canvas").getContext("2d");
  const context = /** @type {CanvasRenderingContext2D} */ (measuringContext);
  context.font = cssFont(family, sizePx, weight, style);
  const lines = String(text ?? "").split("\n");
  const widest = Math.max(0, ...lines.map((line) => context.measureText(line).width));
  const m = context.measureText("M");
  const ascent = Number.isFinite(m.fontBoundingBoxAscent) ? m.fontBoundingBoxAscent : sizePx;
  const descent = Number.isFinite(m.fontBoundingBoxDescent) ? m.fontBoundingBoxDescent : 0.2 * sizePx;
  const lineHeight = ascent + descent;
  return {
    width: Math.ceil(widest) + 10,
    height: Math.ceil(lineHeight * lines.length) + 4,
    lineHeight,
  };
}
