/**
 * The "PII Redaction Scan" dialog: the user picks categories and may type terms of their own, the
 * document's text is scanned (every page's text layer is built first), the matches are listed for
 * review and the approved ones are queued for removal on export, masked in the editor at once.
 */
import { session } from "../model/session.js";
import { getPageViews } from "../ui/dom.js";
import { ensurePageLayers, pageLayersReady } from "../ui/lazy_render.js";
import { DETERMINISTIC_PII_CATEGORIES, buildCustomPiiCategory } from "./pii_patterns.js";
import { isDocumentPage, queuePiiRedactions, readPiiScanTextModel } from "./pii_queue.js";
import {
  assignPiiDocumentOccurrences,
  dedupePiiResults,
  findPiiMatchesForCategory,
  withoutQueuedPiiRedactions,
} from "./pii_scan.js";
import { clearPiiRedactionState, piiState } from "./pii_state.js";
import { textLayerSpans } from "./search_highlights.js";

/** @typedef {import("./pii_scan.js").PiiScanResult} PiiScanResult */
/** @typedef {"neutral" | "success" | "warning"} StatusTone */

/** The checkboxes, in the order the categories are matched. */
const CATEGORY_CHOICES = [
  ["email", "Email addresses", true],
  ["phone", "Phone numbers", true],
  ["ssn", "SSNs", true],
  ["ein", "EINs", true],
  ["creditCard", "Credit cards", true],
  ["accountNumber", "Account numbers", true],
  ["ipv4", "IPv4 addresses", true],
  ["date", "Dates", false],
];

const POLL_MS = 200;
export const TEXT_LAYER_WAIT_MS = 20000;

/** What the dialog shows: the last scan's results, and whether they were queued. */
const scan = {
  /** @type {PiiScanResult[]} */
  results: [],
  applied: false,
  running: false,
};

/** @type {HTMLDialogElement | null} */
let dialog = null;

/** @param {string} id @returns {HTMLElement} */
const part = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/**
 * @param {string} tag
 * @param {{className?: string, text?: string, id?: string}} [options]
 * @returns {HTMLElement}
 */
function element(tag, { className, text, id } = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  if (id) node.id = id;
  return node;
}

/** @param {string} id @param {string} label @returns {HTMLButtonElement} */
function button(id, label) {
  const node = /** @type {HTMLButtonElement} */ (element("button", { id, text: label }));
  node.type = "button";
  return node;
}

/**
 * Lists the pages whose text layer is not built yet, building them one after another, and waits
 * until there are none (and the document has finished loading) or the time is up.
 * @param {number} [limitMs]
 * @returns {Promise<{ready: boolean, missing: string[]}>} missing: the pages still without text
 *   (original numbers), or "(still loading)" when the document was still being loaded
 */
export async function waitForAllTextLayers(limitMs = TEXT_LAYER_WAIT_MS) {
  const missingViews = () => getPageViews().filter((view) => isDocumentPage(view) && !pageLayersReady(view));
  // The layers are built one page at a time, in page order, so the window keeps answering.
  void (async () => {
    for (const view of missingViews()) await ensurePageLayers(view);
  })();
  const deadline = Date.now() + limitMs;
  for (;;) {
    const missing = missingViews();
    if (missing.length === 0 && !session.pagesLoading) return { ready: true, missing: [] };
    if (Date.now() >= deadline) {
      const pages = missing.map((view) => view.dataset.originalPage || view.dataset.pageNum || "?");
      return { ready: false, missing: session.pagesLoading ? [...pages, "(still loading)"] : pages };
    }
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

/**
 * @param {string} message
 * @param {StatusTone} [tone]
 */
function setStatus(message, tone = "neutral") {
  const status = part("pii-status");
  status.textContent = message;
  status.dataset.tone = tone;
}

/** @returns {PiiScanResult[]} the results by page, then by position */
const sortedResults = () =>
  [...scan.results].sort((a, b) => a.pageNum - b.pageNum || a.globalStartIndex - b.globalStartIndex);

/** @param {PiiScanResult} result */
function viewMatch(result) {
  const view = result.pageContainer;
  if (!view?.isConnected) return;
  const target =
    result.sourceType === "annotation"
      ? view.querySelector(`.overlay-element[data-element-id="${CSS.escape(result.annotationId ?? "")}"]`)
      : textLayerSpans(view)[result.begin?.divIdx ?? -1];
  (target ?? view).scrollIntoView({ behavior: "smooth", block: "center", inline: "center" });
}

/** @param {PiiScanResult} result @returns {HTMLElement} one row of the list */
function resultRow(result) {
  const row = element("li", { className: "pii-result" });
  const label = element("label", { className: "pii-result-choice" });
  const box = /** @type {HTMLInputElement} */ (element("input"));
  box.type = "checkbox";
  box.checked = result.approved;
  box.disabled = scan.applied;
  box.addEventListener("change", () => {
    result.approved = box.checked;
    updateControls();
  });
  const text = element("span", { className: "pii-result-text" });
  text.append(
    element("span", { className: "pii-result-where", text: `${result.categoryLabel} · Page ${result.pageNum}` }),
    element("span", { className: "pii-result-match", text: result.matchedText }),
  );
  label.append(box, text);
  const view = button("", "View Match");
  view.removeAttribute("id");
  view.className = "pii-view-match";
  view.addEventListener("click", () => viewMatch(result));
  row.append(label, view);
  return row;
}

/** Shows the result list. */
function renderResults() {
  const list = part("pii-results");
  if (scan.results.length === 0) {
    list.replaceChildren(element("li", { className: "pii-empty", text: "Run a scan to review matches." }));
    return;
  }
  list.replaceChildren(...sortedResults().map(resultRow));
}

/** The summary and the two buttons follow the results and the queue. */
function updateControls() {
  const queued = piiState.pendingPiiRedactions.length + piiState.pendingPiiAnnotationRedactions.length;
  const selected = scan.results.filter((result) => result.approved).length;
  const summary = part("pii-summary");
  if (scan.results.length > 0) {
    summary.textContent = `${scan.results.length} matches found. ${selected} selected. ${queued} queued for redaction.`;
  } else if (queued > 0) {
    summary.textContent = `${queued} PII redactions are queued. Run another scan to add more.`;
  } else {
    summary.textContent = "No scan results yet.";
  }
  const scanButton = /** @type {HTMLButtonElement} */ (part("pii-scan-btn"));
  scanButton.textContent = scan.results.length > 0 && !scan.applied ? "Scan Again" : "Scan for PII";
  scanButton.hidden = scan.applied;
  scanButton.disabled = scan.running;
  const apply = /** @type {HTMLButtonElement} */ (part("pii-apply-btn"));
  apply.hidden = !(scan.results.length > 0 || scan.applied);
  apply.textContent = scan.applied ? "Done" : "Redact Selected";
  apply.disabled = !scan.applied && (selected === 0 || scan.running);
}

/** @returns {string[]} the user's terms, split at commas and line breaks */
function customTerms() {
  return /** @type {HTMLInputElement} */ (part("pii-custom-text")).value.split(/[,\r\n]/);
}

/** @returns {[string, import("./pii_patterns.js").PiiCategory][]} the checked categories, in order */
function chosenCategories() {
  const boxes = /** @type {NodeListOf<HTMLInputElement>} */ (
    part("pii-redact-modal").querySelectorAll("input[name=pii-category]")
  );
  return [...boxes].filter((box) => box.checked).map((box) => [box.value, DETERMINISTIC_PII_CATEGORIES[box.value]]);
}

/**
 * Scans the document with the chosen categories and the user's terms, and lists what it found,
 * leaving out what is already queued.
 * @returns {Promise<PiiScanResult[]>}
 */
export async function runPiiRedactionScan() {
  if (!session.currentPdf) {
    setStatus("Load a PDF before running a PII scan.", "warning");
    return [];
  }
  scan.running = true;
  updateControls();
  try {
    setStatus("Waiting for all pages to finish loading…");
    const layers = await waitForAllTextLayers();
    const categories = chosenCategories();
    const custom = buildCustomPiiCategory(customTerms());
    if (custom) categories.push(["custom", custom]);
    if (categories.length === 0) {
      setStatus("Select at least one category or enter custom text to scan.", "warning");
      return [];
    }
    const model = readPiiScanTextModel();
    const found = categories.flatMap(([id, category]) => findPiiMatchesForCategory(model, id, category));
    const numbered = assignPiiDocumentOccurrences(dedupePiiResults(found), model.documentText);
    scan.results = withoutQueuedPiiRedactions(numbered, piiState);
    scan.applied = false;
    renderResults();
    if (!layers.ready) {
      setStatus(
        `Pages ${layers.missing.join(", ")} hadn't finished loading and were not scanned. Wait a moment and scan again.`,
        "warning",
      );
    } else if (scan.results.length > 0) {
      setStatus(`Found ${scan.results.length} PII matches. Review them before queueing redaction.`, "success");
    } else {
      setStatus("No matches found for the selected categories.");
    }
    return scan.results;
  } finally {
    scan.running = false;
    updateControls();
  }
}

/** "Redact Selected": queues the approved matches; "Done" afterwards closes the dialog. */
function applySelected() {
  if (scan.applied) {
    closePiiDialog();
    return;
  }
  const added = queuePiiRedactions(scan.results);
  if (added > 0) {
    const queued = piiState.pendingPiiRedactions.length + piiState.pendingPiiAnnotationRedactions.length;
    setStatus(
      `${queued} PII redactions queued. Selected text is now masked in the editor and will be removed on export.`,
      "success",
    );
    scan.applied = true;
    renderResults();
  } else {
    setStatus("No confirmed PII removals selected.", "warning");
  }
  updateControls();
}

/** @returns {HTMLDialogElement} the dialog, built inside the tool panels */
function buildDialog() {
  const modal = /** @type {HTMLDialogElement} */ (
    element("dialog", { className: "pii-dialog", id: "pii-redact-modal" })
  );
  modal.setAttribute("aria-labelledby", "pii-dialog-title");
  const header = element("div", { className: "pii-dialog-header" });
  const close = button("pii-close-btn", "×");
  close.setAttribute("aria-label", "Close");
  close.addEventListener("click", closePiiDialog);
  header.append(element("h2", { id: "pii-dialog-title", text: "PII Redaction Scan" }), close);
  const intro = element("p", {
    className: "pii-intro",
    text: "Scan the current PDF for deterministic PII patterns, review the matches, then queue the selected text for redaction on export.",
  });
  const choices = element("fieldset", { className: "pii-categories" });
  for (const [value, label, checked] of CATEGORY_CHOICES) {
    const row = element("label", { className: "pii-category" });
    const box = /** @type {HTMLInputElement} */ (element("input"));
    box.type = "checkbox";
    box.name = "pii-category";
    box.value = String(value);
    box.checked = Boolean(checked);
    row.append(box, String(label));
    choices.append(row);
  }
  const customRow = element("label", { className: "pii-custom" });
  const custom = /** @type {HTMLInputElement} */ (element("input", { id: "pii-custom-text" }));
  custom.type = "text";
  custom.placeholder = "e.g. John W. Doe, 123 Main St";
  custom.autocomplete = "off";
  custom.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    if (!scan.running) void runPiiRedactionScan();
  });
  customRow.append(element("span", { text: "Also redact this text (optional, separate with commas)" }), custom);
  const status = element("p", { className: "pii-status", id: "pii-status" });
  status.setAttribute("role", "status");
  const summary = element("p", { className: "pii-summary", id: "pii-summary" });
  const list = element("ul", { className: "pii-results", id: "pii-results" });
  const actions = element("div", { className: "pii-actions" });
  const scanButton = button("pii-scan-btn", "Scan for PII");
  scanButton.addEventListener("click", () => void runPiiRedactionScan());
  const apply = button("pii-apply-btn", "Redact Selected");
  apply.className = "primary";
  apply.addEventListener("click", applySelected);
  actions.append(scanButton, apply);
  modal.append(header, intro, choices, customRow, status, summary, list, actions);
  // A press on the backdrop lands on the dialog element itself.
  modal.addEventListener("click", (event) => {
    if (event.target === modal) closePiiDialog();
  });
  return modal;
}

/** Opens the dialog; results that were queued are gone from it, so another scan can start. */
export function openPiiDialog() {
  if (!dialog) return;
  if (scan.applied) {
    scan.results = [];
    scan.applied = false;
    setStatus("");
  }
  renderResults();
  updateControls();
  if (!dialog.open) dialog.showModal();
}

/** Closes the dialog. */
export function closePiiDialog() {
  if (dialog?.open) dialog.close();
  if (scan.applied) {
    scan.results = [];
    scan.applied = false;
  }
}

/** Forgets the scan with the queue (a document was loaded or closed). */
function forgetScan() {
  clearPiiRedactionState();
  scan.results = [];
  scan.applied = false;
  closePiiDialog();
  if (dialog) {
    setStatus("");
    renderResults();
    updateControls();
  }
}

/** Builds the dialog and wires the toolbar button. */
export function initPiiRedaction() {
  dialog = buildDialog();
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);
  renderResults();
  updateControls();
  document.getElementById("pii-redact-mode")?.addEventListener("click", openPiiDialog);
  for (const name of ["corvexpdf-document-loaded", "corvexpdf-document-closed"]) {
    document.addEventListener(name, forgetScan);
  }
}
