import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createDocumentState } from "../../editor/model/document_state.js";
import {
  MAX_UNDO_STATES,
  createHistory,
  deepCloneMap,
  pushUndoSnapshot,
  restoreSnapshotMaps,
  rotationChanges,
  stepHistory,
  takeSnapshot,
} from "../../editor/model/history.js";
import { attachLiveView, createTextBoxRecord } from "../../editor/model/text_boxes.js";

/** A state with a text box on page 1 and a picture on page 2. */
function stateWithElements() {
  const state = createDocumentState();
  const box = createTextBoxRecord({
    id: "element_1",
    x: 10,
    y: 20,
    fontSize: 16,
    fontFamily: "helvetica",
    color: "#000000",
    fontWeight: "normal",
    fontStyle: "normal",
    textDecoration: "none",
  });
  attachLiveView(box, /** @type {any} */ ({ value: "live view" }));
  state.maps.annotations[1] = [box];
  state.maps.images[2] = [{ id: "element_2", x: 5, y: 5, width: 200, height: 100, data: "data:image/png;base64,AAAA" }];
  state.maps.pageRotations[2] = 90;
  return state;
}

const pages = { pageOriginalNumbers: [1, 2, 3] };

describe("snapshots", () => {
  it("are independent copies that leave the live view reference behind", () => {
    const state = stateWithElements();
    const snapshot = takeSnapshot(state, pages);
    state.maps.annotations[1][0].x = 999;
    state.maps.images[2].push({ id: "element_3" });
    assert.equal(snapshot.maps.annotations[1][0].x, 10);
    assert.equal(snapshot.maps.images[2].length, 1);
    assert.equal("textarea" in snapshot.maps.annotations[1][0], false);
    assert.deepEqual(snapshot.pageRotations, [[2, 90]]);
    assert.deepEqual(snapshot.pageOriginalNumbers, [1, 2, 3]);
  });

  it("copy as JSON does: undefined members and functions go, non-finite numbers become null", () => {
    const copy = deepCloneMap({ 1: [{ a: undefined, f: () => 1, n: Number.NaN, list: [undefined, 2] }] });
    assert.deepEqual(copy, { 1: [{ n: null, list: [null, 2] }] });
  });

  it("do not capture comments, links, crops or recognised text", () => {
    const state = stateWithElements();
    state.maps.comments[1] = [{ id: "c", x: 1, y: 1, text: "note" }];
    const snapshot = takeSnapshot(state, pages);
    assert.equal(snapshot.maps.comments, undefined);
    restoreSnapshotMaps(state, takeSnapshot(createDocumentState(), pages), [1, 2, 3]);
    assert.equal(state.maps.comments[1][0].text, "note", "a comment survives any undo");
  });
});

describe("the undo and redo stacks", () => {
  /** Applies n numbered changes to a counter map, each after a snapshot. */
  function changes(count) {
    const state = createDocumentState();
    const history = createHistory();
    state.maps.shapes[1] = [{ id: "s", x: 0 }];
    for (let change = 1; change <= count; change += 1) {
      pushUndoSnapshot(history, takeSnapshot(state, pages));
      state.maps.shapes[1][0].x = change;
    }
    return { state, history };
  }

  const undoOnce = (state, history) => {
    const snapshot = stepHistory(history, "undo", () => takeSnapshot(state, pages));
    if (snapshot) restoreSnapshotMaps(state, snapshot, [1, 2, 3]);
    return snapshot;
  };

  it("keep 50 steps: after 51 changes, 50 undos reach the state after the first change", () => {
    const { state, history } = changes(51);
    assert.equal(history.undoStack.length, MAX_UNDO_STATES);
    for (let step = 0; step < 50; step += 1) assert.ok(undoOnce(state, history));
    assert.equal(state.maps.shapes[1][0].x, 1);
    assert.equal(undoOnce(state, history), null, "the first change can no longer be undone");
  });

  it("redo brings back what undo took, and a new change ends the redo line", () => {
    const { state, history } = changes(3);
    undoOnce(state, history);
    undoOnce(state, history);
    assert.equal(state.maps.shapes[1][0].x, 1);
    const redone = stepHistory(history, "redo", () => takeSnapshot(state, pages));
    restoreSnapshotMaps(state, /** @type {any} */ (redone), [1, 2, 3]);
    assert.equal(state.maps.shapes[1][0].x, 2);
    assert.equal(history.stateVersion, 3, "every undo and redo moves the state version");
    pushUndoSnapshot(history, takeSnapshot(state, pages));
    assert.equal(history.redoStack.length, 0);
  });

  it("restore keeps the map objects other modules hold and fills maps a snapshot lacks", () => {
    const state = stateWithElements();
    const annotations = state.maps.annotations;
    const snapshot = takeSnapshot(createDocumentState(), pages);
    delete snapshot.maps.drawings;
    state.maps.drawings[1] = [{ id: "d" }];
    restoreSnapshotMaps(state, snapshot, [1, 2, 3]);
    assert.equal(state.maps.annotations, annotations);
    assert.deepEqual(state.maps.annotations, {});
    assert.deepEqual(state.maps.drawings, {}, "drawings become empty when the snapshot lacks them");
  });

  it("tell which pages come back and which go", () => {
    const state = createDocumentState();
    const before = takeSnapshot(state, { pageOriginalNumbers: [1, 2, 3] });
    assert.deepEqual(restoreSnapshotMaps(state, before, [1, 3]), { pagesToRestore: [2], pagesToRemove: [] });
    const after = takeSnapshot(state, { pageOriginalNumbers: [1, 3] });
    assert.deepEqual(restoreSnapshotMaps(state, after, [1, 2, 3]), { pagesToRestore: [], pagesToRemove: [2] });
  });
});

describe("rotations to re-apply", () => {
  const cases = [
    ["a rotation made after the snapshot goes back to 0", { 1: 90 }, [], [[1, 0]]],
    ["a removed rotation comes back", {}, [[2, 180]], [[2, 180]]],
    ["an unchanged rotation is left alone", { 3: 270 }, [[3, 270]], []],
    ["a snapshot without rotations changes nothing", { 1: 90 }, undefined, []],
  ];
  for (const [name, current, wanted, expected] of cases) {
    it(name, () => assert.deepEqual(rotationChanges(current, wanted), expected));
  }
});
