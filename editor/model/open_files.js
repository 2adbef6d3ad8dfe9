/**
 * Rules of opening and combining files: which kind a chosen file is, the busy-overlay messages, the
 * page order re-applied after appending, the handoff record's freshness and session-storage data
 * URLs, split part names, and the bytes of a one-page blank document.
 */

/** A handoff record older than this is ignored. */
export const HANDOFF_MAX_AGE_MS = 10 * 60 * 1000;

/** Width and height of the blank page, in points (A4). */
export const BLANK_PAGE_SIZE = { width: 595.276, height: 841.89 };

/**
 * The kind a file is combined as: "pdf", "image" or "none" (skipped).
 * @param {{name?: string, type?: string}} file
 * @returns {"pdf" | "image" | "none"}
 */
export function normalizeMergeFileType(file) {
  const type = String(file?.type ?? "").toLowerCase();
  const name = String(file?.name ?? "").toLowerCase();
  if (type === "application/pdf" || name.endsWith(".pdf")) return "pdf";
  if (type === "image/png" || name.endsWith(".png")) return "image";
  if (type === "image/jpeg" || type === "image/jpg" || name.endsWith(".jpg") || name.endsWith(".jpeg")) return "image";
  return "none";
}

/**
 * The media type a file is sent to the core with: its own, or the one its kind and name imply.
 * @param {{name?: string, type?: string}} file
 * @returns {string}
 */
export function importMediaType(file) {
  const kind = normalizeMergeFileType(file);
  if (kind === "pdf") return "application/pdf";
  if (kind === "none") return String(file?.type ?? "");
  const type = String(file?.type ?? "").toLowerCase();
  if (type === "image/png" || type === "image/jpeg") return type;
  if (type === "image/jpg") return "image/jpeg";
  return String(file?.name ?? "")
    .toLowerCase()
    .endsWith(".png")
    ? "image/png"
    : "image/jpeg";
}

/** @param {number} count @param {string} noun @returns {string} */
function counted(count, noun) {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** @param {number} count @returns {string} the message while files are opened */
export function processingMessage(count) {
  return `Processing ${counted(count, "file")}...`;
}

/** @param {number} count @returns {string} the first message while PDFs are appended */
export function addingPagesMessage(count) {
  return `Merging ${counted(count, "PDF")} and reloading the document...`;
}

/** @param {number} count @returns {string} the message while the appended files are combined */
export function mergingMessage(count) {
  return `Merging ${counted(count, "PDF")}...`;
}

/**
 * The display order after appending: the previous order, then the appended pages.
 * @param {number[]} previousOrder original page numbers in display order
 * @param {[number, number] | null | undefined} addedPages first and last original page added
 * @returns {number[]}
 */
export function orderAfterAppend(previousOrder, addedPages) {
  const order = [...previousOrder];
  if (!addedPages) return order;
  for (let page = addedPages[0]; page <= addedPages[1]; page += 1) if (!order.includes(page)) order.push(page);
  return order;
}

/**
 * Whether a handoff record may be used.
 * @param {{files?: unknown, at?: unknown} | null | undefined} record
 * @param {number} now milliseconds since the epoch
 * @returns {boolean}
 */
export function isFreshHandoff(record, now) {
  if (!record || !Array.isArray(record.files) || record.files.length === 0) return false;
  const at = Number(record.at);
  return Number.isFinite(at) && now - at <= HANDOFF_MAX_AGE_MS;
}

/**
 * Decodes a session-storage data URL into a file's name, type and bytes.
 * @param {string} dataUrl
 * @param {string | null | undefined} storedName
 * @returns {{name: string, type: string, bytes: Uint8Array}}
 */
export function decodePendingDataUrl(dataUrl, storedName) {
  const comma = dataUrl.indexOf(",");
  if (!dataUrl.startsWith("data:") || comma < 0) throw new Error("Not a data URL.");
  const match = /^data:([^;,]*)(;base64)?$/i.exec(dataUrl.slice(0, comma));
  if (!match) throw new Error("Not a data URL.");
  const type = match[1] || "application/pdf";
  const payload = dataUrl.slice(comma + 1);
  const bytes = match[2]
    ? Uint8Array.from(atob(payload), (char) => char.charCodeAt(0))
    : new TextEncoder().encode(decodeURIComponent(payload));
  const trimmed = String(storedName ?? "").trim();
  const subtype = type.split("/")[1] || "png";
  const name = trimmed || (type.startsWith("image/") ? `upload.${subtype}` : "upload.pdf");
  return { name, type, bytes };
}

/**
 * The base of split part names: the first PDF's name without ".pdf", or "document".
 * @param {string | null | undefined} originalName
 * @returns {string}
 */
export function splitBaseName(originalName) {
  const name = String(originalName ?? "").trim();
  return name ? name.replace(/\.pdf$/i, "") || "document" : "document";
}

/** @param {[number, number]} range @returns {string} "a" or "a-b" */
export function rangeLabel([first, last]) {
  return first === last ? String(first) : `${first}-${last}`;
}

/**
 * The parts a split makes, as page ranges.
 * @param {"single" | "range" | "interval"} kind
 * @param {{pageCount: number, ranges?: [number, number][], every?: number}} options ranges: the
 *   valid ranges of the range list
 * @returns {[number, number][]}
 */
export function splitParts(kind, { pageCount, ranges = [], every = 2 }) {
  if (kind === "range") return ranges.map(([first, last]) => [first, last]);
  const step = kind === "single" ? 1 : Math.max(1, Math.floor(every) || 2);
  /** @type {[number, number][]} */
  const parts = [];
  for (let first = 1; first <= pageCount; first += step) parts.push([first, Math.min(pageCount, first + step - 1)]);
  return parts;
}

/**
 * The default name of a part.
 * @param {string} base
 * @param {[number, number]} range
 * @returns {string}
 */
export function splitPartName(base, range) {
  return `${base}_p${rangeLabel(range)}.pdf`;
}

/**
 * The integer typed into the interval field; 2 when it cannot be read.
 * @param {string} text
 * @returns {number}
 */
export function readInterval(text) {
  const value = Number.parseInt(String(text), 10);
  return Number.isFinite(value) ? value : 2;
}

/**
 * A valid one-page PDF with an empty page of the given size.
 * @param {{width: number, height: number}} [size]
 * @returns {Uint8Array}
 */
export function blankPdfBytes(size = BLANK_PAGE_SIZE) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${size.width} ${size.height}] /Resources << >> /Contents 4 0 R >>`,
    "<< /Length 0 >>\nstream\n\nendstream",
  ];
  let text = "%PDF-1.7\n";
  const offsets = objects.map((body, index) => {
    const offset = text.length;
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}
