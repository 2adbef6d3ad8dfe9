/**
 * Visual lines of a displayed text box or table cell: where the view broke its text, so that the
 * output breaks lines at the same places. The text is laid out again in a hidden block styled like
 * the view and the lines are read from the characters' boxes.
 */

/** A character more than this many pixels above or below the previous one starts a new line. */
export const LINE_TOP_TOLERANCE_PX = 2;

/**
 * Groups characters into lines from the top of each character's box. A line feed always ends a
 * line (two in a row make an empty line); otherwise a character whose top differs from the
 * previous one's by more than the tolerance starts a new line. The line height is the first
 * distance met between two neighbouring lines (0 when there is none). Trailing white space is
 * removed from every line.
 * @param {string} text
 * @param {(number | null)[]} tops the top of each character's box; null when it has no box
 * @returns {{lines: string[], lineHeight: number}}
 */
export function splitLinesByCharacterTops(text, tops) {
  if (text.trim() === "") return { lines: [], lineHeight: 0 };
  const lines = [];
  let current = "";
  let previousTop = null;
  let lineHeight = 0;
  let afterLineFeed = false;
  for (let index = 0; index < text.length; index += 1) {
    const character = text[index];
    if (character === "\n") {
      lines.push(current);
      current = "";
      afterLineFeed = true;
      continue;
    }
    const top = tops[index];
    if (top !== null && top !== undefined) {
      const moved = previousTop !== null && Math.abs(top - previousTop) > LINE_TOP_TOLERANCE_PX;
      if (moved && !afterLineFeed) {
        lines.push(current);
        current = "";
      }
      // A line feed between them may hide empty lines, so only a wrap measures the line height.
      if (moved && lineHeight === 0 && (!afterLineFeed || lines.at(-1) !== "")) lineHeight = top - previousTop;
      previousTop = top;
      afterLineFeed = false;
    }
    current += character;
  }
  lines.push(current);
  return { lines: lines.map((line) => line.replace(/\s+$/u, "")), lineHeight };
}

/** Properties the hidden block copies from the view so it wraps exactly like it. */
const LAYOUT_PROPERTIES = [
  "fontFamily",
  "fontSize",
  "fontWeight",
  "fontStyle",
  "fontStretch",
  "letterSpacing",
  "wordSpacing",
  "lineHeight",
  "whiteSpace",
  "wordBreak",
  "overflowWrap",
  "textTransform",
  "tabSize",
  "direction",
];

/**
 * @param {HTMLElement} view
 * @returns {string | null} the view's plain text, or null when it has none
 */
function plainTextOf(view) {
  if (view instanceof HTMLTextAreaElement || view instanceof HTMLInputElement) return view.value;
  return typeof view.innerText === "string" ? view.innerText : null;
}

/**
 * The inner width of a view (without borders and padding), in pixels.
 * @param {HTMLElement} view
 * @param {CSSStyleDeclaration} style
 */
function innerWidth(view, style) {
  const padding = Number.parseFloat(style.paddingLeft) + Number.parseFloat(style.paddingRight);
  return Math.max(0, view.clientWidth - (Number.isFinite(padding) ? padding : 0));
}

/**
 * The visual lines of a displayed text box (its text field) or table cell, in the pixels it is
 * displayed at.
 * @param {HTMLElement | null | undefined} view
 * @returns {{lines: string[], lineHeight: number}}
 */
export function getActualTextLines(view) {
  if (!view) return { lines: [], lineHeight: 0 };
  const text = plainTextOf(view);
  if (text === null) return { lines: [view.textContent ?? ""], lineHeight: 0 };
  if (text.trim() === "") return { lines: [], lineHeight: 0 };

  const style = getComputedStyle(view);
  const block = document.createElement("div");
  for (const property of LAYOUT_PROPERTIES) block.style[property] = style[property];
  if (view instanceof HTMLTextAreaElement) {
    // Text fields wrap at words and break words longer than the line.
    block.style.whiteSpace = "pre-wrap";
    block.style.overflowWrap = "break-word";
  }
  Object.assign(block.style, {
    position: "absolute",
    visibility: "hidden",
    left: "-100000px",
    top: "0",
    padding: "0",
    border: "0",
    margin: "0",
    boxSizing: "content-box",
    width: `${innerWidth(view, style)}px`,
  });
  const node = document.createTextNode(text);
  block.append(node);
  document.body.append(block);
  try {
    const range = document.createRange();
    const tops = [];
    for (let index = 0; index < text.length; index += 1) {
      range.setStart(node, index);
      range.setEnd(node, index + 1);
      const box = [...range.getClientRects()].find((rect) => rect.width > 0 || rect.height > 0);
      tops.push(box ? box.top : null);
    }
    return splitLinesByCharacterTops(text, tops);
  } finally {
    block.remove();
  }
}
