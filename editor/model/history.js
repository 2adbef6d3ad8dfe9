/**
 * The edit history: snapshots of the undoable part of the document state, kept on an undo and a
 * redo stack. A snapshot is a structural copy of ten element maps plus the page set and the user
 * rotations, so a feature only has to take one before it changes them.
 *
 * Copies share strings (image data URLs are large and immutable), so a snapshot costs one pass over
 * the records, not a copy of their pictures.
 */

export const MAX_UNDO_STATES = 50;

/** The element maps a snapshot holds, in the order they are restored. */
export const SNAPSHOT_MAPS = [
  "annotations",
  "inputBoxes",
  "signatures",
  "images",
  "blackBoxes",
  "highlights",
  "drawings",
  "tables",
  "shapes",
  "whitedOutSpans",
];

/** Maps a snapshot may lack (older snapshots); they become empty on restore. */
const OPTIONAL_MAPS = new Set(["drawings", "tables", "shapes"]);

/**
 * @typedef {object} Snapshot
 * @property {Record<string, Record<number, any[]>>} maps
 * @property {number[] | undefined} pageOriginalNumbers original page numbers in display order
 * @property {[number, number][] | undefined} pageRotations (original page, user rotation) pairs
 * @property {any[] | undefined} automationWorkflow the workflow steps
 */

/**
 * @typedef {object} History
 * @property {Snapshot[]} undoStack newest last
 * @property {Snapshot[]} redoStack newest last
 * @property {number} stateVersion increased at the start of every undo and redo
 * @property {boolean} isUndoRedoInProgress
 */

/** @returns {History} */
export function createHistory() {
  return { undoStack: [], redoStack: [], stateVersion: 0, isUndoRedoInProgress: false };
}

/**
 * A copy as JSON would make it (own enumerable members; functions, undefined, DOM nodes and
 * non-finite numbers are dropped or nulled as JSON does), sharing strings.
 * @param {unknown} value
 * @returns {unknown}
 */
export function structuralCopy(value) {
  if (value === null || typeof value !== "object") {
    if (typeof value === "number" && !Number.isFinite(value)) return null;
    return typeof value === "function" ? undefined : value;
  }
  if (Array.isArray(value)) {
    return value.map((entry) => {
      const copied = structuralCopy(entry);
      return copied === undefined ? null : copied;
    });
  }
  if (typeof Node !== "undefined" && value instanceof Node) return undefined;
  if (typeof value.toJSON === "function") return structuralCopy(value.toJSON());
  const copy = {};
  for (const key of Object.keys(value)) {
    const copied = structuralCopy(value[key]);
    if (copied !== undefined) copy[key] = copied;
  }
  return copy;
}

/**
 * @param {Record<number, any[]> | undefined} map
 * @returns {Record<number, any[]>} a structural copy of every page's list
 */
export function deepCloneMap(map) {
  const copy = {};
  for (const [page, list] of Object.entries(map ?? {})) copy[page] = /** @type {any[]} */ (structuralCopy(list));
  return copy;
}

/**
 * @param {{maps: Record<string, Record<number, any>>}} state
 * @param {{pageOriginalNumbers: number[], automationWorkflow?: any[] | null}} pages what the views know
 * @returns {Snapshot}
 */
export function takeSnapshot(state, { pageOriginalNumbers, automationWorkflow = null }) {
  const maps = {};
  for (const name of SNAPSHOT_MAPS) maps[name] = deepCloneMap(state.maps[name]);
  const pageRotations = Object.entries(state.maps.pageRotations ?? {}).map(([page, degrees]) => [
    Number(page),
    Number(degrees),
  ]);
  return {
    maps,
    pageOriginalNumbers: [...pageOriginalNumbers],
    pageRotations,
    automationWorkflow: automationWorkflow ? /** @type {any[]} */ (structuralCopy(automationWorkflow)) : undefined,
  };
}

/**
 * Pushes a snapshot before a change: the oldest beyond 50 goes, and a new change ends the redo line.
 * @param {History} history
 * @param {Snapshot} snapshot
 */
export function pushUndoSnapshot(history, snapshot) {
  history.undoStack.push(snapshot);
  while (history.undoStack.length > MAX_UNDO_STATES) history.undoStack.shift();
  history.redoStack.length = 0;
}

/**
 * One step back (or forward): the current state goes onto the other stack and the last snapshot
 * of this one comes off. The caller restores it.
 * @param {History} history
 * @param {"undo" | "redo"} direction
 * @param {() => Snapshot} current the state now
 * @returns {Snapshot | null} the snapshot to restore, null when there is none
 */
export function stepHistory(history, direction, current) {
  const from = direction === "undo" ? history.undoStack : history.redoStack;
  const to = direction === "undo" ? history.redoStack : history.undoStack;
  if (from.length === 0) return null;
  history.stateVersion += 1;
  to.push(current());
  return /** @type {Snapshot} */ (from.pop());
}

/**
 * @param {History} history
 */
export function clearHistory(history) {
  history.undoStack.length = 0;
  history.redoStack.length = 0;
}

/**
 * Puts a snapshot's maps into the state (copies, so the snapshot stays reusable) and tells which
 * pages must come back or go. The map objects stay the same objects: other modules hold them.
 * @param {{maps: Record<string, Record<number, any>>}} state
 * @param {Snapshot} snapshot
 * @param {number[]} shownPages original page numbers of the page views now
 * @returns {{pagesToRestore: number[], pagesToRemove: number[]}}
 */
export function restoreSnapshotMaps(state, snapshot, shownPages) {
  for (const name of SNAPSHOT_MAPS) {
    const from = snapshot.maps[name];
    if (from === undefined && !OPTIONAL_MAPS.has(name)) continue;
    const map = state.maps[name];
    for (const key of Object.keys(map)) delete map[key];
    Object.assign(map, deepCloneMap(from));
  }
  const wanted = snapshot.pageOriginalNumbers;
  if (!wanted) return { pagesToRestore: [], pagesToRemove: [] };
  const shown = new Set(shownPages);
  const kept = new Set(wanted);
  return {
    pagesToRestore: wanted.filter((page) => !shown.has(page)),
    pagesToRemove: shownPages.filter((page) => !kept.has(page)),
  };
}

/**
 * The user rotations to apply so the state matches the snapshot: every page with a rotation now or
 * in the snapshot whose value differs (absent = 0).
 * @param {Record<number, number>} current the pageRotations map
 * @param {[number, number][] | undefined} wanted the snapshot's pairs
 * @returns {[number, number][]} (original page, rotation) pairs to set
 */
export function rotationChanges(current, wanted) {
  if (!wanted) return [];
  const target = new Map(wanted.map(([page, degrees]) => [Number(page), Number(degrees) || 0]));
  const pages = new Set([...Object.keys(current ?? {}).map(Number), ...target.keys()]);
  const changes = [];
  for (const page of [...pages].sort((a, b) => a - b)) {
    const want = target.get(page) ?? 0;
    if ((Number(current?.[page]) || 0) !== want) changes.push([page, want]);
  }
  return changes;
}
