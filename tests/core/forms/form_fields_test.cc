/*
 * Exercises the form-field layer on fixture PDFs. The tests cover listing fields by fully
 * qualified name with kind, flags and widgets, turning name objects into strings where readers
 * expect strings, and climbing from a widget to its top-level field. They also cover rebuilding a
 * damaged /Fields array from page widgets, and reporting a field tree too deep to list while /XFA
 * is kept. open builds a document from a fixture, and reopen saves and reloads it so a test sees
 * what a reader of the written file would see. kindsAndWidgets reduces a listing to name → (kind,
 * widget count) so whole listings compare in one expectation.
 */
#include "core/forms/form_fields.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <map>
#include <string>
#include <vector>

#include "core/forms/field_values.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::forms {
namespace {

using testing::buildFormPdf;
using testing::fieldsOfEveryKind;
using testing::FormFixture;
using testing::FormProducer;

pdf::PdfDocument open(const FormFixture& fixture) { return testing::openFormPdf(fixture); }

pdf::PdfDocument reopen(pdf::PdfDocument& document) { return testing::saveAndReopen(document); }

// Keyed by qualified name, so a later field with the same name would overwrite an earlier one.
std::map<std::string, std::pair<std::string, size_t>> kindsAndWidgets(const FieldListing& listing) {
  std::map<std::string, std::pair<std::string, size_t>> result;
  for (const FormField& field : listing.fields) result[field.name] = {std::string(kindName(field.kind)), field.widgets.size()};
  return result;
}

// Eleven fields: address.city and address.zip are kids of one address parent, and the radio group
// size has three widgets.
const std::map<std::string, std::pair<std::string, size_t>> EVERY_KIND = {
    {"name", {"text", 1}},        {"address.city", {"text", 1}}, {"address.zip", {"text", 1}}, {"notes", {"text", 1}},
    {"pin", {"text", 1}},         {"agree", {"checkbox", 1}},    {"size", {"radiogroup", 3}},  {"color", {"dropdown", 1}},
    {"fruit", {"optionlist", 1}}, {"sign", {"signature", 1}},    {"send", {"button", 1}},
};

TEST(FormFields, ListsEveryKindByQualifiedNameFromBothProducersAndNameObjects) {
  struct Case {
    const char* label;
    FormFixture fixture;
  };
  // The three fixtures differ only in how they are written, and each must list identically.
  const Case cases[] = {
      {"form tool with appearances", {.fields = fieldsOfEveryKind()}},
      {"office suite with NeedAppearances", {.fields = fieldsOfEveryKind(), .producer = FormProducer::NeedAppearancesEmpty}},
      {"partial names written as names", {.fields = fieldsOfEveryKind(), .namesAsNameObjects = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto document = open(c.fixture);
    FieldListing listing = listFormFields(*document.qpdf);
    ASSERT_FALSE(listing.error) << *listing.error;
    EXPECT_EQ(kindsAndWidgets(listing), EVERY_KIND);
    // front() is the first listed field, and name is the first entry in the fixture's /Fields.
    EXPECT_EQ(listing.fields.front().name, "name") << "listed in /Fields order";
    ASSERT_NE(findField(listing, "address.zip"), nullptr);
    EXPECT_TRUE(findField(listing, "address.zip")->flags & FLAG_COMB) << "flags read from the field";
    EXPECT_TRUE(findField(listing, "address.zip")->object.getKey("/FT").isNull()) << "the kid inherits its type from its parent";
    EXPECT_EQ(findField(listing, "address"), nullptr) << "a parent holds no value of its own";
  }
}

TEST(FormFields, PartialNamesWrittenAsNamesBecomeStringsThatReadersKeep) {
  auto document = open({.fields = {{.name = "first.inner", .rect = {72, 600, 200, 620}, .value = "v"}}, .namesAsNameObjects = true});
  FieldListing listing = listFormFields(*document.qpdf);
  ASSERT_NE(findField(listing, "first.inner"), nullptr);
  // After listing, a save and reload must show the parent's /T as the string first, and the kid
  // must still be listed as first.inner.
  auto saved = reopen(document);
  QPDFObjectHandle parent = saved.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
  ASSERT_TRUE(parent.getKey("/T").isString());
  EXPECT_EQ(parent.getKey("/T").getUTF8Value(), "first");
  EXPECT_EQ(listFormFields(*saved.qpdf).fields.at(0).name, "first.inner");
}

TEST(FormFields, NormalisesOnlyTheEntriesReadersNeedAsStrings) {
  struct Case {
    const char* label;
    const char* dictionary;
    int changed;
    const char* valueType;  // what /V is afterwards
  };
  // changed counts rewritten entries: /T, /DA and /V in the first case (3), only /T for the
  // checkbox, whose /V stays a name because button states are names, and none when all three are
  // already strings.
  const Case cases[] = {
      {"text field with name /T, /DA and /V", "<< /FT /Tx /T /a /DA /Helv /V /typed >>", 3, "string"},
      {"checkbox keeps its state name", "<< /FT /Btn /T /box /V /Yes >>", 1, "name"},
      {"already strings", "<< /FT /Tx /T (a) /DA (/Helv 0 Tf 0 g) /V (typed) >>", 0, "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QPDFObjectHandle dictionary = QPDFObjectHandle::parse(c.dictionary);
    EXPECT_EQ(normalizeFieldLikeStrings(dictionary), c.changed);
    EXPECT_TRUE(dictionary.getKey("/T").isString());
    EXPECT_EQ(dictionary.getKey("/V").isString() ? "string" : "name", std::string(c.valueType));
  }
  // The kid carries only /V and takes its type from /Parent, which has to be an indirect object in
  // a document, hence the empty fixture.
  QPDFObjectHandle inherited = QPDFObjectHandle::parse("<< /V /typed >>");
  auto document = open({});
  QPDFObjectHandle parent = document.qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (p) >>"));
  inherited.replaceKey("/Parent", parent);
  EXPECT_EQ(normalizeFieldLikeStrings(inherited), 1) << "a kid of a text field is a text field";
}

TEST(FormFields, TopLevelFieldOfWidgetClimbsParentsAndStopsAtCycles) {
  auto document = open({});
  QPDF& pdf = *document.qpdf;
  // Chain widget → middle → top. middle carries /FT but has a /Parent, so the climb goes on to
  // top, which has none.
  QPDFObjectHandle top = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /T (top) >>"));
  QPDFObjectHandle middle = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /T (middle) /FT /Tx >>"));
  middle.replaceKey("/Parent", top);
  QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Widget >>"));
  widget.replaceKey("/Parent", middle);
  EXPECT_EQ(topLevelFieldOfWidget(widget)->getObjGen(), top.getObjGen());

  top.replaceKey("/Parent", middle);  // top → middle → top …
  // Only termination is checked here, not which node a cycle yields.
  ASSERT_TRUE(topLevelFieldOfWidget(widget).has_value()) << "a cycle ends the climb instead of looping";

  // A widget dictionary that holds /FT and /T itself is its field. One with neither and no /Parent
  // has no field.
  QPDFObjectHandle merged = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Widget /FT /Tx /T (m) >>"));
  EXPECT_EQ(topLevelFieldOfWidget(merged)->getObjGen(), merged.getObjGen()) << "a merged field and widget is its own field";
  QPDFObjectHandle loose = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Widget >>"));
  EXPECT_FALSE(topLevelFieldOfWidget(loose).has_value());
}

TEST(FormFields, RepairRebuildsADamagedFieldListFromTheWidgetsOnThePages) {
  struct Case {
    const char* label;
    FormFixture fixture;
    int invalidEntries;
  };
  const Case cases[] = {
      {"empty /Fields", {.fields = fieldsOfEveryKind(), .pageCount = 2, .xfa = true, .emptyFieldList = true}, 0},
      {"junk in /Fields", {.fields = fieldsOfEveryKind(), .pageCount = 2, .xfa = true, .brokenFieldList = true}, 3},
  };
  // Cases are copied because each adds a field to its own fixture.
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    // page 1 counts from 0 and is the second page, so recovery must scan beyond the first page.
    c.fixture.fields.push_back({.name = "later", .page = 1, .rect = {72, 600, 200, 620}, .value = "on page two"});
    auto document = open(c.fixture);
    EXPECT_TRUE(listFormFields(*document.qpdf).fields.empty());
    // 14 widgets: eleven fields with one each, two more for the three-button radio group, and the
    // added field. The damaged list shows none of them.
    EXPECT_EQ(countWidgets(*document.qpdf), 14);

    std::vector<std::string> log;
    // The label is echoed in the log line after the prefix, as the check below shows.
    RepairResult result = repairFieldsFromWidgets(*document.qpdf, "export preflight", log);
    EXPECT_TRUE(result.repaired);
    // invalidEntryCount is the fixture's junk count: 0 for the empty list and 3 for the broken
    // one.
    EXPECT_EQ(result.invalidEntryCount, c.invalidEntries);
    EXPECT_EQ(result.existingFieldCount, 0);
    EXPECT_EQ(result.recoveredFieldCount, 11) << "ten top-level fields on page one (address once), one on page two";
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 checks that the log line starts with this prefix.
    EXPECT_EQ(log[0].rfind("[PDF-FORM-REPAIR] export preflight: rebuilt AcroForm Fields from widget annotations", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("recovered fields: 11"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(" 0 R"), std::string::npos) << "names the fields it put back: " << log[0];

    // Recovered entries must survive a save and reload and list exactly as an intact form would,
    // plus the added field.
    auto saved = reopen(document);
    FieldListing listing = listFormFields(*saved.qpdf);
    auto expected = EVERY_KIND;
    expected["later"] = {"text", 1};
    EXPECT_EQ(kindsAndWidgets(listing), expected);
    EXPECT_TRUE(hasXfa(*saved.qpdf)) << "the repair keeps /XFA";

    std::vector<std::string> again;
    // On the repaired file, /Fields already matches the widgets, so repair changes nothing and
    // logs nothing.
    EXPECT_FALSE(repairFieldsFromWidgets(*saved.qpdf, "export preflight", again).repaired) << "a sound list is left alone";
    EXPECT_TRUE(again.empty());
  }
}

TEST(FormFields, RepairDropsDuplicatesAndLeavesDocumentsWithoutWidgetsAlone) {
  auto document = open({.fields = {{.name = "a", .rect = {72, 600, 200, 620}}}});
  QPDFObjectHandle fields = document.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields");
  // Appends a second reference to the same field object, so /Fields names it twice.
  fields.appendItem(fields.getArrayItem(0));
  std::vector<std::string> log;
  RepairResult duplicate = repairFieldsFromWidgets(*document.qpdf, "label", log);
  // existingFieldCount is 1, not 2, because both references are the same field. A list that covers
  // the same set of fields is not rebuilt.
  EXPECT_FALSE(duplicate.repaired) << "same set of fields";
  EXPECT_EQ(duplicate.existingFieldCount, 1);

  // A document with pages but no widgets has nothing to recover from, and repair must not add an
  // /AcroForm.
  auto plain = pdf::loadPdfDocument(testing::buildPdf({.pages = {{.text = "no form"}}}));
  EXPECT_FALSE(repairFieldsFromWidgets(*plain.qpdf, "label", log).repaired);
  EXPECT_FALSE(plain.qpdf->getRoot().hasKey("/AcroForm")) << "no form is invented";
}

// A form whose field tree is nested far deeper than any real form (qpdf itself reads damaged
// objects as null, so depth is what makes a field list impossible to enumerate).
pdf::PdfDocument unlistableForm() {
  auto document = open({.xfa = true});
  QPDF& pdf = *document.qpdf;
  // A text leaf at the bottom. Each loop turn wraps the current node in a new parent, linked both
  // ways through /Kids and /Parent, giving 101 levels.
  QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /T (leaf) /FT /Tx /V (deep) >>"));
  for (int level = 0; level < 100; ++level) {
    QPDFObjectHandle parent = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /T (level) >>"));
    parent.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
    node.replaceKey("/Parent", parent);
    node = parent;
  }
  // /Fields then holds only the outermost parent, replacing the fixture's own list.
  pdf.getRoot().getKey("/AcroForm").replaceKey("/Fields", QPDFObjectHandle::newArray({node}));
  return document;
}

TEST(FormFields, AFailedListingReportsTheErrorAndKeepsXfa) {
  auto damaged = unlistableForm();
  // The 101-level tree exceeds the 64-level limit. The listing comes back with no fields but still
  // reports the XFA form.
  FieldListing listing = listFormFields(*damaged.qpdf);
  ASSERT_TRUE(listing.error.has_value());
  EXPECT_EQ(*listing.error, "The form's fields could not be listed: fields are nested more than 64 levels deep.");
  EXPECT_TRUE(listing.fields.empty());
  EXPECT_TRUE(listing.hasXfa);
  EXPECT_TRUE(hasXfa(*damaged.qpdf));
  // Inspection throws, and import throws an Error whose message equals the listing's error.
  EXPECT_THROW(inspectFormData(*damaged.qpdf), Error);
  try {
    importFormValues(*damaged.qpdf, nlohmann::json{{"a", "x"}});
    ADD_FAILURE() << "imported into a form that cannot be listed";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), *listing.error);
  }
  EXPECT_TRUE(hasXfa(*damaged.qpdf)) << "also after the failed inspection and import";
}

TEST(FormFields, XfaGuardPutsTheEntryBackAfterAnException) {
  auto document = open({.xfa = true});
  QPDFObjectHandle acroForm = document.qpdf->getRoot().getKey("/AcroForm");
  try {
    // The guard is destroyed while the exception unwinds and must put /XFA back. acroForm still
    // refers to the same dictionary, so the check below sees the restored entry.
    XfaGuard guard(*document.qpdf);
    acroForm.removeKey("/XFA");
    throw std::runtime_error("failed midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(acroForm.getKey("/XFA").isArray());
}

}  // namespace
}  // namespace corvex::forms
