/**
 * Field boxes (the `inputBoxes` map): a dashed box with its type icon, moved, resized, turned and
 * deleted like every element. A dropdown opens its options editor on a double click or its "✎ Edit"
 * hint; a checkbox or radio box shows its caption, a "✎" button for the caption editor and a "+"
 * button that adds a sibling below it in the same group. The export writes each box as a real form
 * field; here it is only a record and its view.
 */
import {
  addAnotherTooltip,
  createFormFieldRecord,
  dropdownOptions,
  fieldBoxTooltip,
  fieldPlacement,
  fieldTypeInfo,
  isChoiceBox,
  normalizeFieldType,
  siblingFieldRecord,
} from "../../model/form_fields.js";
import { generateId } from "../../model/ids.js";
import { session } from "../../model/session.js";
import { getFormFieldTypeIcon, initFormFieldPicker } from "../form_field_picker.js";
import { saveUndoState } from "../history.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { createElementView, placeView, recordOf, registerElementKind } from "./element_views.js";
import { openDropdownOptionsEditor, openLabelEditor } from "./form_field_dialogs.js";
import { selectElement } from "./selection.js";

const MAP = "inputBoxes";
const HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se", "w", "e", "n", "s"]);
/** No side of a box below this many screen pixels. */
export const FORM_FIELD_RESIZE_RULE = Object.freeze({ keepAspectAtCorners: false, minWidth: 20, minHeight: 14 });
/** The box's text size at zoom 1, pixels. */
const FONT_PX = 12;
/** What the box shows beside its icon, for types without a caption of their own. */
const PLACEHOLDERS = { text: "Text field", signature: "Sign here" };

/**
 * @param {string} className
 * @param {string} text
 * @param {string} title
 * @returns {HTMLButtonElement}
 */
function actionButton(className, text, title) {
  const action = document.createElement("button");
  action.type = "button";
  action.className = `form-field-action ${className}`;
  action.textContent = text;
  action.title = title;
  return action;
}

/**
 * @param {string} className
 * @param {string} text
 * @returns {HTMLSpanElement}
 */
function span(className, text) {
  const node = document.createElement("span");
  node.className = className;
  node.textContent = text;
  return node;
}

/**
 * The content of a box: icon, then the caption and buttons its type has.
 * @param {HTMLElement} view
 * @param {import("../../model/form_fields.js").FieldRecord} record
 * @returns {HTMLElement}
 */
function boxContent(view, record) {
  const type = normalizeFieldType(record.type);
  const content = document.createElement("div");
  content.className = "form-field-content";
  const icon = span("form-field-icon", getFormFieldTypeIcon(type));
  icon.setAttribute("aria-hidden", "true");
  content.append(icon);
  if (isChoiceBox(type)) {
    const edit = actionButton("form-field-edit-label", "✎", "Edit label");
    edit.addEventListener("click", () => editField(view));
    const add = actionButton("form-field-add", "+", addAnotherTooltip(type));
    add.addEventListener("click", () => addAnotherOption(view));
    content.append(span("form-field-label", String(record.label ?? "")), edit, add);
  } else if (type === "dropdown") {
    const edit = actionButton("form-field-edit-options", "✎ Edit", "Double-click to edit options");
    edit.addEventListener("click", () => editField(view));
    content.append(span("form-field-label", dropdownOptions(record)[0] ?? ""), edit);
  } else {
    content.append(span("form-field-label form-field-placeholder", PLACEHOLDERS[type]));
  }
  return content;
}

/**
 * Lays a box out from its record: its box at the zoom (the border drawn outside it), its text
 * scaled with the zoom.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {number} zoom
 */
function layoutFormField(view, record, zoom) {
  placeView(view, MAP, record, zoom);
  view.style.fontSize = `${FONT_PX * zoom}px`;
}

/**
 * Builds the view of a field box on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderFormField(record, pageView) {
  const type = normalizeFieldType(record.type);
  const view = createElementView(record, {
    map: MAP,
    className: `form-field-box form-field-${type}`,
    handles: [...HANDLES],
    rotatable: true,
  });
  view.dataset.fieldType = type;
  const tooltip = fieldBoxTooltip(type);
  if (tooltip) view.title = tooltip;
  view.prepend(boxContent(view, record));
  if (type === "dropdown" || isChoiceBox(type)) {
    view.addEventListener("dblclick", (event) => {
      const target = /** @type {HTMLElement} */ (event.target);
      if (target.closest?.(".resize-handle, .rotate-handle, .element-delete, .form-field-action")) return;
      event.preventDefault();
      editField(view);
    });
  }
  pageView.append(view);
  layoutFormField(view, record, session.currentZoom);
  return view;
}

/**
 * Opens the editor of a box's type (options of a dropdown, caption of a checkbox or radio box);
 * the box shows the result once saved.
 * @param {HTMLElement} view
 */
function editField(view) {
  const record = recordOf(view);
  if (!record) return;
  const shown = () => refreshContent(view, record);
  if (normalizeFieldType(record.type) === "dropdown") openDropdownOptionsEditor(record, shown);
  else if (isChoiceBox(record.type)) openLabelEditor(record, shown);
}

/**
 * @param {HTMLElement} view
 * @param {any} record
 */
function refreshContent(view, record) {
  view.querySelector(":scope > .form-field-content")?.replaceWith(boxContent(view, record));
}

/**
 * Adds a record to a page after an undo snapshot, shows it, selects it and marks the session changed.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
function addField(record, pageView) {
  saveUndoState();
  (session.maps[MAP][Number(pageView.dataset.originalPage)] ??= []).push(record);
  const view = renderFormField(record, pageView);
  selectElement(view);
  session.hasUnsavedChanges = true;
  return view;
}

/**
 * Places a box of a type in the visible part of the page that fills most of the viewport; nothing
 * happens when no page shows.
 * @param {string} type an unknown type places a text input
 * @returns {any | null} the new record
 */
export function insertFormField(type) {
  const visible = getMostVisibleEditorPage();
  if (!visible) return null;
  const { pageView, visibleRect } = visible;
  const page = pageView.getBoundingClientRect();
  const rect = { ...visibleRect, left: visibleRect.left - page.left, top: visibleRect.top - page.top };
  const info = fieldTypeInfo(type);
  const id = generateId();
  const place = fieldPlacement(rect, info, session.currentZoom);
  const groupId = isChoiceBox(info.type) ? generateId() : "";
  const record = createFormFieldRecord({ id, type: info.type, ...place, groupId });
  addField(record, pageView);
  return record;
}

/**
 * "+" on a checkbox or radio box: a sibling of the same type and size just below it, in its group.
 * @param {HTMLElement} view the parent's view
 * @returns {any | null} the new record
 */
export function addAnotherOption(view) {
  const parent = recordOf(view);
  const pageView = /** @type {HTMLElement | null} */ (view.closest(".page-view"));
  if (!parent || !pageView || !isChoiceBox(parent.type)) return null;
  const record = siblingFieldRecord(parent, generateId());
  addField(record, pageView);
  return record;
}

registerElementKind({
  map: MAP,
  label: "form field",
  render: renderFormField,
  layout: layoutFormField,
  resizeRule: FORM_FIELD_RESIZE_RULE,
  // The caption and edit buttons are clicked, not dragged.
  takesPress: (_view, _record, event) =>
    Boolean(/** @type {HTMLElement} */ (event.target).closest?.(".form-field-action")),
});

/** Wires the toolbar's field picker to the placing of boxes. */
export function initFormFields() {
  initFormFieldPicker(insertFormField);
}
