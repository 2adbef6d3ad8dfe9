/**
 * The desktop host's clipboard service: text written through it reaches the system clipboard even
 * when the web view's own clipboard refuses (no user gesture, no focus).
 */

/**
 * @param {string} text
 * @returns {Promise<void>} rejects with Error("No host clipboard") outside the desktop program
 */
export async function writeHostClipboardText(text) {
  const clipboard = /** @type {any} */ (globalThis).__CORVEXPDF_BRIDGE__?.services?.clipboard;
  if (typeof clipboard?.writeText !== "function") throw new Error("No host clipboard");
  await clipboard.writeText(text);
}
