import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { clearDocumentState, createDocumentState } from "../../editor/model/document_state.js";
import { observeUnsavedChanges } from "../../editor/model/session.js";
import { documentTitleText } from "../../editor/ui/document_title.js";

/** A fresh document state whose unsaved-changes flag is observed, with what listeners heard. */
function observedState() {
  const state = createDocumentState();
  const changes = observeUnsavedChanges(state);
  const heard = [];
  return { state, changes, heard, listen: (options) => changes.subscribe((value) => heard.push(value), options) };
}

describe("unsaved-changes notification", () => {
  it("tells listeners each time the flag changes, and only then", () => {
    const { state, heard, listen } = observedState();
    listen();
    state.hasUnsavedChanges = true;
    state.hasUnsavedChanges = true; // a second change of an already changed document
    state.hasUnsavedChanges = false;
    state.hasUnsavedChanges = false;
    state.hasUnsavedChanges = 1; // callers that assign a truthy value
    assert.deepEqual(heard, [true, false, true]);
    assert.equal(state.hasUnsavedChanges, true);
  });

  it("hears the state being returned to Empty", () => {
    const { state, heard, listen } = observedState();
    listen();
    state.hasUnsavedChanges = true;
    clearDocumentState(state);
    assert.deepEqual(heard, [true, false]);
    assert.equal(state.hasUnsavedChanges, false);
  });

  it("stops telling a listener once its signal aborts, and never adds one whose signal already has", () => {
    const { state, heard, listen } = observedState();
    const controller = new AbortController();
    listen({ signal: controller.signal });
    listen({ signal: AbortSignal.abort() });
    state.hasUnsavedChanges = true;
    controller.abort();
    state.hasUnsavedChanges = false;
    assert.deepEqual(heard, [true]);
  });

  it("still tells the other listeners and keeps the value when one listener throws", () => {
    const { state, changes, heard, listen } = observedState();
    const quiet = console.error;
    console.error = () => {};
    try {
      changes.subscribe(() => {
        throw new Error("broken listener");
      });
      listen();
      state.hasUnsavedChanges = true;
    } finally {
      console.error = quiet;
    }
    assert.deepEqual(heard, [true]);
    assert.equal(state.hasUnsavedChanges, true);
  });

  it("keeps the flag in copies of the state as a plain value", () => {
    const { state } = observedState();
    state.hasUnsavedChanges = true;
    assert.equal(JSON.parse(JSON.stringify(state)).hasUnsavedChanges, true);
  });
});

describe("clearing after a save", () => {
  const cases = [
    { name: "changes made before the save began are saved", changesDuringSave: 0, cleared: true },
    { name: "a change made while the save ran stays unsaved", changesDuringSave: 1, cleared: false },
    { name: "several changes while the save ran stay unsaved", changesDuringSave: 3, cleared: false },
  ];
  for (const { name, changesDuringSave, cleared } of cases) {
    it(name, () => {
      const { state, changes, heard, listen } = observedState();
      listen();
      state.hasUnsavedChanges = true;
      const mark = changes.mark();
      for (let i = 0; i < changesDuringSave; i += 1) state.hasUnsavedChanges = true;
      assert.equal(changes.clearIfUnchangedSince(mark), cleared);
      assert.equal(state.hasUnsavedChanges, !cleared);
      assert.deepEqual(heard, cleared ? [true, false] : [true]);
    });
  }
});

describe("documentTitleText", () => {
  const cases = [
    {
      name: "no document: the program's name",
      state: { open: false, fileName: "old.pdf", unsaved: true },
      title: "CorvexPDF",
    },
    {
      name: "an open file",
      state: { open: true, fileName: "report.pdf", unsaved: false },
      title: "report.pdf — CorvexPDF",
    },
    {
      name: "unsaved changes",
      state: { open: true, fileName: "report.pdf", unsaved: true },
      title: "*report.pdf — CorvexPDF",
    },
    { name: "no file name", state: { open: true, fileName: null, unsaved: false }, title: "Untitled — CorvexPDF" },
    { name: "a blank name", state: { open: true, fileName: "  ", unsaved: true }, title: "*Untitled — CorvexPDF" },
    {
      name: "a name with spaces and a dash",
      state: { open: true, fileName: "Q3 — final v2.pdf", unsaved: false },
      title: "Q3 — final v2.pdf — CorvexPDF",
    },
  ];
  for (const { name, state, title } of cases) {
    it(name, () => assert.equal(documentTitleText({ appName: "CorvexPDF", ...state }), title));
  }
});
