#pragma once

// Field values in and out as JSON: the inspection record, the values object, its JSON Schema, and
// importing a values object into the document's fields. Every function here keeps the
// AcroForm's /XFA entry.

#include <qpdf/QPDF.hh>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/forms/form_fields.h"

namespace corvex::forms {

inline constexpr std::string_view XFA_PRESERVED_WARNING =
    "XFA data was preserved. This editor surface exposes AcroForm fields only; use the CorvexPDF SDK for XFA dataset inspection or "
    "filling.";

// A field's value as JSON: text for text fields, a boolean for checkboxes, the selected value
// (or values) for radio groups and choice fields, null otherwise or when it cannot be read.
nlohmann::json readFieldValue(const FormField& field);
// The choices of a choice field (export values where /Opt pairs them), or of a radio group.
std::vector<std::string> fieldOptions(const FormField& field);

// {technology, hasXfa, fieldCount, acroFieldCount, xfaFieldCount, fields: [{name, kind, value,
// options?, required, readOnly, source}], warnings}. Technology: "hybrid", "xfa", "acroform",
// "none". Throws corvex::Error with the listing's error when the form cannot be enumerated.
nlohmann::json inspectFormData(QPDF& pdf);
// {name: value} for every field.
nlohmann::json formValues(QPDF& pdf);
// The JSON Schema (draft 2020-12) of the values object.
nlohmann::json formSchema(QPDF& pdf);

// Sets one field from a JSON value the way an import does: text fields take the value as text
// (empty for null), checkboxes are checked when the value is true-ish ("yes", "on", "true", 1,
// true; not false, "false", "off", "no", 0, "", null), radio groups and choice fields select the
// value (each element of an array as text). Throws corvex::Error with the reason when the value
// cannot be set; UnsupportedField for kinds that take no value (signature, button).
struct UnsupportedField : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void setFieldValue(FormField& field, const nlohmann::json& value);

struct ImportOutcome {
  std::vector<std::string> updated{};
  std::vector<std::pair<std::string, std::string>> skipped{};  // name, reason
  // The fields whose value changed (their appearances must be regenerated).
  std::set<QPDFObjGen> changed{};
};

// Applies a values object in key order: unknown names are skipped ("unknown_field"), kinds
// without a value ("unsupported_field_type"), failures with their message. Throws corvex::Error
// "Form values must be a JSON object keyed by field name." for anything but an object, and the
// listing's error when the form cannot be enumerated.
// nlohmann::json keeps object keys sorted, so this overload applies them alphabetically; callers
// that parse the user's file should parse into nlohmann::ordered_json and use the one below,
// which applies the keys in the file's order.
ImportOutcome importFormValues(QPDF& pdf, const nlohmann::json& values);
ImportOutcome importFormValues(QPDF& pdf, const nlohmann::ordered_json& values);

// {"updated": [...], "skipped": [{"name", "reason"}]}.
nlohmann::json importOutcomeJson(const ImportOutcome& outcome);

}  // namespace corvex::forms
