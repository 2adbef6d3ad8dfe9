/** Toast messages, stacked at the bottom (or the top) of the window. */

const TITLES = { warning: "Warning", error: "Error", action: "Action" };
const DEFAULT_DISMISS_MS = 8000;
const EXIT_MS = 300;

/** @param {"top" | "bottom"} position @returns {HTMLElement} */
function toastContainer(position) {
  const id = `toast-container-${position}`;
  let container = document.getElementById(id);
  if (!container) {
    container = document.createElement("div");
    container.id = id;
    container.className = `toast-container ${position}`;
    document.body.append(container);
  }
  return container;
}

/** @param {HTMLElement} toast */
function dismiss(toast) {
  if (!toast.isConnected || toast.classList.contains("leaving")) return;
  toast.classList.add("leaving");
  setTimeout(() => toast.remove(), EXIT_MS);
}

/** Dismisses every error toast on show (a new file is being opened: old failures are over). */
export function dismissErrorToasts() {
  for (const toast of document.querySelectorAll(".toast.toast-error")) dismiss(/** @type {HTMLElement} */ (toast));
}

/**
 * @param {string} message line breaks are kept
 * @param {"info" | "success" | "warning" | "error" | "action"} [type]
 * @param {{title?: string, position?: "top" | "bottom", autoDismiss?: boolean, dismissTime?: number,
 *   showDismiss?: boolean, showDontShowAgain?: boolean, onDontShowAgainChange?: (checked: boolean) => void}} [options]
 * @returns {HTMLElement} the toast
 */
export function showToast(message, type = "info", options = {}) {
  const toast = document.createElement("div");
  toast.className = `toast toast-${type}`;
  toast.setAttribute("role", type === "error" ? "alert" : "status");

  const title = document.createElement("strong");
  title.className = "toast-title";
  title.textContent = options.title ?? TITLES[type] ?? "Notice";
  const body = document.createElement("div");
  body.className = "toast-message";
  body.textContent = message;
  toast.append(title, body);

  if (options.showDontShowAgain) {
    const label = document.createElement("label");
    label.className = "toast-dont-show";
    const box = document.createElement("input");
    box.type = "checkbox";
    box.addEventListener("change", () => options.onDontShowAgainChange?.(box.checked));
    label.append(box, " Don't show again for this data");
    toast.append(label);
  }
  if (options.showDismiss !== false) {
    const close = document.createElement("button");
    close.type = "button";
    close.className = "toast-close";
    close.setAttribute("aria-label", "Close");
    close.textContent = "×";
    close.addEventListener("click", () => dismiss(toast));
    toast.append(close);
  }
  toastContainer(options.position === "top" ? "top" : "bottom").append(toast);
  if (options.autoDismiss !== false) setTimeout(() => dismiss(toast), options.dismissTime ?? DEFAULT_DISMISS_MS);
  return toast;
}
