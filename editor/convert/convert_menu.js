/**
 * The toolbar's "Convert" menu: Export to Word, Extract Tables, Extract Images and PDF to JPG. It
 * opens from its button and works from the keyboard like the download menu: ArrowDown on the button
 * opens it, the arrow keys, Home and End move, Enter or Space runs an entry, Escape and Tab close
 * it; a click anywhere else closes it too. Picking an entry closes the menu first.
 */
import { exportToDocx } from "./docx_export.js";
import { extractImages } from "./image_extract.js";
import { exportPagesAsJpg } from "./pdf_to_jpg.js";
import { extractTables } from "./table_extract.js";
import { consumeKey, menuKeyTarget } from "../ui/menu_keys.js";

/** The entries by their element ids, in menu order. */
const COMMANDS = {
  "docx-export-btn": exportToDocx,
  "table-extract-mode": extractTables,
  "extract-images-mode": extractImages,
  "jpg-export-btn": exportPagesAsJpg,
};

/** @returns {{wrap: HTMLElement, toggle: HTMLButtonElement, menu: HTMLElement} | null} */
function menuParts() {
  const wrap = document.getElementById("convert-split");
  const toggle = /** @type {HTMLButtonElement | null} */ (document.getElementById("convert-menu-btn"));
  const menu = document.getElementById("convert-menu");
  return wrap && toggle && menu ? { wrap, toggle, menu } : null;
}

/** @param {HTMLElement} menu @returns {HTMLButtonElement[]} the entries that can run now */
function enabledEntries(menu) {
  return /** @type {HTMLButtonElement[]} */ ([...menu.querySelectorAll(".convert-menu-item")]).filter(
    (entry) => !entry.disabled,
  );
}

/** @param {boolean} open */
function setOpen(open) {
  const parts = menuParts();
  if (!parts || parts.menu.hidden === !open) return;
  parts.menu.hidden = !open;
  parts.toggle.setAttribute("aria-expanded", String(open));
  if (open) enabledEntries(parts.menu)[0]?.focus();
}

/** Closes the menu (a dialog of another tool closes it before it opens). */
export function closeConvertMenu() {
  setOpen(false);
}

/** @param {KeyboardEvent} event */
function onMenuKey(event) {
  const parts = menuParts();
  if (!parts) return;
  const target = menuKeyTarget(enabledEntries(parts.menu), event.key);
  if (target) {
    consumeKey(event);
    target.focus();
  } else if (event.key === "Escape") {
    consumeKey(event);
    setOpen(false);
    parts.toggle.focus();
  } else if (event.key === "Tab") {
    setOpen(false);
  }
}

/** Wires the menu button, the entries, the keys and outside clicks. */
export function initConvertCommands() {
  const parts = menuParts();
  if (!parts) return;
  const { wrap, toggle, menu } = parts;
  toggle.addEventListener("click", () => setOpen(menu.hidden));
  toggle.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowDown" || toggle.disabled) return;
    consumeKey(event);
    setOpen(true);
  });
  menu.addEventListener("keydown", onMenuKey);
  for (const [id, command] of Object.entries(COMMANDS)) {
    document.getElementById(id)?.addEventListener("click", () => {
      setOpen(false);
      void command();
    });
  }
  document.addEventListener("pointerdown", (event) => {
    if (!menu.hidden && !wrap.contains(/** @type {Node} */ (event.target))) setOpen(false);
  });
  document.addEventListener("corvexpdf-document-closed", () => setOpen(false));
}
