/**
 * Comments and links: the records the comment and link dialogs create, and which addresses a link
 * may carry. Positions are in base units of the page's display frame (screen pixels ÷ zoom).
 */

/** The side of a comment's square note icon, base units. */
export const COMMENT_ICON_SIZE = 24;
/** The colour a comment is created with (yellow, components 0..1). */
export const COMMENT_COLOR = Object.freeze([1, 1, 0]);
/** The author of a comment whose author field was left empty. */
export const ANONYMOUS_AUTHOR = "Anonymous";

export const EMPTY_COMMENT_MESSAGE = "Please enter a comment.";
export const EMPTY_URL_MESSAGE = "Please enter a URL.";
export const NO_SELECTION_MESSAGE = "Please select a text element first.";
export const UNSAFE_URL_MESSAGE =
  "Only web and e-mail addresses can be linked (http:, https:, mailto:, or an address such as www.example.com).";
export const CONTROL_CHARACTER_MESSAGE = "The URL contains characters that cannot be part of a link.";

/** Schemes a link may open: the written link is a URI action any PDF reader follows on a click. */
const LINK_SCHEMES = new Set(["http", "https", "mailto"]);

/**
 * @typedef {object} CommentRecord
 * @property {string} id
 * @property {number} x top-left of the icon, base units
 * @property {number} y
 * @property {string} author
 * @property {string} text
 * @property {number[]} color
 */

/**
 * @typedef {object} LinkRecord
 * @property {string | number} elementId the linked element's id, or the time in milliseconds when it has none
 * @property {string} url
 * @property {number} x the element's box when the link was applied, base units
 * @property {number} y
 * @property {number} width
 * @property {number} height
 */

/**
 * @param {string} text what the user typed as a note
 * @returns {boolean} whether it holds something besides white space
 */
export function isCommentTextGiven(text) {
  return String(text ?? "").trim() !== "";
}

/**
 * @param {string} author what the user typed as author
 * @returns {string} the author to store: "Anonymous" when the field was left empty
 */
export function commentAuthor(author) {
  const trimmed = String(author ?? "").trim();
  return trimmed === "" ? ANONYMOUS_AUTHOR : trimmed;
}

/**
 * A new comment at a click on its page.
 * @param {{id: string, clickX: number, clickY: number, zoom: number, author: string, text: string}} input the
 *   click in screen pixels from the page view's top-left corner
 * @returns {CommentRecord}
 */
export function createCommentRecord({ id, clickX, clickY, zoom, author, text }) {
  if (!isCommentTextGiven(text)) throw new Error(EMPTY_COMMENT_MESSAGE);
  return { id, x: clickX / zoom, y: clickY / zoom, author: commentAuthor(author), text, color: [...COMMENT_COLOR] };
}

/**
 * Applies the edit dialog to a comment.
 * @param {CommentRecord} record changed in place
 * @param {{author: string, text: string}} edit
 */
export function editCommentRecord(record, { author, text }) {
  if (!isCommentTextGiven(text)) throw new Error(EMPTY_COMMENT_MESSAGE);
  record.author = commentAuthor(author);
  record.text = text;
}

/**
 * @param {{author?: string, text?: string}} record
 * @returns {string} the icon's tooltip: author, a colon, a blank and the text
 */
export function commentTooltip(record) {
  return `${record.author ?? ""}: ${record.text ?? ""}`;
}

/**
 * The part before a colon that comes ahead of any "/", "?" or "#": what a URL parser, and so a PDF
 * reader, would take as the scheme.
 * @param {string} url
 * @returns {{scheme: string, rest: string} | null}
 */
function schemeOf(url) {
  const end = url.search(/[:/?#]/);
  if (end < 0 || url[end] !== ":") return null;
  return { scheme: url.slice(0, end), rest: url.slice(end + 1) };
}

/**
 * "example.com:8080/x" or "localhost:3000": a host and port typed without a scheme.
 * @param {{scheme: string, rest: string}} parts
 */
function isHostAndPort({ scheme, rest }) {
  const host = scheme.toLowerCase();
  const isHost = host === "localhost" || /^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(host);
  return isHost && /^\d+([/?#]|$)/.test(rest);
}

/**
 * The URL a link stores: as typed, trimmed. Refused (an Error carrying the sentence to show) when
 * empty, when it holds control characters (readers drop tabs and line breaks, which would turn
 * "java<tab>script:" into a script), or when it names a scheme other than http, https and mailto.
 * An address without a scheme ("www.example.com", "example.com:8080/") is kept as typed.
 * @param {string} typed
 * @returns {string}
 */
export function acceptLinkUrl(typed) {
  const url = String(typed ?? "").trim();
  if (url === "") throw new Error(EMPTY_URL_MESSAGE);
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(url)) throw new Error(CONTROL_CHARACTER_MESSAGE);
  const parts = schemeOf(url);
  if (!parts || isHostAndPort(parts)) return url;
  if (!LINK_SCHEMES.has(parts.scheme.toLowerCase()) || parts.rest.trim() === "") throw new Error(UNSAFE_URL_MESSAGE);
  return url;
}

/**
 * A link record for an element, from the element's box on screen.
 * @param {{elementId: string | undefined, url: string, box: {left: number, top: number, width: number, height: number},
 *   zoom: number, now: number}} input box in screen pixels from the page view's top-left; now in milliseconds,
 *   the id of an element that has none
 * @returns {LinkRecord}
 */
export function createLinkRecord({ elementId, url, box, zoom, now }) {
  return {
    elementId: elementId ? elementId : now,
    url: acceptLinkUrl(url),
    x: box.left / zoom,
    y: box.top / zoom,
    width: box.width / zoom,
    height: box.height / zoom,
  };
}

/**
 * Stores a link on a page; a link already there for the same element is replaced, so re-linking an
 * element never leaves two overlapping link areas.
 * @param {Record<number, LinkRecord[]>} map linkAnnotations
 * @param {number} page original page number
 * @param {LinkRecord} link
 */
export function storeLink(map, page, link) {
  const list = (map[page] ??= []);
  const index = list.findIndex((existing) => existing.elementId === link.elementId);
  if (index >= 0) list[index] = link;
  else list.push(link);
}

/**
 * The URL each linked element carries, over every page (an element dragged to another page keeps
 * its link; the latest link of an element wins).
 * @param {Record<number, LinkRecord[]>} map linkAnnotations
 * @returns {Map<string, string>} element id → URL
 */
export function linkedElementUrls(map) {
  const urls = new Map();
  for (const list of Object.values(map ?? {})) {
    for (const link of list ?? []) urls.set(String(link.elementId), link.url);
  }
  return urls;
}

/**
 * The counter-rotation that keeps a comment icon upright on a page the user turned.
 * @param {number | undefined} userRotation degrees (90, 180, 270; absent is 0)
 * @returns {number} degrees clockwise to apply to the icon
 */
export function uprightIconRotation(userRotation) {
  const turned = (((Number(userRotation) || 0) % 360) + 360) % 360;
  return turned === 0 ? 0 : -turned;
}
