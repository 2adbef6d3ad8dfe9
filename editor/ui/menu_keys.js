/**
 * The keys of the toolbar's drop-down menus (Download's levels, Convert): the arrow keys wrap
 * around, Home and End jump to the ends; a key a menu uses goes no further.
 */

/**
 * @template {HTMLElement} T
 * @param {T[]} items the menu's entries that can take the focus, in order
 * @param {string} key
 * @returns {T | undefined} the entry the key moves to from the focused one
 */
export function menuKeyTarget(items, key) {
  const current = items.indexOf(/** @type {T} */ (document.activeElement));
  const last = items.length - 1;
  if (key === "Home") return items[0];
  if (key === "End") return items[last];
  if (key === "ArrowDown") return items[current < 0 || current === last ? 0 : current + 1];
  if (key === "ArrowUp") return items[current <= 0 ? last : current - 1];
  return undefined;
}

/** @param {KeyboardEvent} event a key the menu used: no page, element or shortcut handler sees it */
export function consumeKey(event) {
  event.preventDefault();
  event.stopPropagation();
}
