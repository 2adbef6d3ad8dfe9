/**
 * The "Add Page Numbers" dialog: one page-number setting for the whole document, drawn by the
 * export on every output page. There is no preview on the pages.
 */
import { session } from "../model/session.js";
import {
  PAGE_NUMBER_FONT_SIZE,
  PAGE_NUMBER_FORMATS,
  PAGE_NUMBER_POSITIONS,
  PAGE_NUMBERS_APPLIED,
  pageNumbersFromFields,
} from "./decoration_settings.js";
import { buildDecorationDialog, fieldValues, fillFields } from "./dialog_parts.js";

/** @type {import("./dialog_parts.js").DecorationDialog | null} */
let parts = null;

function apply() {
  if (!parts) return;
  session.pageNumberSettings = pageNumbersFromFields(/** @type {any} */ (fieldValues(parts)));
  session.hasUnsavedChanges = true;
  parts.dialog.close();
  window.alert(PAGE_NUMBERS_APPLIED);
}

/** @returns {NonNullable<typeof parts>} */
function dialogParts() {
  if (parts) return parts;
  parts = buildDecorationDialog({
    id: "page-numbers-dialog",
    title: "Add Page Numbers",
    fields: [
      { name: "format", id: "page-number-format", label: "Format", kind: "select", options: PAGE_NUMBER_FORMATS },
      {
        name: "position",
        id: "page-number-position",
        label: "Position",
        kind: "select",
        options: PAGE_NUMBER_POSITIONS,
      },
      { name: "fontSize", id: "page-number-font-size", label: "Font Size", kind: "number", ...PAGE_NUMBER_FONT_SIZE },
    ],
    buttons: [
      { id: "page-numbers-cancel", label: "Cancel" },
      { id: "page-numbers-apply", label: "Apply", primary: true },
    ],
  });
  const built = parts;
  built.buttons["page-numbers-cancel"].addEventListener("click", () => built.dialog.close());
  built.buttons["page-numbers-apply"].addEventListener("click", apply);
  return built;
}

/** Opens the dialog with the current settings chosen (needs an open document). */
export function openPageNumbersDialog() {
  if (!session.currentPdf) return;
  const built = dialogParts();
  const { format, position, fontSize } = session.pageNumberSettings;
  fillFields(built, { format, position, fontSize: String(fontSize) });
  if (!built.dialog.open) built.dialog.showModal();
}

/** Wires the toolbar button. */
export function initPageNumbersDialog() {
  document.getElementById("page-numbers-btn")?.addEventListener("click", openPageNumbersDialog);
}
