/**
 * The split dialog: single pages, custom ranges or every N pages, a preview of the files, then the
 * core cuts the exported document into parts (one PDF, or a ZIP of several) that are saved.
 */
import { generatePDF } from "../../export/generate_pdf.js";
import { readInterval, splitBaseName, splitPartName, splitParts } from "../../model/open_files.js";
import { session } from "../../model/session.js";
import { callCore } from "../../platform/core_client.js";
import { nativeSaveOrDownload } from "../../platform/native_save.js";
import { getPageViews } from "../dom.js";
import { pageExportContext } from "../text_display/view_measurements.js";

const CHOICES = [
  ["single", "Split into Single Pages", "Each page becomes a separate PDF file"],
  ["range", "Split by Custom Range", "Specify page ranges (e.g., 1-3, 5-7, 10)"],
  ["interval", "Split by Interval", "Split every N pages into separate files"],
];

/** @type {{dialog: HTMLDialogElement, ranges: HTMLInputElement, every: HTMLInputElement, password: HTMLInputElement,
 *   problem: HTMLElement, preview: HTMLElement, submit: HTMLButtonElement} | null} */
let parts = null;
let previewGeneration = 0;

/** @returns {"single" | "range" | "interval"} */
function chosenKind() {
  const checked = /** @type {HTMLInputElement | null} */ (
    parts?.dialog.querySelector("input[name=split-kind]:checked")
  );
  return /** @type {"single" | "range" | "interval"} */ (checked?.value ?? "single");
}

/**
 * @param {string} tag
 * @param {string} [className]
 * @param {string} [text]
 */
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** @returns {NonNullable<typeof parts>} */
function buildDialog() {
  const dialog = /** @type {HTMLDialogElement} */ (element("dialog", "open-files-dialog split-dialog"));
  dialog.id = "split-dialog";
  dialog.setAttribute("aria-labelledby", "split-dialog-title");
  const header = element("div", "split-dialog-header");
  const title = element("h2", "", "Split PDF");
  title.id = "split-dialog-title";
  const close = /** @type {HTMLButtonElement} */ (element("button", "split-dialog-close", "×"));
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  header.append(title, close);
  const choices = element("div", "split-choices");
  for (const [value, label, hint] of CHOICES) {
    const row = element("label", "split-choice");
    const radio = /** @type {HTMLInputElement} */ (element("input"));
    radio.type = "radio";
    radio.name = "split-kind";
    radio.value = value;
    row.append(radio, element("strong", "", label), element("span", "split-choice-hint", hint));
    choices.append(row);
  }
  const rangeRow = element("label", "split-field split-range-field");
  const ranges = /** @type {HTMLInputElement} */ (element("input"));
  ranges.id = "split-ranges";
  ranges.placeholder = "1-3, 5-7, 10";
  rangeRow.append(element("span", "", "Ranges:"), ranges, element("small", "", "Examples: 1-3, 5 or 2, 4-6, 9"));
  const everyRow = element("label", "split-field split-every-field");
  const every = /** @type {HTMLInputElement} */ (element("input"));
  every.id = "split-every";
  every.type = "number";
  every.min = "1";
  every.max = "50";
  every.value = "2";
  everyRow.append(element("span", "", "Every:"), every, element("span", "", "pages"));
  // Each part is encrypted with this password on its own; empty: plain parts.
  const passwordRow = element("label", "split-field split-password-field");
  const password = /** @type {HTMLInputElement} */ (element("input"));
  password.id = "split-password";
  password.type = "password";
  password.autocomplete = "new-password";
  password.placeholder = "None";
  passwordRow.append(element("span", "", "Password:"), password);
  const problem = element("p", "split-problem");
  problem.setAttribute("role", "status");
  const preview = element("div", "split-preview");
  const buttons = element("div", "open-files-dialog-buttons");
  const cancel = /** @type {HTMLButtonElement} */ (element("button", "split-cancel", "Cancel"));
  cancel.type = "button";
  const submit = /** @type {HTMLButtonElement} */ (element("button", "split-submit primary", "Split PDF"));
  submit.type = "button";
  buttons.append(cancel, submit);
  dialog.append(header, choices, rangeRow, everyRow, passwordRow, problem, preview, buttons);
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);

  const built = { dialog, ranges, every, password, problem, preview, submit };
  close.addEventListener("click", () => dialog.close());
  cancel.addEventListener("click", () => dialog.close());
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) dialog.close();
  });
  choices.addEventListener("change", () => void refreshPreview());
  ranges.addEventListener("input", () => void refreshPreview());
  every.addEventListener("input", () => void refreshPreview());
  submit.addEventListener("click", () => void runSplit());
  return built;
}

/**
 * The valid ranges of the range list and the sentence about it, from the core.
 * @param {string} spec
 * @param {number} pageCount
 * @returns {Promise<{ranges: [number, number][], problem: string}>}
 */
async function planRanges(spec, pageCount) {
  const reply = await callCore("split-plan", { spec, pageCount });
  return { ranges: reply.ranges ?? [], problem: reply.problem ?? "" };
}

/** Shows the files the split would make. */
async function refreshPreview() {
  if (!parts) return;
  const generation = (previewGeneration += 1);
  const kind = chosenKind();
  const pageCount = getPageViews().length;
  parts.dialog.dataset.kind = kind;
  let ranges = [];
  let problem = "";
  if (kind === "range") {
    try {
      ({ ranges, problem } = await planRanges(parts.ranges.value, pageCount));
    } catch (error) {
      problem = error instanceof Error ? error.message : String(error);
    }
  }
  if (generation !== previewGeneration) return;
  const files = splitParts(kind, { pageCount, ranges, every: readInterval(parts.every.value) });
  const base = splitBaseName(session.originalPDFFilename);
  parts.problem.textContent = problem;
  const list = element("ul", "split-preview-list");
  for (const range of files) list.append(element("li", "", splitPartName(base, range)));
  parts.preview.replaceChildren(element("strong", "split-preview-count", `${files.length} files`), list);
}

/** Cuts the exported document as the dialog says and saves the result. */
async function runSplit() {
  if (!parts || !session.currentPdf) return;
  const { dialog, ranges, every, password, submit } = parts;
  const kind = chosenKind();
  const interval = readInterval(every.value);
  if (kind === "range") {
    const { problem } = await planRanges(ranges.value, getPageViews().length);
    if (problem) {
      window.alert(problem);
      ranges.focus();
      return;
    }
  }
  if (kind === "interval" && (interval < 1 || interval > 50)) {
    window.alert("Enter a number of pages from 1 to 50.");
    every.focus();
    return;
  }
  submit.disabled = true;
  submit.textContent = "Splitting...";
  try {
    const { pdfBlob } = await generatePDF({ skipPassword: true }, pageExportContext());
    if (!pdfBlob) return;
    const pdf = new Uint8Array(await pdfBlob.arrayBuffer());
    const reply = await callCore("split", {
      pdf,
      mode: kind === "range" ? "ranges" : kind === "interval" ? "every" : "single",
      spec: ranges.value,
      every: interval,
      baseName: splitBaseName(session.originalPDFFilename),
      ...(password.value ? { password: password.value } : {}),
    });
    const zip = reply.kind === "zip";
    await nativeSaveOrDownload(reply.file, reply.name, zip ? "ZIP Files" : "PDF Files", zip ? ["zip"] : ["pdf"]);
    dialog.close();
  } catch (error) {
    console.error("Split error:", error);
    window.alert(`Error splitting PDF: ${error instanceof Error ? error.message : String(error)}`);
  } finally {
    submit.disabled = false;
    submit.textContent = "Split PDF";
  }
}

/** Opens the split dialog with "single" chosen. */
export function openSplitDialog() {
  if (!session.currentPdf) return;
  parts ??= buildDialog();
  const single = /** @type {HTMLInputElement} */ (parts.dialog.querySelector("input[value=single]"));
  single.checked = true;
  // With the document's password protection on, the parts are protected alike unless changed here.
  parts.password.value = session.isPasswordProtected ? session.protectionPassword : "";
  parts.dialog.showModal();
  void refreshPreview();
}

/** Adds the "Split" toolbar button. */
export function initSplitDialog() {
  if (document.getElementById("split-btn")) return;
  const button = document.createElement("button");
  button.id = "split-btn";
  button.type = "button";
  button.className = "needs-document";
  button.title = "Split into several PDFs";
  button.textContent = "Split";
  button.disabled = !session.currentPdf;
  button.addEventListener("click", openSplitDialog);
  const anchor = document.getElementById("print-btn");
  if (anchor) anchor.before(button);
  else document.getElementById("toolbar")?.append(button);
}
