/**
 * The download menu beside the Download button: the compression levels, one of them selected
 * ("Original Quality" at first). Picking a level names it on the button ("Download (High)") and in
 * the proposed file name. The menu opens from the caret next to the button and works from the
 * keyboard: the arrow keys, Home and End move, Enter or Space picks, Escape and Tab close; a click
 * anywhere else closes it too. Its last slot (#download-menu-flatten) holds the "Flatten PDF" check
 * box, which bakes the form fields into the downloaded document.
 */
import { COMPRESSION_OPTIONS, downloadCaption } from "../export/compression.js";
import { consumeKey, menuKeyTarget } from "./menu_keys.js";

const SELECTED = "selected";

/** @returns {{split: HTMLElement, toggle: HTMLButtonElement, menu: HTMLElement, button: HTMLButtonElement} | null} */
function menuParts() {
  const split = document.getElementById("download-split");
  const toggle = /** @type {HTMLButtonElement | null} */ (document.getElementById("download-menu-btn"));
  const menu = document.getElementById("download-menu");
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById("download-btn"));
  return split && toggle && menu && button ? { split, toggle, menu, button } : null;
}

/** @param {HTMLElement} menu @returns {HTMLElement[]} */
function optionElements(menu) {
  return /** @type {HTMLElement[]} */ ([...menu.querySelectorAll(".compression-option")]);
}

/** @returns {string} the picked level's menu value ("none" until another is picked) */
export function getSelectedCompressionLevel() {
  const selected = /** @type {HTMLElement | null} */ (
    document.querySelector(`#download-menu .compression-option.${SELECTED}`)
  );
  return selected?.dataset.compression ?? "none";
}

/** @returns {boolean} whether the menu's "Flatten PDF" check box (when there is one) is ticked */
export function isFlattenRequested() {
  const box = /** @type {HTMLInputElement | null} */ (
    document.querySelector('#download-menu-flatten input[type="checkbox"]')
  );
  return box?.checked ?? false;
}

/** @param {import("../export/compression.js").CompressionOption} option @returns {HTMLElement} */
function optionElement(option) {
  const item = document.createElement("div");
  item.className = "compression-option";
  item.dataset.compression = option.value;
  item.setAttribute("role", "menuitemradio");
  item.setAttribute("aria-checked", "false");
  item.tabIndex = -1;
  const text = document.createElement("span");
  text.className = "compression-text";
  const title = document.createElement("span");
  title.className = "compression-title";
  title.textContent = option.title;
  const description = document.createElement("span");
  description.className = "compression-description";
  description.textContent = option.description;
  text.append(title, description);
  const badge = document.createElement("span");
  badge.className = "compression-badge";
  badge.textContent = option.badge;
  item.append(text, badge);
  return item;
}

/** @param {HTMLElement} menu @param {string} value marks the option with this value selected */
function markSelected(menu, value) {
  for (const item of optionElements(menu)) {
    const selected = item.dataset.compression === value;
    item.classList.toggle(SELECTED, selected);
    item.setAttribute("aria-checked", String(selected));
  }
}

/**
 * Fills the flatten slot with its check box, unticked.
 * @param {HTMLElement} slot
 */
function fillFlattenSlot(slot) {
  const row = document.createElement("label");
  row.className = "flatten-option";
  const box = document.createElement("input");
  box.type = "checkbox";
  box.id = "flatten-pdf-checkbox";
  const text = document.createElement("span");
  text.className = "compression-text";
  const title = document.createElement("span");
  title.className = "compression-title";
  title.textContent = "Flatten PDF";
  const description = document.createElement("span");
  description.className = "compression-description";
  description.textContent = "Bake form fields into document";
  text.append(title, description);
  row.append(box, text);
  slot.replaceChildren(row);
  slot.hidden = false;
}

/** @param {boolean} open */
function setOpen(open) {
  const parts = menuParts();
  if (!parts || parts.menu.hidden === !open) return;
  parts.menu.hidden = !open;
  parts.toggle.setAttribute("aria-expanded", String(open));
  if (open) {
    const items = optionElements(parts.menu);
    (items.find((item) => item.classList.contains(SELECTED)) ?? items[0])?.focus();
  }
}

/** Closes the menu (an entry that opens a dialog of its own closes it first). */
export function closeDownloadMenu() {
  setOpen(false);
}

/** @param {boolean} disabled the caret follows the Download button while an export runs */
export function setDownloadMenuDisabled(disabled) {
  const parts = menuParts();
  if (!parts) return;
  parts.toggle.disabled = disabled;
  if (disabled) setOpen(false);
}

/**
 * Picks a level: marks it, names it on the button and closes the menu.
 * @param {string} value
 */
function pick(value) {
  const parts = menuParts();
  if (!parts) return;
  markSelected(parts.menu, value);
  parts.button.textContent = downloadCaption(value);
  setOpen(false);
  parts.toggle.focus();
}

/** @param {KeyboardEvent} event */
function onMenuKey(event) {
  const parts = menuParts();
  if (!parts) return;
  const items = optionElements(parts.menu);
  const target = menuKeyTarget(items, event.key);
  if (target) {
    consumeKey(event);
    target.focus();
    return;
  }
  if (event.key === "Escape") {
    consumeKey(event);
    setOpen(false);
    parts.toggle.focus();
  } else if (event.key === "Enter" || event.key === " ") {
    const focused = items.find((item) => item === document.activeElement);
    if (!focused) return;
    consumeKey(event);
    pick(focused.dataset.compression ?? "none");
  } else if (event.key === "Tab") {
    setOpen(false);
  }
}

/** Fills the menu with the levels and wires the caret, the options, the keys and outside clicks. */
export function initDownloadMenu() {
  const parts = menuParts();
  if (!parts) return;
  const { split, toggle, menu } = parts;
  const slot = document.getElementById("download-menu-flatten");
  for (const option of COMPRESSION_OPTIONS) menu.insertBefore(optionElement(option), slot);
  if (slot) fillFlattenSlot(slot);
  markSelected(menu, "none");

  toggle.addEventListener("click", () => setOpen(menu.hidden));
  toggle.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowDown" || toggle.disabled) return;
    consumeKey(event);
    setOpen(true);
  });
  menu.addEventListener("click", (event) => {
    const item = /** @type {HTMLElement | null} */ (
      /** @type {HTMLElement} */ (event.target).closest(".compression-option")
    );
    if (item) pick(item.dataset.compression ?? "none");
  });
  menu.addEventListener("keydown", onMenuKey);
  document.addEventListener("pointerdown", (event) => {
    if (!menu.hidden && !split.contains(/** @type {Node} */ (event.target))) setOpen(false);
  });
}
