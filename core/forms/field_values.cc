/*
 * Reads and writes AcroForm field values as JSON. The public entry points each hold an XfaGuard
 * for the whole call, list the fields with listOrThrow, and then either read each field's value
 * and options into rows, a value map or a JSON Schema, or hand each named value to setFieldValue.
 * setFieldValue picks setText, setCheckbox, setRadio or setChoice by the field's kind. These write
 * /V on the field and /AS or /I where the kind needs them. choiceOptions and onStateOf are shared
 * by both directions, so a value that is read back matches what a later import accepts.
 */
#include "core/forms/field_values.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/util/error.h"

namespace corvex::forms {
namespace {

// The text of a string, name or stream value; nothing for other objects.
std::optional<std::string> textOf(QPDFObjectHandle value) {
  if (value.isString()) return value.getUTF8Value();
  // Drops the leading slash, so the name "/Yes" reads as "Yes".
  if (value.isName()) return value.getName().substr(1);
  if (value.isStream()) {
    // Stream data is decoded through the generalized filters before its bytes are returned as they
    // stand.
    auto data = value.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return std::nullopt;
}

// An /Opt entry: a string, or an [export value, display text] pair.
struct ChoiceOption {
  std::string exportValue{};
  std::string display{};
};

// /Opt is looked up through inheritedKey, so a parent's list applies to its kids. Entries that are
// neither a string or name nor an array of at least two items are dropped.
std::vector<ChoiceOption> choiceOptions(const FormField& field) {
  std::vector<ChoiceOption> options;
  QPDFObjectHandle opt = inheritedKey(field.object, "/Opt");
  if (!opt.isArray()) return options;
  for (QPDFObjectHandle item : opt.aitems()) {
    if (std::optional<std::string> text = textOf(item)) {
      options.push_back({*text, *text});
    } else if (item.isArray() && item.getArrayNItems() >= 2) {
      std::string exportValue = textOf(item.getArrayItem(0)).value_or("");
      // ["1", "One"] gives export "1" and display "One"; if the second item has no text, the
      // display falls back to the export value.
      options.push_back({exportValue, textOf(item.getArrayItem(1)).value_or(exportValue)});
    }
  }
  return options;
}

// The state name ("/Yes", "/0", …) a checkbox or radio widget shows when on.
std::optional<std::string> onStateOf(QPDFObjectHandle widget) {
  // The first /AP /N key other than /Off is taken as the on state; /AS is only consulted when no
  // such key exists.
  QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
  if (normal.isDictionary()) {
    for (const std::string& key : normal.getKeys()) {
      if (key != "/Off") return key;
    }
  }
  QPDFObjectHandle state = widget.getKey("/AS");
  if (state.isName() && state.getName() != "/Off") return state.getName();
  return std::nullopt;
}

// A radio button's value as users know it: its on-state name, or the /Opt text it indexes.
std::string radioValueOf(const std::string& onState, const std::vector<ChoiceOption>& options) {
  // A digit-only state is treated as an index into /Opt when options exist: "/1" with options a,
  // b, c gives "b". An index past the end, or no options, leaves the bare name, such as "1".
  std::string text = onState.substr(1);
  if (!options.empty() && !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); })) {
    size_t index = std::stoul(text);
    if (index < options.size()) return options[index].exportValue;
  }
  return text;
}

std::string valueAsText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Numbers, booleans and containers are serialized: 42 becomes "42", true becomes "true".
  return value.dump();
}

// Strings are compared lowercased and trimmed, so " Off ", "NO" and "0" are false and "yes" is
// true. Numbers are true when nonzero, and arrays or objects are true when non-empty.
bool isTrueish(const nlohmann::json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    // For an all-whitespace string, the previous erase has already emptied it; find_last_not_of
    // then gives npos, npos + 1 wraps to 0, and erase(0) is harmless.
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return !(text.empty() || text == "false" || text == "off" || text == "no" || text == "0");
  }
  return !value.empty();
}

std::vector<std::string> selectionOf(const nlohmann::json& value) {
  std::vector<std::string> selection;
  if (value.is_array()) {
    for (const nlohmann::json& item : value) selection.push_back(valueAsText(item));
  } else if (!value.is_null()) {
    selection.push_back(valueAsText(value));
  }
  // Empty strings are removed, so "", [""] and null all mean "nothing selected".
  selection.erase(std::remove(selection.begin(), selection.end(), std::string()), selection.end());
  return selection;
}

void setText(FormField& field, const nlohmann::json& value) {
  std::string text = valueAsText(value);
  QPDFObjectHandle maxLen = inheritedKey(field.object, "/MaxLen");
  if (maxLen.isInteger() && maxLen.getIntValue() > 0) {
    // Characters, not bytes: count the UTF-8 lead bytes.
    auto length = std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (length > maxLen.getIntValue()) {
      // Throwing before any write leaves the field unchanged when the text is too long.
      throw Error(field.name + " accepts at most " + std::to_string(maxLen.getIntValue()) + " characters.");
    }
  }
  field.object.replaceKey("/V", QPDFObjectHandle::newUnicodeString(text));
  field.object.removeKey("/RV");  // rich text would contradict the plain value
}

// Each widget's /AS gets its own on state or /Off, and the field's /V takes the first widget's on
// state. A widget with no on state is treated as "/Yes".
void setCheckbox(FormField& field, const nlohmann::json& value) {
  bool checked = isTrueish(value);
  std::string fieldState = "/Off";
  for (QPDFObjectHandle widget : field.widgets) {
    std::string onState = onStateOf(widget).value_or("/Yes");
    if (checked && fieldState == "/Off") fieldState = onState;
    widget.replaceKey("/AS", QPDFObjectHandle::newName(checked ? onState : "/Off"));
  }
  // Only reached with no widgets, because onStateOf never yields "/Off"; a checked field then
  // still gets "/Yes".
  if (checked && fieldState == "/Off") fieldState = "/Yes";
  field.object.replaceKey("/V", QPDFObjectHandle::newName(fieldState));
}

void setRadio(FormField& field, const nlohmann::json& value) {
  std::vector<std::string> selection = selectionOf(value);
  if (selection.size() > 1) throw Error(field.name + " takes only one value.");
  std::vector<ChoiceOption> options = choiceOptions(field);
  std::string chosen = "/Off";
  if (!selection.empty()) {
    for (QPDFObjectHandle widget : field.widgets) {
      std::optional<std::string> onState = onStateOf(widget);
      // The value may be given either as its /Opt text or as the raw state name, so both "b" and
      // "1" select the widget whose state is "/1".
      if (onState && (radioValueOf(*onState, options) == selection[0] || onState->substr(1) == selection[0])) {
        chosen = *onState;
        break;
      }
    }
    if (chosen == "/Off") throw Error(selection[0] + " is not an option of " + field.name + ".");
  }
  for (QPDFObjectHandle widget : field.widgets) {
    // Every widget sharing the chosen state is turned on and all others off. A widget without an
    // on state compares unequal here and is set to /Off.
    widget.replaceKey("/AS", QPDFObjectHandle::newName(onStateOf(widget) == chosen ? chosen : "/Off"));
  }
  field.object.replaceKey("/V", QPDFObjectHandle::newName(chosen));
}

void setChoice(FormField& field, const nlohmann::json& value) {
  std::vector<std::string> selection = selectionOf(value);
  std::vector<ChoiceOption> options = choiceOptions(field);
  // Only editable dropdowns may hold text that is not among the options.
  bool editable = field.kind == FieldKind::Dropdown && (field.flags & FLAG_EDIT);
  // Only a multi-select list box accepts more than one value.
  if (selection.size() > 1 && !(field.kind == FieldKind::OptionList && (field.flags & FLAG_MULTI_SELECT))) {
    throw Error(field.name + " takes only one value.");
  }
  std::vector<int> indices;
  for (std::string& chosen : selection) {
    auto match = std::find_if(options.begin(), options.end(),
                              [&](const ChoiceOption& option) { return option.exportValue == chosen || option.display == chosen; });
    if (match == options.end()) {
      if (!editable) throw Error(chosen + " is not an option of " + field.name + ".");
      continue;
    }
    // A match on display text is stored as the export value: with option ("1", "One"), "One" is
    // written as "1". Unmatched editable text stays in the selection but gets no index.
    chosen = match->exportValue;
    indices.push_back(static_cast<int>(match - options.begin()));
  }
  if (selection.empty()) {
    field.object.removeKey("/V");
  } else if (selection.size() == 1) {
    field.object.replaceKey("/V", QPDFObjectHandle::newUnicodeString(selection[0]));
  } else {
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const std::string& chosen : selection) array.appendItem(QPDFObjectHandle::newUnicodeString(chosen));
    field.object.replaceKey("/V", array);
  }
  // /I, the selected indices, must agree with /V or readers show the old selection.
  std::sort(indices.begin(), indices.end());
  // /I is written only for list boxes with matched options; dropdowns and empty selections have it
  // removed.
  if (field.kind == FieldKind::OptionList && !indices.empty()) {
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (int index : indices) array.appendItem(QPDFObjectHandle::newInteger(index));
    field.object.replaceKey("/I", array);
  } else {
    field.object.removeKey("/I");
  }
}

nlohmann::json fieldRow(const FormField& field) {
  nlohmann::json row = {{"name", field.name}, {"kind", kindName(field.kind)}};
  try {
    // A value that fails to read becomes null, so one bad field does not break the whole listing.
    row["value"] = readFieldValue(field);
  } catch (const std::exception&) {
    row["value"] = nullptr;
  }
  if (field.kind == FieldKind::RadioGroup || field.kind == FieldKind::Dropdown || field.kind == FieldKind::OptionList) {
    row["options"] = fieldOptions(field);
  }
  row["required"] = (field.flags & FLAG_REQUIRED) != 0;
  row["readOnly"] = (field.flags & FLAG_READ_ONLY) != 0;
  row["source"] = "acroform";
  return row;
}

FieldListing listOrThrow(QPDF& pdf) {
  FieldListing listing = listFormFields(pdf);
  if (listing.error) throw Error(*listing.error);
  return listing;
}

// Templated so that both json and ordered_json input work. With ordered_json, updated and skipped
// follow the input's key order.
template <typename Json>
ImportOutcome importValues(QPDF& pdf, const Json& values) {
  if (!values.is_object()) throw Error("Form values must be a JSON object keyed by field name.");
  XfaGuard guard(pdf);
  FieldListing listing = listOrThrow(pdf);
  ImportOutcome outcome;
  for (auto item = values.begin(); item != values.end(); ++item) {
    const std::string& name = item.key();
    FormField* field = findField(listing, name);
    if (!field) {
      outcome.skipped.emplace_back(name, "unknown_field");
      continue;
    }
    try {
      // Round-tripping through dump and parse converts either JSON type into the nlohmann::json
      // that setFieldValue takes.
      setFieldValue(*field, nlohmann::json::parse(item.value().dump()));
      outcome.updated.push_back(name);
      // Records the field object that was written, so callers know which fields changed.
      outcome.changed.insert(field->object.getObjGen());
    } catch (const UnsupportedField&) {
      outcome.skipped.emplace_back(name, "unsupported_field_type");
    } catch (const std::exception& error) {
      // A failure on one field is reported with its message and the loop continues. Fields already
      // updated keep their new values.
      outcome.skipped.emplace_back(name, error.what());
    }
  }
  return outcome;
}

}  // namespace

// /V is inherited from ancestors. A missing value reads as "" for text, false for a checkbox, and
// null for radio and choice fields.
nlohmann::json readFieldValue(const FormField& field) {
  QPDFObjectHandle value = inheritedKey(field.object, "/V");
  switch (field.kind) {
    case FieldKind::Text:
      return textOf(value).value_or("");
    case FieldKind::Checkbox: {
      // When /V is not a name, the first widget's /AS decides whether the box is checked.
      if (!value.isName() && !field.widgets.empty()) value = QPDFObjectHandle(field.widgets.front()).getKey("/AS");
      return value.isName() && value.getName() != "/Off";
    }
    case FieldKind::RadioGroup:
      if (!value.isName() || value.getName() == "/Off") return nullptr;
      // Maps the state name through /Opt, the same way setRadio matches it, so the value read back
      // can be imported again.
      return radioValueOf(value.getName(), choiceOptions(field));
    case FieldKind::Dropdown:
    case FieldKind::OptionList: {
      if (value.isArray()) {
        nlohmann::json selected = nlohmann::json::array();
        for (QPDFObjectHandle item : value.aitems()) {
          if (std::optional<std::string> text = textOf(item)) selected.push_back(*text);
        }
        return selected;
      }
      std::optional<std::string> text = textOf(value);
      return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    }
    case FieldKind::Signature:
    case FieldKind::Button:
      break;
  }
  return nullptr;
}

// Choice fields list their export values in /Opt order. Radio groups list each widget's value
// once, in widget order. Other kinds get an empty list.
std::vector<std::string> fieldOptions(const FormField& field) {
  std::vector<std::string> result;
  std::vector<ChoiceOption> options = choiceOptions(field);
  if (field.kind == FieldKind::Dropdown || field.kind == FieldKind::OptionList) {
    for (const ChoiceOption& option : options) result.push_back(option.exportValue);
  } else if (field.kind == FieldKind::RadioGroup) {
    for (const QPDFObjectHandle& widget : field.widgets) {
      std::optional<std::string> onState = onStateOf(widget);
      if (!onState) continue;
      std::string value = radioValueOf(*onState, options);
      if (std::find(result.begin(), result.end(), value) == result.end()) result.push_back(value);
    }
  }
  return result;
}

nlohmann::json inspectFormData(QPDF& pdf) {
  XfaGuard guard(pdf);
  FieldListing listing = listOrThrow(pdf);
  nlohmann::json rows = nlohmann::json::array();
  for (const FormField& field : listing.fields) rows.push_back(fieldRow(field));
  bool hasFields = !listing.fields.empty();
  // XFA plus AcroForm fields is "hybrid", XFA alone is "xfa", fields alone are "acroform", and
  // neither is "none".
  std::string technology = listing.hasXfa ? (hasFields ? "hybrid" : "xfa") : (hasFields ? "acroform" : "none");
  nlohmann::json warnings = nlohmann::json::array();
  if (listing.hasXfa) warnings.push_back(XFA_PRESERVED_WARNING);
  return {{"technology", technology},
          {"hasXfa", listing.hasXfa},
          {"fieldCount", listing.fields.size()},
          {"acroFieldCount", listing.fields.size()},
          {"xfaFieldCount", 0},
          {"fields", rows},
          {"warnings", warnings}};
}

nlohmann::json formValues(QPDF& pdf) {
  XfaGuard guard(pdf);
  FieldListing listing = listOrThrow(pdf);
  nlohmann::json values = nlohmann::json::object();
  for (const FormField& field : listing.fields) {
    try {
      values[field.name] = readFieldValue(field);
    } catch (const std::exception&) {
      values[field.name] = nullptr;
    }
  }
  return values;
}

nlohmann::json formSchema(QPDF& pdf) {
  XfaGuard guard(pdf);
  FieldListing listing = listOrThrow(pdf);
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const FormField& field : listing.fields) {
    nlohmann::json property = {{"description", "acroform " + std::string(kindName(field.kind)) + " field"}};
    std::vector<std::string> options = fieldOptions(field);
    // Checkboxes are boolean; fields with options accept one option, an array of options, or null;
    // all others take a string or null.
    if (field.kind == FieldKind::Checkbox) {
      property["type"] = "boolean";
    } else if (!options.empty()) {
      property["oneOf"] = nlohmann::json::array({{{"type", "string"}, {"enum", options}},
                                                 {{"type", "array"}, {"items", {{"type", "string"}, {"enum", options}}}},
                                                 {{"type", "null"}}});
    } else {
      property["type"] = {"string", "null"};
    }
    properties[field.name] = property;
    // The find check keeps each name in "required" only once.
    if ((field.flags & FLAG_REQUIRED) && std::find(required.begin(), required.end(), field.name) == required.end()) {
      required.push_back(field.name);
    }
  }
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "CorvexPDF Form Values"},
          {"type", "object"},
          {"additionalProperties", false},
          {"required", required},
          {"properties", properties}};
}

void setFieldValue(FormField& field, const nlohmann::json& value) {
  switch (field.kind) {
    case FieldKind::Text:
      return setText(field, value);
    case FieldKind::Checkbox:
      return setCheckbox(field, value);
    case FieldKind::RadioGroup:
      return setRadio(field, value);
    case FieldKind::Dropdown:
    case FieldKind::OptionList:
      return setChoice(field, value);
    case FieldKind::Signature:
    case FieldKind::Button:
      break;
  }
  // Signature and push-button fields end up here; importValues reports this as
  // "unsupported_field_type".
  throw UnsupportedField("unsupported_field_type");
}

ImportOutcome importFormValues(QPDF& pdf, const nlohmann::json& values) { return importValues(pdf, values); }

ImportOutcome importFormValues(QPDF& pdf, const nlohmann::ordered_json& values) { return importValues(pdf, values); }

nlohmann::json importOutcomeJson(const ImportOutcome& outcome) {
  nlohmann::json skipped = nlohmann::json::array();
  for (const auto& [name, reason] : outcome.skipped) skipped.push_back({{"name", name}, {"reason", reason}});
  // Only names and reasons are serialized; the set of changed objects is left out of the JSON.
  return {{"updated", outcome.updated}, {"skipped", skipped}};
}

}  // namespace corvex::forms
