/**
 * The "Add Watermark" dialog: one watermark for the whole document, shown on the pages by the
 * preview and drawn by the export. "Apply" with text turns it on; "Remove" turns it off.
 */
import { session } from "../model/session.js";
import {
  WATERMARK_FONT_SIZE,
  WATERMARK_OPACITY_PERCENT,
  watermarkFields,
  watermarkFromFields,
} from "./decoration_settings.js";
import { buildDecorationDialog, fieldValues, fillFields } from "./dialog_parts.js";
import { initWatermarkPreview, renderWatermarkPreview } from "./watermark_preview.js";

const BUTTON_ID = "watermark-btn";

/** @type {import("./dialog_parts.js").DecorationDialog | null} */
let parts = null;

/** Shows whether the watermark is on in its toolbar button. */
function markButton() {
  document.getElementById(BUTTON_ID)?.classList.toggle("active", session.watermarkSettings.enabled);
}

function apply() {
  if (!parts) return;
  const settings = watermarkFromFields(/** @type {any} */ (fieldValues(parts)));
  if (settings) {
    session.watermarkSettings = settings;
    markButton();
    session.hasUnsavedChanges = true;
    renderWatermarkPreview();
  }
  parts.dialog.close();
}

function remove() {
  if (!parts) return;
  session.watermarkSettings = { ...session.watermarkSettings, enabled: false, text: "" };
  parts.fields.text.value = "";
  markButton();
  session.hasUnsavedChanges = true;
  renderWatermarkPreview();
  parts.dialog.close();
}

/** @returns {NonNullable<typeof parts>} */
function dialogParts() {
  if (parts) return parts;
  parts = buildDecorationDialog({
    id: "watermark-dialog",
    title: "Add Watermark",
    fields: [
      {
        name: "text",
        id: "watermark-text",
        label: "Watermark Text",
        kind: "text",
        placeholder: "e.g., DRAFT, CONFIDENTIAL",
      },
      { name: "fontSize", id: "watermark-font-size", label: "Font Size", kind: "number", ...WATERMARK_FONT_SIZE },
      { name: "color", id: "watermark-color", label: "Color", kind: "color" },
      {
        name: "opacity",
        id: "watermark-opacity",
        label: "Opacity (%)",
        kind: "number",
        ...WATERMARK_OPACITY_PERCENT,
      },
    ],
    buttons: [
      { id: "watermark-remove", label: "Remove" },
      { id: "watermark-apply", label: "Apply", primary: true },
    ],
  });
  parts.buttons["watermark-apply"].addEventListener("click", apply);
  parts.buttons["watermark-remove"].addEventListener("click", remove);
  parts.fields.text.addEventListener("keydown", (event) => {
    if (/** @type {KeyboardEvent} */ (event).key === "Enter") apply();
  });
  return parts;
}

/** Opens the dialog filled from the current settings (needs an open document). */
export function openWatermarkDialog() {
  if (!session.currentPdf) return;
  const { dialog } = dialogParts();
  fillFields(dialogParts(), watermarkFields(session.watermarkSettings));
  if (!dialog.open) dialog.showModal();
  dialogParts().fields.text.focus();
}

/** Wires the toolbar button, the preview and the reset when the document closes. */
export function initWatermarkDialog() {
  document.getElementById(BUTTON_ID)?.addEventListener("click", openWatermarkDialog);
  initWatermarkPreview({ onOpenDialog: openWatermarkDialog });
  document.addEventListener("corvexpdf-document-closed", () => {
    parts?.dialog.close();
    markButton();
  });
}
