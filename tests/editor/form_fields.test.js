import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { buildExportRequest } from "../../editor/export/generate_pdf.js";
import {
  VALUES_NOT_OBJECT_MESSAGE,
  importEditorFormValues,
  importedStatus,
  inspectedStatus,
} from "../../editor/forms/form_data.js";
import { createDocumentState } from "../../editor/model/document_state.js";
import {
  addAnotherTooltip,
  createFormFieldRecord,
  dropdownOptions,
  fieldBoxTooltip,
  fieldPlacement,
  fieldTypeInfo,
  labelDialogTitle,
  savedDropdownOptions,
  savedFieldLabel,
  siblingFieldRecord,
} from "../../editor/model/form_fields.js";
import { session } from "../../editor/model/session.js";

describe("field types", () => {
  it("give each type its picker texts and default size, and take unknown types as text inputs", () => {
    const cases = [
      ["text", "Text", "Text Input", 200, 30],
      ["checkbox", "Check", "Checkbox", 160, 28],
      ["dropdown", "Dropdown", "Dropdown - Double-click to edit options", 150, 30],
      ["signature", "Sign", "Signature Field", 200, 60],
      ["radio", "Radio", "Radio Button", 160, 28],
      ["combobox", "Text", "Text Input", 200, 30],
      [undefined, "Text", "Text Input", 200, 30],
    ];
    for (const [type, label, tooltip, width, height] of cases) {
      const info = fieldTypeInfo(type);
      assert.deepEqual([info.label, info.tooltip, info.width, info.height], [label, tooltip, width, height], type);
    }
  });

  it("tell the user how to edit a box, and name the dialogs and the + button by type", () => {
    const cases = [
      ["dropdown", "Double-click to edit options", null, null],
      ["checkbox", "Double-click to edit label", "Edit Checkbox Label", "Add another checkbox"],
      ["radio", "Double-click to edit label", "Edit Radio Label", "Add another radio"],
      ["text", "", null, null],
      ["signature", "", null, null],
    ];
    for (const [type, tooltip, title, plus] of cases) {
      assert.equal(fieldBoxTooltip(type), tooltip, type);
      if (title) assert.equal(labelDialogTitle(type), title, type);
      if (plus) assert.equal(addAnotherTooltip(type), plus, type);
    }
  });
});

describe("placing a field box", () => {
  it("centres the box horizontally and on the upper third of the visible part, stored unzoomed", () => {
    const cases = [
      {
        name: "whole page at zoom 1",
        visible: { left: 0, top: 0, width: 816, height: 1056 },
        size: { width: 200, height: 30 },
        zoom: 1,
        place: { x: 308, y: 337 },
      },
      {
        name: "lower part of a page at zoom 2",
        visible: { left: 0, top: 600, width: 1000, height: 900 },
        size: { width: 160, height: 28 },
        zoom: 2,
        place: { x: 170, y: 436 },
      },
      {
        name: "right part of a wide page at zoom 0.5",
        visible: { left: 300, top: 0, width: 200, height: 300 },
        size: { width: 200, height: 60 },
        zoom: 0.5,
        place: { x: 700, y: 170 },
      },
    ];
    for (const { name, visible, size, zoom, place } of cases) {
      assert.deepEqual(fieldPlacement(visible, size, zoom), place, name);
    }
  });

  it("starts checkbox and radio boxes in a group of their own with the default caption", () => {
    const cases = [
      ["checkbox", { group: "group_element_8", label: "Check item" }],
      ["radio", { group: "group_element_8", label: "Option" }],
      ["text", {}],
      ["dropdown", {}],
      ["signature", {}],
      ["unknown", {}],
    ];
    for (const [type, extra] of cases) {
      const record = createFormFieldRecord({ id: "element_7", type, x: 10, y: 20, groupId: "element_8" });
      const info = fieldTypeInfo(type);
      assert.deepEqual(
        record,
        {
          id: "element_7",
          x: 10,
          y: 20,
          width: info.width,
          height: info.height,
          type: info.type,
          rotation: 0,
          ...extra,
        },
        type,
      );
    }
  });

  it("adds siblings 5 units below their parent, all in the first box's group, captions reset", () => {
    const first = createFormFieldRecord({ id: "element_1", type: "radio", x: 40, y: 100, groupId: "element_2" });
    first.label = "Yes";
    first.width = 120;
    const second = siblingFieldRecord(first, "element_3");
    const third = siblingFieldRecord(second, "element_4");
    assert.deepEqual(
      [first, second, third].map(({ id, x, y, width, height, group, label }) => [
        id,
        x,
        y,
        width,
        height,
        group,
        label,
      ]),
      [
        ["element_1", 40, 100, 120, 28, "group_element_2", "Yes"],
        ["element_3", 40, 133, 120, 28, "group_element_2", "Option"],
        ["element_4", 40, 166, 120, 28, "group_element_2", "Option"],
      ],
    );
    const checkbox = siblingFieldRecord({ id: "c", x: 0, y: 0, width: 160, height: 40, type: "checkbox" }, "d");
    assert.deepEqual([checkbox.y, checkbox.label, "group" in checkbox], [45, "Check item", false]);
  });
});

describe("the option and caption editors", () => {
  it("show a dropdown's options, or the three defaults when it has none", () => {
    assert.deepEqual(dropdownOptions({}), ["Option 1", "Option 2", "Option 3"]);
    assert.deepEqual(dropdownOptions({ options: ["Red", "Blue"] }), ["Red", "Blue"]);
    assert.deepEqual(dropdownOptions({ options: [] }), []);
  });

  it("save trimmed options without empty lines, and never an empty list", () => {
    const cases = [
      [
        ["  Red ", "", "Blue", "   "],
        ["Red", "Blue"],
      ],
      [["", "  "], ["Option 1"]],
      [[], ["Option 1"]],
      [["Option 2"], ["Option 2"]],
    ];
    for (const [lines, saved] of cases) assert.deepEqual(savedDropdownOptions(lines), saved, JSON.stringify(lines));
  });

  it("save captions trimmed, an empty caption included", () => {
    const cases = [
      ["  I agree  ", "I agree"],
      ["   ", ""],
      ["", ""],
    ];
    for (const [typed, saved] of cases) assert.equal(savedFieldLabel(typed), saved, JSON.stringify(typed));
  });
});

describe("form values", () => {
  it("refuse to import anything but an object keyed by field name, before asking the core", async () => {
    const asked = [];
    const callCore = async (op) => asked.push(op);
    for (const values of [null, [], ["a"], "a", 3, true, undefined]) {
      await assert.rejects(importEditorFormValues(values, callCore), { message: VALUES_NOT_OBJECT_MESSAGE });
    }
    assert.deepEqual(asked, []);
    assert.equal(session.hasUnsavedChanges, false);
  });

  it("count fields in the status lines, singular for one", () => {
    const cases = [
      [0, "Found 0 form fields.", "Updated 0 fields. Save the PDF to persist them."],
      [1, "Found 1 form field.", "Updated 1 field. Save the PDF to persist them."],
      [12, "Found 12 form fields.", "Updated 12 fields. Save the PDF to persist them."],
    ];
    for (const [count, inspected, imported] of cases) {
      assert.equal(inspectedStatus(count), inspected);
      assert.equal(importedStatus(count), imported);
    }
  });

  it("travel to the export as the imported records, field boxes with the other elements", () => {
    const state = createDocumentState();
    state.formFields = { name: { actualFieldName: "name", value: "Ada", type: "text" } };
    const box = createFormFieldRecord({ id: "element_1", type: "dropdown", x: 5, y: 6, groupId: "" });
    box.options = ["A", "B"];
    state.maps.inputBoxes[1] = [box];
    const request = buildExportRequest(state, [
      { originalPage: 1, isBlank: false, baseWidth: 816, baseHeight: 1056, rotation: 0 },
    ]);
    assert.deepEqual(request.formFields, state.formFields);
    assert.notEqual(request.formFields, state.formFields, "a copy, not the state's map");
    assert.deepEqual(request.elements.inputBoxes[1], [box]);
  });
});
