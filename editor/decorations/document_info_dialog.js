/**
 * The document information dialog: title, author, subject and keywords, filled from what the user
 * stored before, else from the document's own information. "Save" stores them (`storedMetadata`);
 * the export writes them into the output's information dictionary.
 */
import { session } from "../model/session.js";
import { LOAD_A_PDF_FIRST, METADATA_UPDATED, metadataFields, metadataFromFields } from "./decoration_settings.js";
import { buildDecorationDialog, fieldValues, fillFields } from "./dialog_parts.js";

/** @type {import("./dialog_parts.js").DecorationDialog | null} */
let parts = null;

function save() {
  if (!parts) return;
  if (!session.currentPdf) {
    window.alert(LOAD_A_PDF_FIRST);
    return;
  }
  session.storedMetadata = metadataFromFields(/** @type {any} */ (fieldValues(parts)));
  session.hasUnsavedChanges = true;
  parts.dialog.close();
  window.alert(METADATA_UPDATED);
}

/** @returns {NonNullable<typeof parts>} */
function dialogParts() {
  if (parts) return parts;
  parts = buildDecorationDialog({
    id: "document-info-dialog",
    title: "Document Information",
    fields: [
      { name: "title", id: "document-info-title", label: "Title", kind: "text" },
      { name: "author", id: "document-info-author", label: "Author", kind: "text" },
      { name: "subject", id: "document-info-subject", label: "Subject", kind: "text" },
      {
        name: "keywords",
        id: "document-info-keywords",
        label: "Keywords",
        kind: "text",
        placeholder: "Comma-separated",
      },
    ],
    buttons: [
      { id: "document-info-cancel", label: "Cancel" },
      { id: "document-info-save", label: "Save", primary: true },
    ],
  });
  const built = parts;
  built.buttons["document-info-cancel"].addEventListener("click", () => built.dialog.close());
  built.buttons["document-info-save"].addEventListener("click", save);
  return built;
}

/**
 * The document's own information dictionary as the page renderer reads it, or null.
 * @returns {Promise<object | null>}
 */
async function documentInfo() {
  try {
    const metadata = await /** @type {any} */ (session.currentPdf)?.getMetadata();
    return metadata?.info ?? null;
  } catch (error) {
    console.warn("[DocumentInfo] the document's information could not be read", error);
    return null;
  }
}

/** Opens the dialog; without a document it only says so. */
export async function openDocumentInfoDialog() {
  if (!session.currentPdf) {
    window.alert(LOAD_A_PDF_FIRST);
    return;
  }
  const built = dialogParts();
  const info = session.storedMetadata ? null : await documentInfo();
  fillFields(built, metadataFields(session.storedMetadata, info));
  if (!built.dialog.open) built.dialog.showModal();
  built.fields.title.focus();
}

/** Wires the toolbar button. */
export function initDocumentInfoDialog() {
  document.getElementById("document-info-btn")?.addEventListener("click", () => void openDocumentInfoDialog());
}
