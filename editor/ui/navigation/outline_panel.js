/**
 * The outline panel: the document's bookmarks as a collapsible tree beside the page rail; a click on
 * an entry shows its destination. Rebuilt when a document is loaded, emptied when it is closed.
 */
import { session } from "../../model/session.js";
import { externalLinkAddress } from "./destinations.js";
import { executeNamedAction, goToDestination, openExternalAddress } from "./go_to.js";

export const NO_OUTLINE_MESSAGE = "This document has no outline.";

/**
 * @typedef {object} OutlineItem as PDF.js gives it
 * @property {string} title
 * @property {boolean} [bold]
 * @property {boolean} [italic]
 * @property {string | any[] | null} [dest]
 * @property {string | null} [url]
 * @property {string | null} [action]
 * @property {number | undefined} [count] > 0: shown open
 * @property {OutlineItem[]} items
 */

/** @type {{panel: HTMLElement, tree: HTMLElement, toggle: HTMLButtonElement | null} | null} */
let parts = null;
let buildGeneration = 0;

/** @param {OutlineItem} item */
function followEntry(item) {
  if (item.dest) void goToDestination(item.dest);
  else if (item.url) {
    const address = externalLinkAddress(item.url);
    if (address) openExternalAddress(address);
  } else if (item.action) executeNamedAction(item.action);
}

/** @param {HTMLElement} entry @param {boolean} open */
function setOpen(entry, open) {
  entry.setAttribute("aria-expanded", String(open));
  const twisty = entry.querySelector(":scope > .outline-row > .outline-twisty");
  if (twisty) {
    twisty.textContent = open ? "▾" : "▸";
    twisty.setAttribute("aria-label", open ? "Collapse" : "Expand");
  }
}

/**
 * @param {OutlineItem} item
 * @param {number} level 1 for the top entries
 * @returns {HTMLElement}
 */
function buildEntry(item, level) {
  const entry = document.createElement("div");
  entry.className = "outline-entry";
  entry.setAttribute("role", "treeitem");
  entry.setAttribute("aria-level", String(level));
  const row = document.createElement("div");
  row.className = "outline-row";
  const title = document.createElement("button");
  title.type = "button";
  title.className = "outline-title";
  title.textContent = item.title || "(untitled)";
  title.title = item.title ?? "";
  if (item.bold) title.style.fontWeight = "bold";
  if (item.italic) title.style.fontStyle = "italic";
  title.addEventListener("click", () => followEntry(item));
  const children = item.items ?? [];
  if (children.length > 0) {
    const twisty = document.createElement("button");
    twisty.type = "button";
    twisty.className = "outline-twisty";
    twisty.addEventListener("click", () => setOpen(entry, entry.getAttribute("aria-expanded") !== "true"));
    row.append(twisty, title);
    const group = document.createElement("div");
    group.className = "outline-children";
    group.setAttribute("role", "group");
    group.append(...children.map((child) => buildEntry(child, level + 1)));
    entry.append(row, group);
    setOpen(entry, (item.count ?? 0) > 0);
  } else {
    row.append(title);
    entry.append(row);
  }
  return entry;
}

/** @param {string} text */
function showMessage(text) {
  if (!parts) return;
  const message = document.createElement("p");
  message.className = "outline-message";
  message.textContent = text;
  parts.tree.replaceChildren(message);
}

/**
 * Builds the tree from a document's outline.
 * @param {any} pdf PDF.js document
 */
export async function rebuildOutline(pdf) {
  if (!parts) return;
  const generation = ++buildGeneration;
  parts.tree.replaceChildren();
  parts.tree.dataset.state = "loading";
  /** @type {OutlineItem[] | null} */
  let outline = null;
  try {
    outline = await pdf.getOutline();
  } catch (error) {
    console.error("[Outline] could not be read", error);
  }
  if (generation !== buildGeneration || !parts) return;
  if (outline && outline.length > 0) parts.tree.replaceChildren(...outline.map((item) => buildEntry(item, 1)));
  else showMessage(NO_OUTLINE_MESSAGE);
  parts.tree.dataset.state = "ready";
}

/** Empties the panel and closes it (document closed). */
function clearOutline() {
  buildGeneration += 1;
  if (!parts) return;
  parts.tree.replaceChildren();
  delete parts.tree.dataset.state;
  setPanelOpen(false);
}

/** @param {boolean} open */
export function setPanelOpen(open) {
  if (!parts) return;
  parts.panel.hidden = !open;
  document.body.classList.toggle("outline-open", open);
  parts.toggle?.setAttribute("aria-pressed", String(open));
}

/** @returns {{panel: HTMLElement, tree: HTMLElement}} */
function buildPanel() {
  const panel = document.createElement("aside");
  panel.id = "outline-panel";
  panel.className = "outline-panel";
  panel.hidden = true;
  panel.setAttribute("aria-label", "Outline");
  const header = document.createElement("div");
  header.className = "outline-header";
  const heading = document.createElement("span");
  heading.textContent = "Outline";
  const close = document.createElement("button");
  close.type = "button";
  close.className = "outline-close";
  close.textContent = "×";
  close.title = "Close the outline";
  close.addEventListener("click", () => setPanelOpen(false));
  header.append(heading, close);
  const tree = document.createElement("div");
  tree.className = "outline-tree";
  tree.setAttribute("role", "tree");
  panel.append(header, tree);
  return { panel, tree };
}

/** Builds the panel, wires its toolbar button and follows the document. */
export function initOutlinePanel() {
  const toggle = /** @type {HTMLButtonElement | null} */ (document.getElementById("outline-toggle-btn"));
  parts = { ...buildPanel(), toggle };
  document.body.append(parts.panel);
  toggle?.addEventListener("click", () => setPanelOpen(Boolean(parts?.panel.hidden)));
  document.addEventListener("corvexpdf-document-loaded", () => {
    if (session.currentPdf) void rebuildOutline(session.currentPdf);
  });
  document.addEventListener("corvexpdf-document-closed", clearOutline);
}
