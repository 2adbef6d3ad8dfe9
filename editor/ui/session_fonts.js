/**
 * The session font table of the open document. It grows as pages' text is read (page layers near
 * the view, or the whole-document reader): a font keeps the id it was first given ("font_" and a
 * counter, per load), whichever reader met it first.
 */
import { SessionFontTable } from "../model/font_table.js";
import { loadFontFace } from "./text_display/font_faces.js";

/** The session font table of the open document; replaced on every load. */
export let sessionFontTable = new SessionFontTable();

/** Starts an empty table for a newly loaded document. */
export function resetSessionFontTable() {
  sessionFontTable = new SessionFontTable();
}

/**
 * Adds the fonts of a page's text content the table does not know yet; the look-alike face of each
 * new font is loaded in the background for edits of that text (a failure is only logged). A new
 * font PDF.js has not loaded yet (its page was never drawn) is loaded first, by reading the page's
 * drawing operations, so its record holds the names of the font program and not only PDF.js's
 * internal name.
 * @param {any} page PDF.js page the text was read from
 * @param {{items: any[], styles: Record<string, object>}} textContent
 * @returns {Promise<(fontName: string) => string>} the session font id of a PDF.js font name
 */
export async function noteTextFonts(page, textContent) {
  const table = sessionFontTable;
  const newNames = [...new Set(textContent.items.map((item) => item.fontName))].filter(
    (name) => name && !table.idOf(name),
  );
  if (newNames.some((name) => !page.commonObjs.has(name))) {
    await page.getOperatorList().catch((/** @type {unknown} */ error) => console.warn("[Fonts]", error));
  }
  const fontObjectOf = (name) => (page.commonObjs.has(name) ? page.commonObjs.get(name) : null);
  const idOf = (name) => table.idOf(name) ?? table.add(name, textContent.styles[name] ?? null, fontObjectOf(name));
  for (const name of newNames) {
    if (table.idOf(name)) continue;
    const record = /** @type {import("../model/font_table.js").FontRecord} */ (table.get(idOf(name)));
    void loadFontFace(record.matchedFont, record.variant);
  }
  return idOf;
}
