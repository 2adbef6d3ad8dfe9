/**
 * Field boxes (the `inputBoxes` map): the five field types with their picker texts and default
 * sizes, where a new box lands in the visible part of its page, the records of new boxes and of the
 * siblings "+" adds below a checkbox or radio box, and the rules the option and caption dialogs save
 * by. A record's box is in base units of the page's display frame; the view draws a 2-unit dashed
 * border outside it, and the written field covers the box with its border.
 */

/**
 * @typedef {"text" | "checkbox" | "dropdown" | "signature" | "radio"} FieldType
 * @typedef {object} FieldTypeInfo
 * @property {FieldType} type
 * @property {string} label the picker's caption
 * @property {string} tooltip the picker's tooltip
 * @property {number} width default box size, base units
 * @property {number} height
 */

/** @type {readonly FieldTypeInfo[]} the picker's types, in picker order */
export const FORM_FIELD_TYPES = Object.freeze([
  { type: "text", label: "Text", tooltip: "Text Input", width: 200, height: 30 },
  { type: "checkbox", label: "Check", tooltip: "Checkbox", width: 160, height: 28 },
  {
    type: "dropdown",
    label: "Dropdown",
    tooltip: "Dropdown - Double-click to edit options",
    width: 150,
    height: 30,
  },
  { type: "signature", label: "Sign", tooltip: "Signature Field", width: 200, height: 60 },
  { type: "radio", label: "Radio", tooltip: "Radio Button", width: 160, height: 28 },
]);

/** The border drawn on every side of a box, base units: the outer box is 4 units larger. */
export const FIELD_BORDER = 2;
/** Distance between a box and the sibling "+" adds below it, base units. */
export const SIBLING_GAP = 5;
/** A dropdown without its own options offers these. */
export const DEFAULT_DROPDOWN_OPTIONS = Object.freeze(["Option 1", "Option 2", "Option 3"]);
/** What a dropdown offers when its options were all removed in the dialog. */
export const EMPTY_OPTIONS_FALLBACK = "Option 1";

const DEFAULT_LABELS = { radio: "Option", checkbox: "Check item" };

/**
 * @param {unknown} type
 * @returns {FieldType} the type, with anything unknown taken as a text input
 */
export function normalizeFieldType(type) {
  return FORM_FIELD_TYPES.some((info) => info.type === type) ? /** @type {FieldType} */ (type) : "text";
}

/**
 * @param {unknown} type
 * @returns {FieldTypeInfo} the picker entry and default size of a type (text for unknown types)
 */
export function fieldTypeInfo(type) {
  const known = normalizeFieldType(type);
  return /** @type {FieldTypeInfo} */ (FORM_FIELD_TYPES.find((info) => info.type === known));
}

/**
 * @param {unknown} type
 * @returns {boolean} whether boxes of this type carry a caption and a group (checkbox, radio)
 */
export function isChoiceBox(type) {
  return type === "checkbox" || type === "radio";
}

/**
 * @param {unknown} type
 * @returns {string} the caption a new checkbox or radio box starts with ("" for other types)
 */
export function defaultFieldLabel(type) {
  return DEFAULT_LABELS[/** @type {string} */ (type)] ?? "";
}

/**
 * Where a new box lands: centred horizontally in the visible part of its page and centred on the
 * visible part's upper third.
 * @param {{left: number, top: number, width: number, height: number}} visible screen pixels
 *   relative to the page
 * @param {{width: number, height: number}} size the box, base units
 * @param {number} zoom
 * @returns {{x: number, y: number}} base units
 */
export function fieldPlacement(visible, size, zoom) {
  const left = visible.left + visible.width / 2 - (size.width * zoom) / 2;
  const top = visible.top + visible.height / 3 - (size.height * zoom) / 2;
  return { x: left / zoom, y: top / zoom };
}

/**
 * @typedef {object} FieldRecord
 * @property {string} id
 * @property {number} x
 * @property {number} y
 * @property {number} width
 * @property {number} height
 * @property {string} type
 * @property {number} rotation
 * @property {string} [group]
 * @property {string} [label]
 * @property {string[]} [options]
 * @property {string} [automationStepId]
 */

/**
 * A new box of a type at a place, of the type's default size; a checkbox or radio box starts its
 * own group with the default caption.
 * @param {{id: string, type: unknown, x: number, y: number, groupId: string}} given groupId: a
 *   fresh element id, used only by checkboxes and radio boxes
 * @returns {FieldRecord}
 */
export function createFormFieldRecord({ id, type, x, y, groupId }) {
  const info = fieldTypeInfo(type);
  /** @type {FieldRecord} */
  const record = { id, x, y, width: info.width, height: info.height, type: info.type, rotation: 0 };
  if (isChoiceBox(info.type)) {
    record.group = `group_${groupId}`;
    record.label = defaultFieldLabel(info.type);
  }
  return record;
}

/**
 * The box "+" adds: same type and size, just below its parent, in the parent's group, with the
 * type's default caption.
 * @param {FieldRecord} parent
 * @param {string} id
 * @returns {FieldRecord}
 */
export function siblingFieldRecord(parent, id) {
  /** @type {FieldRecord} */
  const record = {
    id,
    x: parent.x,
    y: parent.y + parent.height + SIBLING_GAP,
    width: parent.width,
    height: parent.height,
    type: parent.type,
    rotation: 0,
    label: defaultFieldLabel(parent.type),
  };
  if (parent.group !== undefined) record.group = parent.group;
  return record;
}

/**
 * @param {{options?: unknown}} record
 * @returns {string[]} the dropdown's choices, the three defaults when it has none
 */
export function dropdownOptions(record) {
  return Array.isArray(record.options) ? record.options.map(String) : [...DEFAULT_DROPDOWN_OPTIONS];
}

/**
 * What the options dialog stores: the lines trimmed, empty ones dropped, and "Option 1" alone when
 * nothing is left, so a dropdown never has an empty list.
 * @param {string[]} lines
 * @returns {string[]}
 */
export function savedDropdownOptions(lines) {
  const kept = lines.map((line) => String(line).trim()).filter((line) => line !== "");
  return kept.length > 0 ? kept : [EMPTY_OPTIONS_FALLBACK];
}

/**
 * What the caption dialog stores: the text trimmed; an empty caption is allowed.
 * @param {string} text
 * @returns {string}
 */
export function savedFieldLabel(text) {
  return String(text ?? "").trim();
}

/**
 * @param {unknown} type "radio" or "checkbox"
 * @returns {string} the caption dialog's title
 */
export function labelDialogTitle(type) {
  return `Edit ${type === "radio" ? "Radio" : "Checkbox"} Label`;
}

/**
 * @param {unknown} type "radio" or "checkbox"
 * @returns {string} the "+" button's tooltip
 */
export function addAnotherTooltip(type) {
  return `Add another ${type === "radio" ? "radio" : "checkbox"}`;
}

/**
 * @param {unknown} type
 * @returns {string} the box's own tooltip: how to edit it ("" for types with nothing to edit)
 */
export function fieldBoxTooltip(type) {
  if (type === "dropdown") return "Double-click to edit options";
  if (isChoiceBox(type)) return "Double-click to edit label";
  return "";
}
