/**
 * Copying recognised text: the host's clipboard service first (it works without a user gesture),
 * then the web view's clipboard, then a copy command on a hidden text area.
 */
import { writeHostClipboardText } from "../platform/host_clipboard.js";

/** @param {string} text @returns {boolean} whether the copy command reported success */
function copyThroughTextArea(text) {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  Object.assign(area.style, { position: "fixed", left: "-9999px", top: "0", opacity: "0" });
  document.body.append(area);
  try {
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/**
 * @param {string} text
 * @returns {Promise<boolean>} whether one of the three ways copied it; when none did, the text is
 *   kept as window.lastOcrText and written to the log
 */
export async function copyOcrText(text) {
  const attempts = [
    () => writeHostClipboardText(text),
    () => navigator.clipboard.writeText(text),
    async () => {
      if (!copyThroughTextArea(text)) throw new Error("The copy command failed");
    },
  ];
  for (const attempt of attempts) {
    try {
      await attempt();
      return true;
    } catch {
      // The next way is tried.
    }
  }
  /** @type {any} */ (window).lastOcrText = text;
  console.log("OCR text (copy it from here):\n" + text);
  return false;
}
