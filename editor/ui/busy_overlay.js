/**
 * The busy overlay: a title and a message over the whole window while a long step runs; a step that
 * can be stopped adds a progress line and a Cancel button.
 */

/** @type {(() => void) | null} what the Cancel button does while it shows */
let cancelStep = null;

/** @param {HTMLElement} overlay @returns {{progress: HTMLElement, cancel: HTMLButtonElement}} made on first use */
function stepControls(overlay) {
  const panel = /** @type {HTMLElement} */ (overlay.querySelector(".busy-panel") ?? overlay);
  let progress = /** @type {HTMLElement | null} */ (panel.querySelector(".busy-progress"));
  if (!progress) {
    progress = document.createElement("p");
    progress.className = "busy-progress";
    progress.setAttribute("aria-live", "polite");
    panel.append(progress);
  }
  let cancel = /** @type {HTMLButtonElement | null} */ (panel.querySelector(".busy-cancel"));
  if (!cancel) {
    cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "busy-cancel";
    cancel.textContent = "Cancel";
    cancel.addEventListener("click", () => {
      const stop = cancelStep;
      cancelStep = null;
      if (cancel) cancel.disabled = true;
      stop?.();
    });
    panel.append(cancel);
  }
  return { progress, cancel };
}

/**
 * @param {string} title
 * @param {string} message
 * @param {() => void} [onCancel] shows a Cancel button that calls it (once)
 */
export function showBusyOverlay(title, message, onCancel) {
  const overlay = document.getElementById("busy-overlay");
  if (!overlay) return;
  /** @type {HTMLElement} */ (overlay.querySelector(".busy-title")).textContent = title;
  /** @type {HTMLElement} */ (overlay.querySelector(".busy-message")).textContent = message;
  const { progress, cancel } = stepControls(overlay);
  progress.textContent = "";
  progress.hidden = true;
  cancelStep = onCancel ?? null;
  cancel.hidden = !onCancel;
  cancel.disabled = false;
  overlay.hidden = false;
}

/** @param {string} text shown under the message, e.g. "Page 3 of 500" */
export function setBusyProgress(text) {
  const overlay = document.getElementById("busy-overlay");
  if (!overlay || overlay.hidden) return;
  const { progress } = stepControls(overlay);
  progress.textContent = text;
  progress.hidden = false;
}

export function hideBusyOverlay() {
  cancelStep = null;
  const overlay = document.getElementById("busy-overlay");
  if (overlay) overlay.hidden = true;
}
