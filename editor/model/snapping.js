/**
 * Snapping of a dragged element to the other elements of its page: per axis, the closest pair of
 * edges or centres within the threshold wins and the dragged box moves onto it. Screen pixels.
 */

/** Pairs closer than this many pixels snap. */
export const SNAP_THRESHOLD = 5;

/** @typedef {{left: number, top: number, width: number, height: number}} Box */

/**
 * The (start, end, centre) lines of a box along one axis.
 * @param {Box} box
 * @param {"x" | "y"} axis
 */
function lines(box, axis) {
  const start = axis === "x" ? box.left : box.top;
  const size = axis === "x" ? box.width : box.height;
  return { start, end: start + size, centre: start + size / 2 };
}

// Compared pairs: start–start, end–end, start–end, end–start, centre–centre.
const PAIRS = [
  ["start", "start"],
  ["end", "end"],
  ["start", "end"],
  ["end", "start"],
  ["centre", "centre"],
];

/**
 * @param {Box} box
 * @param {Box[]} others
 * @param {"x" | "y"} axis
 * @returns {number} the shift that snaps the box on this axis (0 when nothing is close)
 */
function snapShift(box, others, axis) {
  const own = lines(box, axis);
  let best = null;
  for (const other of others) {
    const target = lines(other, axis);
    for (const [mine, theirs] of PAIRS) {
      const shift = target[theirs] - own[mine];
      if (Math.abs(shift) < SNAP_THRESHOLD && (best === null || Math.abs(shift) < Math.abs(best))) best = shift;
    }
  }
  return best ?? 0;
}

/**
 * Where a dragged box lands after snapping, and the guide lines to show: every line of another box
 * that one of the snapped box's lines now lies on (within the threshold), each once.
 * @param {Box} box
 * @param {Box[]} others
 * @returns {{left: number, top: number, guides: {x: number[], y: number[]}}}
 */
export function snapBox(box, others) {
  const left = box.left + snapShift(box, others, "x");
  const top = box.top + snapShift(box, others, "y");
  const snapped = { ...box, left, top };
  const guides = { x: [], y: [] };
  for (const axis of /** @type {const} */ (["x", "y"])) {
    const own = lines(snapped, axis);
    for (const other of others) {
      const target = lines(other, axis);
      for (const [mine, theirs] of PAIRS) {
        const at = target[theirs];
        const close = Math.abs(at - own[mine]) < SNAP_THRESHOLD;
        if (close && !guides[axis].some((known) => Math.abs(known - at) <= 1)) guides[axis].push(at);
      }
    }
  }
  return { left, top, guides };
}
