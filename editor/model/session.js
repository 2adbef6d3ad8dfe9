/**
 * The editor's one open-document state. Every module reads and changes the same record; tests build
 * their own with createDocumentState. Whether the document has unsaved changes is an accessor that
 * tells listeners when it changes, so the window title can follow it without the model knowing the
 * interface.
 */
import { createDocumentState } from "./document_state.js";

/**
 * @typedef {object} UnsavedChanges
 * @property {(listener: (unsaved: boolean) => void, options?: {signal?: AbortSignal}) => void} subscribe
 *   calls the listener with the new value each time it changes, until the signal aborts
 * @property {() => number} mark how many times changes have been marked so far
 * @property {(mark: number) => boolean} clearIfUnchangedSince clears the flag unless changes were
 *   marked after `mark` was taken; returns whether it cleared it
 */

/**
 * Turns `state.hasUnsavedChanges` into an accessor with a listener list. Assigning the value it
 * already has tells nobody; every assignment of true counts as a new change for `mark`.
 * @param {{hasUnsavedChanges: boolean}} state
 * @returns {UnsavedChanges}
 */
export function observeUnsavedChanges(state) {
  let unsaved = Boolean(state.hasUnsavedChanges);
  let marks = 0;
  /** @type {Set<(unsaved: boolean) => void>} */
  const listeners = new Set();
  Object.defineProperty(state, "hasUnsavedChanges", {
    enumerable: true,
    get: () => unsaved,
    set: (value) => {
      const next = Boolean(value);
      if (next) marks += 1;
      if (next === unsaved) return;
      unsaved = next;
      for (const listener of [...listeners]) {
        try {
          listener(unsaved);
        } catch (error) {
          // One failing listener must not keep the change from the others or from the caller.
          console.error("[Session] unsaved-changes listener failed", error);
        }
      }
    },
  });
  return {
    subscribe(listener, { signal } = {}) {
      if (signal?.aborted) return;
      listeners.add(listener);
      signal?.addEventListener("abort", () => listeners.delete(listener), { once: true });
    },
    mark: () => marks,
    clearIfUnchangedSince(mark) {
      if (marks !== mark) return false;
      state.hasUnsavedChanges = false;
      return true;
    },
  };
}

export const session = createDocumentState();

/** The unsaved-changes notification of `session`. */
export const unsavedChanges = observeUnsavedChanges(session);
