/** The busy overlay: a title and a message over the whole window while a long step runs. */

/**
 * @param {string} title
 * @param {string} message
 */
export function showBusyOverlay(title, message) {
  const overlay = document.getElementById("busy-overlay");
  if (!overlay) return;
  /** @type {HTMLElement} */ (overlay.querySelector(".busy-title")).textContent = title;
  /** @type {HTMLElement} */ (overlay.querySelector(".busy-message")).textContent = message;
  overlay.hidden = false;
}

export function hideBusyOverlay() {
  const overlay = document.getElementById("busy-overlay");
  if (overlay) overlay.hidden = true;
}
