/**
 * The editor's one open-document state. Every module reads and changes the same record; tests build
 * their own with createDocumentState.
 */
import { createDocumentState } from "./document_state.js";

export const session = createDocumentState();
