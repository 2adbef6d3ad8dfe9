/**
 * The field picker: the toolbar's "Field" button turns the field mode on and shows the five field
 * types below it; choosing one places a box of that type, hides the picker and leaves the mode. A
 * click anywhere but on the picker and its button hides it, as does leaving the mode.
 */
import { FORM_FIELD_TYPES, normalizeFieldType } from "../model/form_fields.js";
import { resetModes } from "./modes.js";

export const FIELD_TOOL_ID = "input-box-mode";
const PICKER_ID = "form-field-picker";
/** Space between the button and the picker, pixels. */
const PICKER_GAP_PX = 4;

/** The small icon of each type; unknown types show the text icon. */
const TYPE_ICONS = Object.freeze({ text: "T", checkbox: "☑", dropdown: "▾", signature: "✍", radio: "◉" });

/**
 * @param {unknown} type
 * @returns {string} the type's icon (the text icon for unknown types)
 */
export function getFormFieldTypeIcon(type) {
  return TYPE_ICONS[normalizeFieldType(type)];
}

/** @returns {HTMLElement | null} */
function pickerElement() {
  return document.getElementById(PICKER_ID);
}

/**
 * @param {(type: string) => unknown} insert places a box of the chosen type
 * @returns {HTMLElement}
 */
function buildPicker(insert) {
  const picker = document.createElement("div");
  picker.id = PICKER_ID;
  picker.className = "form-field-picker";
  picker.setAttribute("role", "menu");
  picker.setAttribute("aria-label", "Field type");
  picker.hidden = true;
  for (const info of FORM_FIELD_TYPES) {
    const choice = document.createElement("button");
    choice.type = "button";
    choice.className = "form-field-choice";
    choice.dataset.fieldType = info.type;
    choice.title = info.tooltip;
    choice.setAttribute("role", "menuitem");
    const icon = document.createElement("span");
    icon.className = "form-field-choice-icon";
    icon.setAttribute("aria-hidden", "true");
    icon.textContent = getFormFieldTypeIcon(info.type);
    const label = document.createElement("span");
    label.textContent = info.label;
    choice.append(icon, label);
    choice.addEventListener("click", () => {
      hidePicker();
      insert(info.type);
      resetModes();
    });
    picker.append(choice);
  }
  (document.getElementById("element-tool-panels") ?? document.body).append(picker);
  return picker;
}

/** Shows the picker under the Field button. */
function showPicker() {
  const picker = pickerElement();
  const button = document.getElementById(FIELD_TOOL_ID);
  if (!picker || !button) return;
  const frame = button.getBoundingClientRect();
  picker.style.left = `${Math.max(0, frame.left)}px`;
  picker.style.top = `${frame.bottom + PICKER_GAP_PX}px`;
  picker.hidden = false;
}

/** Hides the picker (the field mode stays as it is). */
export function hidePicker() {
  const picker = pickerElement();
  if (picker) picker.hidden = true;
}

/**
 * Builds the picker and follows the field mode: the toolbar's tool handling activates the mode,
 * which shows the picker; leaving any mode hides it.
 * @param {(type: string) => unknown} insert
 */
export function initFormFieldPicker(insert) {
  const picker = buildPicker(insert);
  document.addEventListener("corvexpdf-tool-activated", (event) => {
    if (/** @type {CustomEvent} */ (event).detail?.tool === FIELD_TOOL_ID) showPicker();
  });
  document.addEventListener("corvexpdf-modes-reset", hidePicker);
  document.addEventListener("pointerdown", (event) => {
    const target = /** @type {Node} */ (event.target);
    if (picker.hidden || picker.contains(target)) return;
    if (document.getElementById(FIELD_TOOL_ID)?.contains(target)) return;
    hidePicker();
  });
}
