/** The start screen: app name and version, the drop zone and the file chooser. */
import { openPdfFile } from "./editor_session.js";

/**
 * @param {{ name: string, version: string }} app
 */
export function initStartScreen(app) {
  document.getElementById("app-name").textContent = app.name;
  document.getElementById("app-version").textContent = `Version ${app.version}`;

  const dropZone = document.getElementById("drop-zone");
  const input = /** @type {HTMLInputElement} */ (document.getElementById("file-input"));
  input.addEventListener("change", () => {
    const file = input.files?.[0];
    input.value = "";
    if (file) void openPdfFile(file);
  });
  dropZone.addEventListener("dragover", (event) => {
    event.preventDefault();
    dropZone.classList.add("drag-over");
  });
  dropZone.addEventListener("dragleave", () => dropZone.classList.remove("drag-over"));
  dropZone.addEventListener("drop", (event) => {
    event.preventDefault();
    dropZone.classList.remove("drag-over");
    const file = event.dataTransfer?.files?.[0];
    if (file) void openPdfFile(file);
  });
  dropZone.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") input.click();
  });
  // A file dropped outside the drop zone must not replace the editor page.
  for (const type of ["dragover", "drop"]) document.addEventListener(type, (event) => event.preventDefault());
}
