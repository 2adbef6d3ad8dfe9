/**
 * Element and span ids. The counter lives for the whole editor session and is never reset, so an id
 * stays unique even across documents opened one after another.
 */
let idCounter = 0;

/** @returns {string} "element_" followed by the next counter value */
export function generateId() {
  const id = `element_${idCounter}`;
  idCounter += 1;
  return id;
}
