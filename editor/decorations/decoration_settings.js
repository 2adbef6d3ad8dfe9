/**
 * The document-wide decorations as the dialogs set them: the watermark, page numbers and the
 * document information. Pure rules over the dialog's field values; the dialogs and the preview read
 * and store them in the session.
 */

/** The watermark dialog's fields: their ranges and what an unreadable value counts as. */
export const WATERMARK_FONT_SIZE = { min: 12, max: 200, fallback: 48 };
export const WATERMARK_OPACITY_PERCENT = { min: 5, max: 100, fallback: 30 };
export const WATERMARK_DEFAULT_COLOR = "#888888";
/** The dialog offers no rotation: the watermark always rises from lower left to upper right. */
export const WATERMARK_ROTATION = -45;

/** The page-number dialog's choices: format and how it is shown. */
export const PAGE_NUMBER_FORMATS = [
  ["{n}", "1, 2, 3..."],
  ["Page {n}", "Page 1, Page 2..."],
  ["{n} of {total}", "1 of 10, 2 of 10..."],
  ["Page {n} of {total}", "Page 1 of 10..."],
];
export const PAGE_NUMBER_POSITIONS = [
  ["bottom-center", "Bottom Center"],
  ["bottom-left", "Bottom Left"],
  ["bottom-right", "Bottom Right"],
  ["top-center", "Top Center"],
  ["top-left", "Top Left"],
  ["top-right", "Top Right"],
];
export const PAGE_NUMBER_FONT_SIZE = { min: 8, max: 24, fallback: 12 };

/** The sentences the dialogs show. */
export const PAGE_NUMBERS_APPLIED = "Page numbers will be added when you save the PDF.";
export const METADATA_UPDATED = "Metadata updated successfully.";
export const LOAD_A_PDF_FIRST = "Please load a PDF first.";

/**
 * A field's integer: its leading digits as parseInt reads them, the fallback when it has none,
 * kept inside the field's range.
 * @param {unknown} value
 * @param {{min: number, max: number, fallback: number}} range
 * @returns {number}
 */
export function readIntegerField(value, { min, max, fallback }) {
  const read = Number.parseInt(String(value ?? ""), 10);
  if (!Number.isFinite(read)) return fallback;
  return Math.min(max, Math.max(min, read));
}

/**
 * @param {unknown} value
 * @returns {string} the colour as "#rrggbb" (lower case), the default grey when it is not one
 */
export function readColorField(value) {
  const text = String(value ?? "").trim();
  return /^#[0-9a-f]{6}$/i.test(text) ? text.toLowerCase() : WATERMARK_DEFAULT_COLOR;
}

/**
 * The settings "Apply" stores, or null when the text is empty (Apply then only closes).
 * @param {{text: string, fontSize: string, color: string, opacity: string}} fields
 * @returns {{enabled: boolean, text: string, fontSize: number, color: string, opacity: number, rotation: number} | null}
 */
export function watermarkFromFields(fields) {
  const text = String(fields.text ?? "").trim();
  if (text === "") return null;
  return {
    enabled: true,
    text,
    fontSize: readIntegerField(fields.fontSize, WATERMARK_FONT_SIZE),
    color: readColorField(fields.color),
    opacity: readIntegerField(fields.opacity, WATERMARK_OPACITY_PERCENT) / 100,
    rotation: WATERMARK_ROTATION,
  };
}

/**
 * The dialog's field values for the current settings (a disabled watermark shows its last values).
 * @param {{text: string, fontSize: number, color: string, opacity: number}} settings
 * @returns {{text: string, fontSize: string, color: string, opacity: string}}
 */
export function watermarkFields(settings) {
  return {
    text: settings.text ?? "",
    fontSize: String(settings.fontSize ?? WATERMARK_FONT_SIZE.fallback),
    color: readColorField(settings.color),
    opacity: String(Math.round((settings.opacity ?? WATERMARK_OPACITY_PERCENT.fallback / 100) * 100)),
  };
}

/**
 * The settings "Apply" stores: the chosen format and position (the first choice for anything
 * else), the size and start number 1.
 * @param {{format: string, position: string, fontSize: string}} fields
 * @returns {{enabled: boolean, format: string, position: string, fontSize: number, startNumber: number}}
 */
export function pageNumbersFromFields(fields) {
  const known = (/** @type {string[][]} */ choices, /** @type {string} */ value) =>
    choices.some(([choice]) => choice === value) ? value : choices[0][0];
  return {
    enabled: true,
    format: known(PAGE_NUMBER_FORMATS, fields.format),
    position: known(PAGE_NUMBER_POSITIONS, fields.position),
    fontSize: readIntegerField(fields.fontSize, PAGE_NUMBER_FONT_SIZE),
    startNumber: 1,
  };
}

/**
 * The text written on a page: the format's first "{n}" replaced by the number, then its first
 * "{total}" by the page count.
 * @param {string} format
 * @param {number} number
 * @param {number} total
 * @returns {string}
 */
export function pageNumberText(format, number, total) {
  return format.replace("{n}", () => String(number)).replace("{total}", () => String(total));
}

/**
 * What "Save" stores as the document information: each text trimmed, the keywords split at commas,
 * trimmed, empty ones dropped.
 * @param {{title: string, author: string, subject: string, keywords: string}} fields
 * @returns {{title: string, author: string, subject: string, keywords: string[]}}
 */
export function metadataFromFields(fields) {
  const trimmed = (/** @type {unknown} */ value) => String(value ?? "").trim();
  return {
    title: trimmed(fields.title),
    author: trimmed(fields.author),
    subject: trimmed(fields.subject),
    keywords: trimmed(fields.keywords)
      .split(",")
      .map((keyword) => keyword.trim())
      .filter((keyword) => keyword !== ""),
  };
}

/**
 * The dialog's fields: the stored information when the user set it, else the document's own.
 * @param {{title?: string, author?: string, subject?: string, keywords?: string[] | string} | null} stored
 * @param {{Title?: unknown, Author?: unknown, Subject?: unknown, Keywords?: unknown} | null} documentInfo
 *   the document's information dictionary as the page renderer reads it
 * @returns {{title: string, author: string, subject: string, keywords: string}}
 */
export function metadataFields(stored, documentInfo) {
  const text = (/** @type {unknown} */ value) => (typeof value === "string" ? value : "");
  if (stored) {
    const keywords = Array.isArray(stored.keywords) ? stored.keywords.join(", ") : text(stored.keywords);
    return { title: text(stored.title), author: text(stored.author), subject: text(stored.subject), keywords };
  }
  const info = documentInfo ?? {};
  return {
    title: text(info.Title),
    author: text(info.Author),
    subject: text(info.Subject),
    keywords: text(info.Keywords),
  };
}

/**
 * How the preview shows the watermark on a page view: the text at its size in view pixels, turned
 * as the export draws it. The export writes the watermark in the page's own frame, so on a page
 * shown turned by `pageRotation` (clockwise degrees) it turns with the page.
 * @param {{fontSize: number, rotation: number}} settings
 * @param {number} zoom
 * @param {number} pageRotation
 * @returns {{fontPixels: number, degrees: number}} degrees clockwise on screen
 */
export function watermarkPreviewGeometry(settings, zoom, pageRotation) {
  const degrees = ((((settings.rotation + pageRotation) % 360) + 540) % 360) - 180;
  return { fontPixels: ((settings.fontSize * 96) / 72) * zoom, degrees };
}
