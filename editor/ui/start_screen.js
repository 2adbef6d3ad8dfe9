import { base64ToBytes } from "../platform/base64.js";
import { describeDocument } from "./document_preview.js";

const LAUNCH_FILE_EVENT = "corvexpdf-open-file";

/**
 * Wires the start screen: app name and version, the drop zone, the file chooser, and the file the
 * desktop program was started with.
 * @param {{ name: string, version: string }} app
 */
export function initStartScreen(app) {
  document.getElementById("app-name").textContent = app.name;
  document.getElementById("app-version").textContent = `Version ${app.version}`;

  const dropZone = document.getElementById("drop-zone");
  const input = document.getElementById("file-input");
  input.addEventListener("change", () => {
    if (input.files.length > 0) openFile(input.files[0]);
    input.value = "";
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
    if (file) openFile(file);
  });
  dropZone.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") input.click();
  });
  document.addEventListener(LAUNCH_FILE_EVENT, (event) => {
    const { name, data, error } = event.detail;
    if (error) showMessage(`Could not open ${name}: ${error}`);
    else showDocument(name, base64ToBytes(data));
  });
}

/** @param {File} file */
async function openFile(file) {
  showDocument(file.name, new Uint8Array(await file.arrayBuffer()));
}

/**
 * @param {string} name
 * @param {Uint8Array} bytes
 */
async function showDocument(name, bytes) {
  showMessage("");
  try {
    const summary = await describeDocument(bytes, document.getElementById("first-page"));
    document.getElementById("document-summary").textContent = `${name} — ${summary}`;
    document.getElementById("document-preview").hidden = false;
  } catch (error) {
    console.error("[Preview]", error);
    showMessage("This PDF could not be opened. The file may be damaged or incomplete.");
  }
}

/** @param {string} text */
function showMessage(text) {
  document.getElementById("start-message").textContent = text;
}
