/**
 * The start screen: app name and version, the drop zone, the file chooser (several PDFs and images
 * at once), "Blank Page", the file the desktop program was started with and files handed over by
 * another page. In the desktop program files are chosen in the system's open dialog, whose folder
 * the program remembers for the save dialog.
 */
import { base64ToBytes } from "../platform/base64.js";
import { DesktopAPI } from "../platform/desktop_api.js";
import { OPEN_FAILED_MESSAGE } from "./load_pdf.js";
import { takeHandedOverFiles } from "./pages/handoff.js";
import { createBlankPdf, processSelectedFiles } from "./pages/open_files.js";
import { showToast } from "./toast.js";

const LAUNCH_FILE_EVENT = "corvexpdf-open-file";
const ACCEPTED_FILES = "application/pdf,image/*";

/** Adds "Blank Page" under the file chooser. */
function addBlankPageButton() {
  if (document.getElementById("blank-page-btn")) return;
  const button = document.createElement("button");
  button.id = "blank-page-btn";
  button.type = "button";
  button.className = "blank-page-button";
  button.textContent = "Blank Page";
  button.addEventListener("click", () => void createBlankPdf());
  document.getElementById("drop-zone")?.after(button);
}

/** @param {string} text */
function showStartMessage(text) {
  document.getElementById("start-message").textContent = text;
  showToast(text, "error");
}

/** Opens the file the desktop program was started with. */
function listenForLaunchFile() {
  document.addEventListener(LAUNCH_FILE_EVENT, (event) => {
    const { name, data, error } = /** @type {CustomEvent} */ (event).detail ?? {};
    if (error) {
      showStartMessage(`Could not open ${name}: ${error}`);
      return;
    }
    let bytes;
    try {
      bytes = base64ToBytes(data);
    } catch (decodeError) {
      console.error("[PDF] launch file", decodeError);
      showStartMessage(OPEN_FAILED_MESSAGE);
      return;
    }
    void processSelectedFiles([new File([bytes], name, { type: "application/pdf" })]);
  });
}

/**
 * @param {{name: string, data: string}} record a file record of the open dialog
 * @returns {File}
 */
function fileFromRecord({ name, data }) {
  return new File([base64ToBytes(data)], name);
}

/**
 * Asks for files to open and opens them: the system's open dialog in the desktop program, the page's
 * file chooser in a browser.
 * @returns {Promise<void>}
 */
export async function chooseFilesToOpen() {
  if (!window.isDesktopApp) {
    /** @type {HTMLInputElement} */ (document.getElementById("file-input")).click();
    return;
  }
  let records;
  try {
    records = await DesktopAPI.openFilesDialog();
  } catch (error) {
    console.error("[PDF] open dialog", error);
    showStartMessage(error instanceof Error ? error.message : String(error));
    return;
  }
  if (records?.length) await processSelectedFiles(records.map(fileFromRecord));
}

/**
 * @param {{ name: string, version: string }} app
 */
export function initStartScreen(app) {
  document.getElementById("app-name").textContent = app.name;
  document.getElementById("app-version").textContent = `Version ${app.version}`;

  const dropZone = document.getElementById("drop-zone");
  const input = /** @type {HTMLInputElement} */ (document.getElementById("file-input"));
  input.accept = ACCEPTED_FILES;
  input.multiple = true;
  input.addEventListener("change", () => {
    const files = Array.from(input.files ?? []);
    input.value = "";
    void processSelectedFiles(files);
  });
  dropZone.addEventListener("dragover", (event) => {
    event.preventDefault();
    dropZone.classList.add("drag-over");
  });
  dropZone.addEventListener("dragleave", () => dropZone.classList.remove("drag-over"));
  dropZone.addEventListener("drop", (event) => {
    event.preventDefault();
    dropZone.classList.remove("drag-over");
    void processSelectedFiles(Array.from(event.dataTransfer?.files ?? []));
  });
  dropZone.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") void chooseFilesToOpen();
  });
  if (window.isDesktopApp) {
    input.closest("label")?.addEventListener("click", (event) => {
      event.preventDefault();
      void chooseFilesToOpen();
    });
  }
  // A file dropped outside the drop zone must not replace the editor page.
  for (const type of ["dragover", "drop"]) document.addEventListener(type, (event) => event.preventDefault());
  addBlankPageButton();
  listenForLaunchFile();
  void takeHandedOverFiles(() => input.click());
}
