/** The toolbar: new file, tools, zoom controls. Tools need an open document. */
import { activateTool } from "./modes.js";
import { zoomIn, zoomOut, zoomReset } from "./viewport.js";

export function initToolbar() {
  for (const button of document.querySelectorAll(".tool-button")) {
    button.addEventListener("click", () => activateTool(button.id));
  }
  document.getElementById("zoom-in-btn")?.addEventListener("click", zoomIn);
  document.getElementById("zoom-out-btn")?.addEventListener("click", zoomOut);
  document.getElementById("zoom-reset-btn")?.addEventListener("click", zoomReset);
  document.addEventListener("corvexpdf-zoom-changed", (event) => {
    const label = document.getElementById("zoom-level");
    if (label) label.textContent = `${Math.round(/** @type {CustomEvent} */ (event).detail.zoom * 100)}%`;
  });
}
