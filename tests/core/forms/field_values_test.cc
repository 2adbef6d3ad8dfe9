/*
 * Tests reading, describing and importing AcroForm values. inspectFormData reports the form
 * technology and one row per field, formValues gives a name-to-value object, and formSchema gives
 * a JSON schema of those values. importFormValues sets values from a JSON object and reports what
 * it updated or skipped. Most tests use the fixture with one field of every kind and, after an
 * import, save and reopen the document to show the values reach the file. The hybrid cases confirm
 * inspection and import leave the /XFA entry in place.
 */
#include "core/forms/field_values.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::forms {
namespace {

using nlohmann::json;
using testing::buildFormPdf;
using testing::fieldsOfEveryKind;
using testing::FormFixture;

pdf::PdfDocument open(const FormFixture& fixture) { return testing::openFormPdf(fixture); }

// Saves and reloads, so the checks that follow see only what reached the written file.
pdf::PdfDocument reopen(pdf::PdfDocument& document) { return testing::saveAndReopen(document); }

// The named field's dictionary in a fresh listing.
QPDFObjectHandle fieldObject(QPDF& pdf, const std::string& name) {
  FieldListing listing = listFormFields(pdf);
  FormField* field = findField(listing, name);
  // An unknown name gives a null handle rather than throwing.
  return field ? field->object : QPDFObjectHandle::newNull();
}

std::vector<std::string> widgetStates(QPDF& pdf, const std::string& name) {
  FieldListing listing = listFormFields(pdf);
  std::vector<std::string> states;
  // The name must exist, because findField's result is dereferenced unchecked. States come in
  // widget order, one per widget.
  for (QPDFObjectHandle widget : findField(listing, name)->widgets) states.push_back(widget.getKey("/AS").getName());
  return states;
}

TEST(FieldValues, InspectionNamesTheFormTechnologyAndWarnsAboutXfa) {
  struct Case {
    const char* label;
    std::vector<uint8_t> pdf;
    const char* technology;
    size_t fieldCount;
  };
  const std::vector<testing::FixtureField> one = {{.name = "a", .rect = {72, 600, 200, 620}}};
  // The four cases cover every technology value: none, acroform, xfa and hybrid.
  const Case cases[] = {
      {"no form", testing::buildPdf({.pages = {{.text = "plain"}}}), "none", 0},
      {"AcroForm only", buildFormPdf({.fields = one}), "acroform", 1},
      {"XFA only", buildFormPdf({.xfa = true}), "xfa", 0},
      {"XFA with AcroForm fields", buildFormPdf({.fields = one, .xfa = true}), "hybrid", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto document = pdf::loadPdfDocument(c.pdf);
    json record = inspectFormData(*document.qpdf);
    EXPECT_EQ(record["technology"], c.technology);
    EXPECT_EQ(record["fieldCount"], c.fieldCount);
    EXPECT_EQ(record["acroFieldCount"], c.fieldCount);
    // XFA fields are never counted, so fieldCount equals the AcroForm count in every case here.
    EXPECT_EQ(record["xfaFieldCount"], 0);
    bool xfa = std::string(c.technology) == "xfa" || std::string(c.technology) == "hybrid";
    EXPECT_EQ(record["hasXfa"], xfa);
    // Only forms with XFA carry a warning, and it is XFA_PRESERVED_WARNING alone.
    EXPECT_EQ(record["warnings"], xfa ? json::array({XFA_PRESERVED_WARNING}) : json::array());
    if (xfa) {
      EXPECT_TRUE(hasXfa(*reopen(document).qpdf)) << "inspecting keeps /XFA in the saved document";
    }
  }
}

TEST(FieldValues, InspectionRowsAndValuesReadEachKind) {
  auto document = open({.fields = fieldsOfEveryKind()});
  json record = inspectFormData(*document.qpdf);
  json values = formValues(*document.qpdf);
  // The checkbox reads as a boolean, multiline text keeps its line feed, and sign and send have no
  // readable value and give null.
  const json expected = {
      {"name", "Ada Lovelace"},
      {"address.city", "London"},
      {"address.zip", "12345"},
      {"notes", "line one\nline two"},
      {"pin", "secret"},
      {"agree", true},
      {"size", "M"},
      {"color", "Green"},
      {"fruit", "Pear"},
      {"sign", nullptr},
      {"send", nullptr},
  };
  EXPECT_EQ(values, expected);
  ASSERT_EQ(record["fields"].size(), 11u);
  for (const json& row : record["fields"]) {
    SCOPED_TRACE(row.dump());
    // Each row's value must agree with formValues for the same name.
    EXPECT_EQ(row["value"], expected[row["name"].get<std::string>()]);
    EXPECT_EQ(row["source"], "acroform");
    // Only name is required and only fruit is read-only.
    EXPECT_EQ(row["required"], row["name"] == "name");
    EXPECT_EQ(row["readOnly"], row["name"] == "fruit");
  }
  // Index 6 is the radio group size with its three options, and index 7 is the dropdown color.
  EXPECT_EQ(record["fields"][6]["kind"], "radiogroup");
  EXPECT_EQ(record["fields"][6]["options"], json({"S", "M", "L"}));
  EXPECT_EQ(record["fields"][7]["options"], json({"Red", "Green", "Blue"}));
  EXPECT_FALSE(record["fields"][0].contains("options")) << "text fields have no options";
}

TEST(FieldValues, SchemaDescribesEachFieldsValues) {
  auto document = open({.fields = fieldsOfEveryKind()});
  json schema = formSchema(*document.qpdf);
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["title"], "CorvexPDF Form Values");
  EXPECT_EQ(schema["type"], "object");
  // additionalProperties false and a required list holding only name mean a values file may omit
  // fields but may not name unknown ones.
  EXPECT_EQ(schema["additionalProperties"], false);
  EXPECT_EQ(schema["required"], json({"name"}));
  EXPECT_EQ(schema["properties"].size(), 11u);
  EXPECT_EQ(schema["properties"]["agree"], json({{"description", "acroform checkbox field"}, {"type", "boolean"}}));
  // A text field also accepts null, which import turns into empty text.
  EXPECT_EQ(schema["properties"]["name"], json({{"description", "acroform text field"}, {"type", {"string", "null"}}}));
  const json colors = {"Red", "Green", "Blue"};
  // A dropdown takes one option, an array of options or null, and each option must be one of the
  // field's option texts.
  EXPECT_EQ(schema["properties"]["color"], json({{"description", "acroform dropdown field"},
                                                 {"oneOf",
                                                  {{{"type", "string"}, {"enum", colors}},
                                                   {{"type", "array"}, {"items", {{"type", "string"}, {"enum", colors}}}},
                                                   {{"type", "null"}}}}}));
}

TEST(FieldValues, ImportUpdatesKnownFieldsSkipsOthersAndTheSavedFileHoldsTheValues) {
  auto document = open({.fields = {{.name = "a", .rect = {72, 600, 200, 620}, .value = "old"}}});
  // The normal appearance's object id is kept so the test can tell whether import replaced it.
  QPDFObjectHandle appearance = fieldObject(*document.qpdf, "a").getKey("/AP").getKey("/N");
  ImportOutcome outcome = importFormValues(*document.qpdf, json{{"a", "x"}, {"zzz", "ignored"}});
  // Unknown names are skipped with the reason unknown_field rather than failing the import.
  EXPECT_EQ(importOutcomeJson(outcome), json({{"updated", {"a"}}, {"skipped", {{{"name", "zzz"}, {"reason", "unknown_field"}}}}}));
  ASSERT_EQ(outcome.changed.size(), 1u);
  // changed holds the object ids of the edited fields, the same kind of set withAppearances passes
  // to generateAppearancesWhereNeeded.
  EXPECT_EQ(*outcome.changed.begin(), fieldObject(*document.qpdf, "a").getObjGen());
  EXPECT_EQ(fieldObject(*document.qpdf, "a").getKey("/AP").getKey("/N").getObjGen(), appearance.getObjGen())
      << "values are set without touching appearances";

  auto saved = reopen(document);
  EXPECT_EQ(fieldObject(*saved.qpdf, "a").getKey("/V").getUTF8Value(), "x");
  EXPECT_EQ(formValues(*saved.qpdf), json({{"a", "x"}}));
}

TEST(FieldValues, ImportAppliesKeysInTheFilesOrder) {
  auto document = open({.fields = fieldsOfEveryKind()});
  // ordered_json keeps the file's key order. Plain json would sort the keys and apply agree, name,
  // pin.
  auto values = nlohmann::ordered_json::parse(R"({"pin": "1", "name": "Grace", "agree": false})");
  EXPECT_EQ(importFormValues(*document.qpdf, values).updated, (std::vector<std::string>{"pin", "name", "agree"}));
}

TEST(FieldValues, ImportSetsCheckboxesRadiosAndChoices) {
  struct Case {
    const char* label;
    const char* field;
    json value;
    json readBack;
  };
  const Case cases[] = {
      {"checkbox from the text yes", "agree", "yes", true},
      {"checkbox from false", "agree", false, false},
      {"checkbox from the text off", "agree", "off", false},
      {"checkbox from 1", "agree", 1, true},
      {"radio choice", "size", "L", "L"},
      {"dropdown option", "color", "Blue", "Blue"},
      {"list option as an array", "fruit", json::array({"Apple"}), "Apple"},
      {"text from a number", "name", 42, "42"},
      {"text from null", "name", nullptr, ""},
      {"accented text", "address.city", "Zürich", "Zürich"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh document per case keeps one import from affecting the next.
    auto document = open({.fields = fieldsOfEveryKind(), .namesAsNameObjects = true});
    fieldObject(*document.qpdf, "agree").replaceKey("/V", QPDFObjectHandle::newName("/Off"));  // starts unchecked
    ImportOutcome outcome = importFormValues(*document.qpdf, json{{c.field, c.value}});
    // Every case must be accepted, and on failure the outcome's JSON shows the skip reason.
    ASSERT_EQ(outcome.updated, std::vector<std::string>{c.field}) << importOutcomeJson(outcome).dump();
    auto saved = reopen(document);
    // Values are read back after a save, so the number 42 becomes the text 42 and null clears the
    // text.
    EXPECT_EQ(formValues(*saved.qpdf)[c.field], c.readBack);
  }
}

TEST(FieldValues, CheckboxAndRadioStatesFollowTheValue) {
  auto document = open({.fields = fieldsOfEveryKind()});
  QPDF& pdf = *document.qpdf;
  // The checkbox and the radio group both change in one import.
  importFormValues(pdf, json{{"agree", false}, {"size", "L"}});
  EXPECT_EQ(fieldObject(pdf, "agree").getKey("/V").getName(), "/Off");
  EXPECT_EQ(widgetStates(pdf, "agree"), std::vector<std::string>{"/Off"});
  EXPECT_EQ(fieldObject(pdf, "size").getKey("/V").getName(), "/L");
  // Only the widget whose state is L shows it, and the other two radio widgets are set to /Off.
  EXPECT_EQ(widgetStates(pdf, "size"), (std::vector<std::string>{"/Off", "/Off", "/L"}));

  // Checking again with the text yes turns the state back to /Yes.
  importFormValues(pdf, json{{"agree", "yes"}});
  EXPECT_EQ(fieldObject(pdf, "agree").getKey("/V").getName(), "/Yes");
  EXPECT_EQ(widgetStates(pdf, "agree"), std::vector<std::string>{"/Yes"});
}

TEST(FieldValues, RadioButtonsNumberedThroughOptReadAndTakeTheOptionText) {
  auto document = open({.fields = {{.name = "plan",
                                    .type = "radio",
                                    .rect = {72, 600, 90, 618},
                                    .value = "1",
                                    .options = {"0", "1"},
                                    .buttonRects = {{72, 600, 90, 618}, {100, 600, 118, 618}}}}});
  QPDF& pdf = *document.qpdf;
  // Widget states 0 and 1 act as indexes into /Opt, so the value 1 reads as the second text.
  fieldObject(pdf, "plan").replaceKey("/Opt", QPDFObjectHandle::parse("[(Basic plan) (Full plan)]"));
  EXPECT_EQ(formValues(pdf)["plan"], "Full plan");
  EXPECT_EQ(inspectFormData(pdf)["fields"][0]["options"], json({"Basic plan", "Full plan"}));
  EXPECT_EQ(importFormValues(pdf, json{{"plan", "Basic plan"}}).updated.size(), 1u);
  // Importing by option text stores the index state /0 and switches the second widget off.
  EXPECT_EQ(fieldObject(pdf, "plan").getKey("/V").getName(), "/0");
  EXPECT_EQ(widgetStates(pdf, "plan"), (std::vector<std::string>{"/0", "/Off"}));
}

TEST(FieldValues, ImportSkipsWhatCannotBeSetWithTheReason) {
  auto document = open({.fields = fieldsOfEveryKind()});
  ImportOutcome outcome =
      importFormValues(*document.qpdf, json{{"sign", "x"}, {"send", true}, {"color", "Purple"}, {"size", "XL"}, {"address.zip", "123456"}});
  EXPECT_TRUE(outcome.updated.empty());
  EXPECT_TRUE(outcome.changed.empty());
  // Length limits and option checks give readable sentences, while fields that cannot take a value
  // give unsupported_field_type.
  EXPECT_EQ(importOutcomeJson(outcome)["skipped"], json({
                                                       {{"name", "address.zip"}, {"reason", "address.zip accepts at most 5 characters."}},
                                                       {{"name", "color"}, {"reason", "Purple is not an option of color."}},
                                                       {{"name", "send"}, {"reason", "unsupported_field_type"}},
                                                       {{"name", "sign"}, {"reason", "unsupported_field_type"}},
                                                       {{"name", "size"}, {"reason", "XL is not an option of size."}},
                                                   }));
  EXPECT_EQ(formValues(*document.qpdf)["color"], "Green") << "a refused value leaves the field as it was";
}

TEST(FieldValues, ImportRefusesAnythingButAnObject) {
  auto document = open({.fields = fieldsOfEveryKind()});
  // An array, null, a string and a number are each refused with the same sentence.
  for (const json& values : {json::array({"a"}), json(nullptr), json("a"), json(3)}) {
    SCOPED_TRACE(values.dump());
    try {
      importFormValues(*document.qpdf, values);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "Form values must be a JSON object keyed by field name.");
    }
  }
}

TEST(FieldValues, XfaSurvivesInspectionAndImportOfAHybridForm) {
  auto document = open({.fields = fieldsOfEveryKind(), .xfa = true});
  QPDF& pdf = *document.qpdf;
  // Inspection, schema and import all run before the save, and none of them may remove /XFA.
  inspectFormData(pdf);
  formSchema(pdf);
  importFormValues(pdf, json{{"name", "Grace"}});
  auto saved = reopen(document);
  EXPECT_TRUE(hasXfa(*saved.qpdf));
  EXPECT_EQ(inspectFormData(*saved.qpdf)["technology"], "hybrid");
}

}  // namespace
}  // namespace corvex::forms
