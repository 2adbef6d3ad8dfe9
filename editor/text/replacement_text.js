/**
 * The text of a replacement box, without the DOM. A replaced match turns a run of a page's spans
 * into one box holding their text with the match replaced. Several replacements in the same spans
 * (Replace All over results found before any was replaced) are combined into one box: a run of
 * spans and the replacements made in it form a group, and a new match that touches a group's spans
 * joins it, the group growing to cover the spans of both. The box then shows the spans' text with
 * every replacement of the group applied.
 *
 * @example
 * const first = combineReplacement(["one two one"], [], { begin: { divIdx: 0, offset: 0 }, end: { divIdx: 0, offset: 3 }, replacement: "1" });
 * // first.text === "1 two one"
 * combineReplacement(["one two one"], [first], { begin: { divIdx: 0, offset: 8 }, end: { divIdx: 0, offset: 11 }, replacement: "1" }).text;
 * // "1 two 1"
 */

/**
 * @typedef {{start: number, end: number, replacement: string}} TextEdit a replacement of the
 *   characters [start, end) of the group's source text (its spans' texts joined)
 * @typedef {{first: number, last: number, edits: TextEdit[]}} ReplacementGroup spans first..last
 *   (indexes among the page's text-layer spans) and the replacements made in them
 * @typedef {{begin: {divIdx: number, offset: number}, end: {divIdx: number, offset: number},
 *   replacement: string}} Replacement a match (offsets in its first and last span's text) and its new text
 */

/**
 * @param {string} source
 * @param {TextEdit[]} edits not overlapping
 * @returns {string} the source with every edit applied
 */
export function applyEdits(source, edits) {
  let text = "";
  let at = 0;
  for (const edit of [...edits].sort((a, b) => a.start - b.start)) {
    text += source.slice(at, edit.start) + edit.replacement;
    at = edit.end;
  }
  return text + source.slice(at);
}

/**
 * @param {string[]} spanTexts
 * @param {number} first
 * @param {number} index
 * @returns {number} where span `index` starts in the joined texts of spans first..
 */
function offsetOf(spanTexts, first, index) {
  return spanTexts.slice(first, index).join("").length;
}

/**
 * Combines a replacement with the groups whose spans it touches.
 * @param {string[]} spanTexts the page's span texts as the document has them
 * @param {ReplacementGroup[]} groups the page's groups still shown as they were made
 * @param {Replacement} replacement
 * @returns {(ReplacementGroup & {text: string, joined: ReplacementGroup[]}) | null} the new group,
 *   its text and the groups it takes the place of; null when the match overlaps text an earlier
 *   replacement already replaced
 */
export function combineReplacement(spanTexts, groups, { begin, end, replacement }) {
  const joined = groups.filter((group) => group.first <= end.divIdx && group.last >= begin.divIdx);
  const first = Math.min(begin.divIdx, ...joined.map((group) => group.first));
  const last = Math.max(end.divIdx, ...joined.map((group) => group.last));
  const edits = joined.flatMap((group) => {
    const shift = offsetOf(spanTexts, first, group.first);
    return group.edits.map((edit) => ({ ...edit, start: edit.start + shift, end: edit.end + shift }));
  });
  const added = {
    start: offsetOf(spanTexts, first, begin.divIdx) + begin.offset,
    end: offsetOf(spanTexts, first, end.divIdx) + end.offset,
    replacement,
  };
  if (edits.some((edit) => edit.start < added.end && added.start < edit.end)) return null;
  const all = [...edits, added].sort((a, b) => a.start - b.start);
  const source = spanTexts.slice(first, last + 1).join("");
  return { first, last, edits: all, text: applyEdits(source, all), joined };
}
