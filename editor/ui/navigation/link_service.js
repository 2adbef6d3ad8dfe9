/**
 * The link service the page views' form layers use for the document's own links: destinations and
 * named actions jump inside the document, web and mail addresses open outside the editor (a new tab
 * in the browser; the desktop program hands new-window links to the system's handler). Links act
 * only while the select tool is active, so they never get in the way of placing or editing.
 */
import { getActiveTool } from "../modes.js";
import { externalLinkAddress } from "./destinations.js";

/**
 * @typedef {object} LinkNavigator
 * @property {(destination: string | any[]) => Promise<void>} goToDestination
 * @property {(action: string) => void} executeNamedAction
 */

/** @type {LinkNavigator | null} */
let linkNavigator = null;

/** @param {LinkNavigator} given what links do when they are followed */
export function setLinkNavigator(given) {
  linkNavigator = given;
}

/** @returns {boolean} whether a link in a page may be followed now: the select tool, nothing being placed */
export function linksActive() {
  return getActiveTool() === "default-mode" && !document.body.classList.contains("placing");
}

/** @param {MouseEvent} event */
function guardExternalClick(event) {
  if (!linksActive()) event.preventDefault();
}

/** @param {MouseEvent} event */
function refuseClick(event) {
  event.preventDefault();
}

/** The object PDF.js's annotation layer calls for link annotations. */
export const documentLinkService = {
  eventBus: null,
  externalLinkEnabled: true,
  /** @param {HTMLAnchorElement} link @param {string} url */
  addLinkAttributes(link, url) {
    const address = externalLinkAddress(url);
    if (!address) {
      link.addEventListener("click", refuseClick);
      return;
    }
    link.href = address;
    link.target = "_blank";
    link.rel = "noopener noreferrer";
    link.title ||= address;
    link.addEventListener("click", guardExternalClick);
  },
  getDestinationHash: () => "#",
  getAnchorUrl: () => "#",
  /** @param {string | any[]} destination */
  async goToDestination(destination) {
    if (!linksActive()) return;
    await linkNavigator?.goToDestination(destination);
  },
  /** @param {string} action */
  executeNamedAction(action) {
    if (!linksActive()) return;
    linkNavigator?.executeNamedAction(action);
  },
  executeSetOCGState: async () => {},
};
