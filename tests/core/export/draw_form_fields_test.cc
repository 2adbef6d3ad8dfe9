/*
 * Checks the form fields that writeFormFields puts on an exported page. writeFields builds a
 * one-page document, or uses a given one, and draws the boxes through the same canvas, fonts and
 * page mapping the export uses. It then saves the document, and readForm reads the result back
 * through qpdf's form and annotation helpers. Box positions are in display units, 4/3 per point:
 * 100 units becomes 75 points from the left or from the top. Each field's outer box is 4 units
 * larger than the box and sits 2 points lower than that mapping. The tests check names,
 * rectangles, colours, flags, radio grouping, turned pages and captions.
 */
#include "core/export/draw_form_fields.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/embedded_fonts.h"
#include "core/render/render_document.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using corvex::testing::buildPdf;
using corvex::testing::extractTextWith;
using corvex::testing::runQpdfCheck;

constexpr double PAGE_WIDTH = 612;
constexpr double PAGE_HEIGHT = 792;
// The views below measure pages in these units, so a 612 × 792 point page is 816 × 1056 units wide
// and high.
constexpr double UNITS_PER_POINT = 4.0 / 3.0;

// What one writeFields call needs. Every member has a default, so a test names only the ones it
// changes.
struct Setup {
  std::vector<FormField> boxes{};
  int rotation = 0;  // the page's own (= final) rotation
  int outputNumber = 1;
  std::set<std::string> names{};
  std::vector<uint8_t> source{};  // a one-page blank Letter page when empty
};

// What writeFields returns. The mapping is kept so a test can map a display box into user space
// itself and compare.
struct Written {
  std::vector<uint8_t> pdf;
  std::vector<std::string> warnings;
  FieldWriting writing;
  PageMapping mapping;
};

// Writes the boxes onto page 1 the way the export does (the page shown at its own rotation with an
// undistorted view), then saves without object streams; qpdf --check must pass.
Written writeFields(Setup setup) {
  // Rotation 0 leaves /Rotate out of the built page instead of writing a zero.
  auto source = setup.source.empty() ? buildPdf({.pages = {{.rotate = setup.rotation == 0 ? std::nullopt : std::optional(setup.rotation)}}})
                                     : setup.source;
  QPDF pdf;
  pdf.processMemoryFile("source", reinterpret_cast<const char*>(source.data()), source.size());
  ExportRequest request{.pageOrder = {1}};
  request.elements.inputBoxes[1] = setup.boxes;
  // On a page turned by 90 or 270 the view swaps width and height, so the page is shown upright
  // and undistorted: 792 × 612 points becomes 1056 × 816 units.
  const bool turned = setup.rotation == 90 || setup.rotation == 270;
  const PageViewSize view{.baseWidth = (turned ? PAGE_HEIGHT : PAGE_WIDTH) * UNITS_PER_POINT,
                          .baseHeight = (turned ? PAGE_WIDTH : PAGE_HEIGHT) * UNITS_PER_POINT};
  request.pageViews[1] = view;
  std::vector<std::string> warnings;
  ExportResources resources(pdf, {});
  // The fonts use the embedded store's font files; anything they cannot do is reported into the
  // same warnings vector the drawing gets.
  DocumentFonts fonts(pdf, fontFilesFromStore(assets::embeddedStore()), warnings);
  auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
  PageCanvas canvas(pdf, page);
  // outputCount equals outputNumber, so the page is always the last of the output. Names use
  // outputNumber, as the third naming case shows.
  PageDrawing drawing{.canvas = canvas,
                      .request = request,
                      .mapping = pageMapping(shownBoxOf(page), ownRotationOf(page), view),
                      .originalPage = 1,
                      .outputNumber = setup.outputNumber,
                      .outputCount = setup.outputNumber,
                      .warnings = warnings,
                      .resources = resources,
                      .fonts = fonts};
  // The names start with the ones the document already has, and writeFormFields adds each name it
  // chooses, so later fields and later calls avoid them.
  FieldWriting writing{.names = setup.names};
  writeFormFields(drawing, writing);
  // Canvas and fonts are finished before QPDFWriter runs, because the writer saves the document as
  // it stands at that moment.
  canvas.finish();
  fonts.finish();
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_disable);
  // The minimum version is raised only when the fonts asked for one; an empty string leaves qpdf's
  // own choice.
  if (const auto version = fonts.minimumPdfVersion(); !version.empty()) writer.setMinimumPDFVersion(version);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // Copies the writer's buffer into the vector, since the buffer belongs to the writer.
  Written written{.pdf = {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()},
                  .warnings = warnings,
                  .writing = writing,
                  .mapping = drawing.mapping};
  std::string check;
  // EXPECT, not ASSERT, so a failed check is reported while the test still goes on to read the
  // output.
  EXPECT_EQ(runQpdfCheck(written.pdf, &check), 0) << check;
  return written;
}

// One widget annotation as read back. Keys that are missing leave the defaults: rotation 0, no on
// states and no appearance state.
struct Widget {
  std::array<double, 4> rect{};  // llx lly urx ury
  std::set<std::string> onStates{};
  std::string appearanceState{};
  std::vector<double> background{};  // /MK /BG
  std::vector<double> border{};      // /MK /BC
  int rotation = 0;                  // /MK /R
  double borderWidth = 0;            // /BS /W
  int flags = 0;                     // /F
};

// One entry of /Fields with its type, its flags, its choices and whether it has a /V, plus its
// widgets.
struct Field {
  std::string name;
  std::string type;  // /Tx, /Btn, /Ch
  int flags = 0;
  std::vector<std::string> options{};
  bool hasValue = false;
  std::vector<Widget> widgets{};
};

// Each array item becomes a double, whether it was written as an integer or a real.
std::vector<double> numbers(QPDFObjectHandle array) {
  std::vector<double> values;
  for (auto& item : array.aitems()) values.push_back(item.getNumericValue());
  return values;
}

// The output's form read back through qpdf's object model, in /Fields order.
struct Form {
  // The QPDF is held by pointer so a Form can be returned by value, and tests can still reach its
  // root and pages afterwards.
  std::shared_ptr<QPDF> pdf;
  std::vector<Field> fields{};
  std::vector<std::string> fieldOrder{};

  // A linear search by fully qualified name that returns the first match. A missing name throws,
  // which fails the test with that name.
  const Field& field(const std::string& name) const {
    for (const auto& field : fields)
      if (field.name == name) return field;
    throw std::runtime_error("no field " + name);
  }
};

Widget readWidget(QPDFAnnotationObjectHelper annotation) {
  const auto rect = annotation.getRect();
  auto dictionary = annotation.getObjectHandle();
  auto characteristics = dictionary.getKey("/MK");
  Widget widget{.rect = {rect.llx, rect.lly, rect.urx, rect.ury},
                .background = numbers(characteristics.getKey("/BG")),
                .border = numbers(characteristics.getKey("/BC")),
                .rotation = characteristics.getKey("/R").isInteger() ? characteristics.getKey("/R").getIntValueAsInt() : 0,
                .borderWidth = dictionary.getKey("/BS").getKey("/W").getNumericValue(),
                .flags = annotation.getFlags()};
  // Without /AP the null handle is not a dictionary, so no on states are read. A text field's /N
  // is a stream, not a dictionary, so it also gets none.
  auto normal = dictionary.hasKey("/AP") ? dictionary.getKey("/AP").getKey("/N") : QPDFObjectHandle::newNull();
  // Every normal appearance other than /Off is an on state, stored without its slash: a checkbox
  // gives "Yes".
  if (normal.isDictionary())
    for (const auto& key : normal.getKeys())
      if (key != "/Off") widget.onStates.insert(key.substr(1));
  // Unlike the on states, the appearance state keeps its slash, so an unchecked box reads as
  // "/Off".
  if (dictionary.getKey("/AS").isName()) widget.appearanceState = annotation.getAppearanceState();
  return widget;
}

// Every entry of /Fields with its widgets: its kids, or the field itself when it is its own widget.
Form readForm(const std::vector<uint8_t>& bytes) {
  Form form{.pdf = std::make_shared<QPDF>()};
  form.pdf->processMemoryFile("output", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto entries = form.pdf->getRoot().getKey("/AcroForm").getKey("/Fields");
  for (auto& entry : entries.aitems()) {
    QPDFFormFieldObjectHelper formField(entry);
    Field field{.name = formField.getFullyQualifiedName(),
                .type = formField.getFieldType(),
                .flags = formField.getFlags(),
                .options = formField.getChoices(),
                .hasValue = entry.hasKey("/V")};
    // A field with /Kids gets one widget per kid, as a radio group does. Otherwise the field
    // dictionary is itself the widget.
    if (entry.getKey("/Kids").isArray()) {
      for (auto& kid : entry.getKey("/Kids").aitems()) field.widgets.push_back(readWidget(QPDFAnnotationObjectHelper(kid)));
    } else {
      field.widgets.push_back(readWidget(QPDFAnnotationObjectHelper(entry)));
    }
    form.fieldOrder.push_back(field.name);
    form.fields.push_back(field);
  }
  return form;
}

// Every box has the same id, so any difference in the names comes from type, output page and
// position alone.
FormField box(FormFieldType type, double x, double y, double width, double height) {
  return {.id = "element_1", .box = {.x = x, .y = y, .width = width, .height = height}, .type = type};
}

void expectRect(const std::array<double, 4>& actual, const std::array<double, 4>& expected, const std::string& what) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << what << " coordinate " << i;
}

// Returns the first text item on the first page that starts with the given text; captions are
// found this way and a missing one throws.
render::TextItem itemStartingWith(const std::vector<uint8_t>& pdf, const std::string& text) {
  for (const auto& item : render::openRenderDocument(pdf)->pageTextContent(0).items)
    if (item.str.starts_with(text)) return item;
  throw std::runtime_error("no text item starts with " + text);
}

// Names are type_p<output page>_<x>_<y>, and a name already taken gets _1. A signature field also
// ends in _sig.
TEST(FormFieldWriting, NamesFollowTypeOutputPageAndMappedPositionAndNeverRepeat) {
  const auto text = box(FormFieldType::Text, 10, 20, 200, 30);
  struct Case {
    std::string name;
    std::vector<FormField> boxes;
    std::set<std::string> existing;
    int outputNumber;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"two text boxes at the same place", {text, text}, {}, 1, {"text_p1_10_20", "text_p1_10_20_1"}},
      {"a name the document already has", {text}, {"text_p1_10_20"}, 1, {"text_p1_10_20_1"}},
      {"the output page number, not the original's", {text}, {}, 3, {"text_p3_10_20"}},
      {"a signature field", {box(FormFieldType::Signature, 10, 20, 200, 60)}, {}, 1, {"signature_p1_10_20_sig"}},
      {"every type at one place",
       {text, box(FormFieldType::Checkbox, 10, 20, 160, 28), box(FormFieldType::Dropdown, 10, 20, 150, 30), text},
       {},
       1,
       {"text_p1_10_20", "checkbox_p1_10_20", "dropdown_p1_10_20", "text_p1_10_20_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = writeFields({.boxes = c.boxes, .outputNumber = c.outputNumber, .names = c.existing});
    EXPECT_TRUE(written.warnings.empty());
    EXPECT_EQ(readForm(written.pdf).fieldOrder, c.expected);
    // Each chosen name is added to writing.names, and writing.written holds one entry per field
    // written.
    for (const auto& name : c.expected) EXPECT_TRUE(written.writing.names.contains(name)) << name;
    EXPECT_EQ(written.writing.written.size(), c.expected.size());
  }
}

// The document's own field stays first in /Fields and the new one is appended after it.
TEST(FormFieldWriting, NewFieldsFollowTheDocumentsOwnFields) {
  using corvex::testing::FixtureField;
  const auto source = corvex::testing::buildFormPdf({.fields = {FixtureField{.name = "own", .rect = {300, 700, 500, 720}}}});
  const auto written = writeFields({.boxes = {box(FormFieldType::Text, 10, 20, 200, 30)}, .names = {"own"}, .source = source});
  const auto form = readForm(written.pdf);
  EXPECT_EQ(form.fieldOrder, (std::vector<std::string>{"own", "text_p1_10_20"}));
  // The page keeps its own widget and gains the new one.
  auto page = QPDFPageDocumentHelper(*form.pdf).getAllPages().at(0);
  EXPECT_EQ(page.getAnnotations("/Widget").size(), 2U);
}

TEST(FormFieldWriting, TextAndDropdownFieldsCoverTheOuterBoxTwoPointsLower) {
  // A box at (100, 100), 200 × 30 units: outer box 204 × 34 units = 153 × 25.5 points.
  const auto dropdown = [](std::vector<std::string> options) {
    auto field = box(FormFieldType::Dropdown, 100, 100, 200, 30);
    field.options = std::move(options);
    return field;
  };
  const auto written =
      writeFields({.boxes = {box(FormFieldType::Text, 100, 100, 200, 30), dropdown({"Red", "Grün", "青"}), dropdown({})}, .names = {}});
  const auto form = readForm(written.pdf);
  // Traced: x 100 units is 75 points, and 204 units is 153 points wide. The top is 792 − 75 = 717,
  // and 2 points lower is 715; the bottom is 715 − 25.5 = 689.5.
  const std::array<double, 4> expectedRect{75, PAGE_HEIGHT - 75 - 25.5 - 2, 75 + 153, PAGE_HEIGHT - 75 - 2};

  const auto& text = form.field("text_p1_100_100");
  EXPECT_EQ(text.type, "/Tx");
  ASSERT_EQ(text.widgets.size(), 1U);
  expectRect(text.widgets[0].rect, expectedRect, "text field");
  EXPECT_EQ(text.widgets[0].border, (std::vector<double>{0.8, 0.8, 0.8}));
  EXPECT_EQ(text.widgets[0].background, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(text.widgets[0].borderWidth, 1);
  EXPECT_EQ(text.widgets[0].flags & 4, 4) << "printed";
  EXPECT_EQ(text.widgets[0].rotation, 0);

  struct Case {
    std::string name;
    std::vector<std::string> options;
  };
  // A dropdown without options gets "Option 1" to "Option 3". The second dropdown sits at the same
  // place, so it takes the _1 suffix.
  for (const auto& c :
       std::vector<Case>{{"dropdown_p1_100_100", {"Red", "Grün", "青"}}, {"dropdown_p1_100_100_1", {"Option 1", "Option 2", "Option 3"}}}) {
    SCOPED_TRACE(c.name);
    const auto& field = form.field(c.name);
    EXPECT_EQ(field.type, "/Ch");
    EXPECT_NE(field.flags & (1 << 17), 0) << "a combo box";
    EXPECT_EQ(field.options, c.options);
    EXPECT_FALSE(field.hasValue) << "nothing selected";
    ASSERT_EQ(field.widgets.size(), 1U);
    expectRect(field.widgets[0].rect, expectedRect, "dropdown");
  }
  // The default appearance names fonts the form's resources hold.
  auto fonts = form.pdf->getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font");
  EXPECT_EQ(fonts.getKey("/Helv").getKey("/BaseFont").getName(), "/Helvetica");
  EXPECT_EQ(fonts.getKey("/ZaDb").getKey("/BaseFont").getName(), "/ZapfDingbats");
}

TEST(FormFieldWriting, CheckboxIsASquareWithItsCaptionToTheRight) {
  auto checkbox = box(FormFieldType::Checkbox, 100, 100, 160, 28);
  checkbox.label = "Check item";
  const auto written = writeFields({.boxes = {checkbox}});
  const auto form = readForm(written.pdf);
  const auto& field = form.field("checkbox_p1_100_100");
  EXPECT_EQ(field.type, "/Btn");
  EXPECT_EQ(field.flags & ((1 << 15) | (1 << 16)), 0) << "neither radio nor push button";
  ASSERT_EQ(field.widgets.size(), 1U);
  // Outer box 164 × 32 units = 123 × 24 points with its bottom at 792 − 75 − 24 − 2 = 691; the
  // square is min(24, 20) = 20 points at its bottom-left corner.
  expectRect(field.widgets[0].rect, {75, 691, 95, 711}, "checkbox square");
  EXPECT_EQ(field.widgets[0].appearanceState, "/Off");
  EXPECT_EQ(field.widgets[0].onStates, (std::set<std::string>{"Yes"}));

  EXPECT_NE(extractTextWith("pdftotext", written.pdf).find("Check item"), std::string::npos);
  const auto caption = itemStartingWith(written.pdf, "Check item");
  // The caption starts 5 points right of the square's right edge: 75 + 20 + 5 = 100.
  EXPECT_NEAR(caption.transform[4], 75 + 20 + 5, 0.01);
  // The baseline sits 4 points below the square's middle: 691 + 10 − 4 = 697, and the caption is
  // 10 points high.
  EXPECT_NEAR(caption.transform[5], 691 + 10 - 4, 0.01);
  EXPECT_NEAR(caption.height, 10, 0.01);
}

TEST(FormFieldWriting, RadioBoxesOfOneGroupBecomeOneFieldWithAWidgetEach) {
  const auto radio = [](double x, double y, std::string group, std::string label) {
    auto field = box(FormFieldType::Radio, x, y, 160, 28);
    field.group = std::move(group);
    field.label = std::move(label);
    return field;
  };
  // Three boxes made with "+" (one group, 33 units apart), and group-less boxes placed by a
  // workflow: x = 100 and 120 units (75 and 90 points, column 1) join, x = 300 units (225 points,
  // column 4) stands alone.
  const auto written = writeFields({.boxes = {radio(100, 100, "group_element_7", "Yes"), radio(100, 133, "group_element_7", "No"),
                                              radio(100, 166, "group_element_7", "Maybe"), radio(100, 300, "", "A"),
                                              radio(120, 400, "", "B"), radio(300, 500, "", "C")}});
  EXPECT_TRUE(written.warnings.empty());
  const auto form = readForm(written.pdf);
  // A group a box names keeps that name. The group-less boxes are grouped and named by the column
  // their x falls in, and /Fields follows the order of each group's first box.
  EXPECT_EQ(form.fieldOrder, (std::vector<std::string>{"group_element_7", "RadioGroup_1", "RadioGroup_4"}));
  struct Case {
    std::string group;
    std::vector<std::string> onStates;
  };
  // Each widget's on state is the name the box would have had as a field of its own.
  for (const auto& c : std::vector<Case>{{"group_element_7", {"radio_p1_100_100", "radio_p1_100_133", "radio_p1_100_166"}},
                                         {"RadioGroup_1", {"radio_p1_100_300", "radio_p1_120_400"}},
                                         {"RadioGroup_4", {"radio_p1_300_500"}}}) {
    SCOPED_TRACE(c.group);
    const auto& field = form.field(c.group);
    EXPECT_EQ(field.type, "/Btn");
    EXPECT_EQ(field.flags & ((1 << 15) | (1 << 14)), (1 << 15) | (1 << 14)) << "radio, no toggle to off";
    ASSERT_EQ(field.widgets.size(), c.onStates.size());
    for (std::size_t i = 0; i < c.onStates.size(); ++i) {
      EXPECT_EQ(field.widgets[i].onStates, (std::set<std::string>{c.onStates[i]}));
      EXPECT_EQ(field.widgets[i].appearanceState, "/Off");
      const auto& rect = field.widgets[i].rect;
      // Every radio widget is a 20-point square, whatever the size of its box.
      EXPECT_NEAR(rect[2] - rect[0], 20, 1e-3);
      EXPECT_NEAR(rect[3] - rect[1], 20, 1e-3);
    }
  }
  const auto text = extractTextWith("pdftotext", written.pdf);
  for (const auto* caption : {"Yes", "No", "Maybe", "A", "B", "C"}) EXPECT_NE(text.find(caption), std::string::npos) << caption;
  // Three groups give three fields written, although there were six boxes.
  EXPECT_EQ(written.writing.radioGroups.size(), 3U);
  EXPECT_EQ(written.writing.written.size(), 3U);
}

TEST(FormFieldWriting, FieldsOnTurnedPagesLandWhereTheBoxWasShownAndReadUpright) {
  auto checkbox = box(FormFieldType::Checkbox, 100, 50, 160, 28);
  checkbox.label = "Agree";
  for (const int rotation : {90, 180, 270}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    const auto written = writeFields({.boxes = {box(FormFieldType::Text, 100, 50, 200, 30), checkbox}, .rotation = rotation});
    const auto form = readForm(written.pdf);
    ASSERT_EQ(form.fields.size(), 2U);
    // The outer box mapped by the display transform, 2 points lower on the unturned page.
    const auto user = displayRectToUser(written.mapping, {.x = 100, .y = 50, .width = 204, .height = 34});
    const auto& text = form.fields[0];
    EXPECT_TRUE(text.name.starts_with("text_p1_"));
    expectRect(text.widgets.at(0).rect, {user.x, user.y - 2, user.x + user.width, user.y - 2 + user.height}, "text field");
    EXPECT_EQ(text.widgets[0].rotation, rotation);

    // The checkbox square stays inside its field rectangle, at the displayed bottom-left corner,
    // and its caption reads upright on the displayed page, to the right of the square.
    const auto& square = form.fields[1].widgets.at(0).rect;
    const auto caption = itemStartingWith(written.pdf, "Agree");
    const double radians = rotation * std::numbers::pi / 180;
    // The caption's text matrix divided by its height is its unit direction, and it turns with the
    // page rotation so the caption reads upright once the page is shown turned.
    EXPECT_NEAR(caption.transform[0] / caption.height, std::cos(radians), 1e-3);
    EXPECT_NEAR(caption.transform[1] / caption.height, std::sin(radians), 1e-3);
    // The displayed left-to-right axis runs along user y at 90, along −x from the page width at
    // 180, and along −y from the page height at 270. The caption starts 25 points along it from
    // the square: 20 for the square and 5 for the gap.
    const double squareLeftOnScreen = rotation == 90 ? square[1] : rotation == 180 ? PAGE_WIDTH - square[2] : PAGE_HEIGHT - square[3];
    const double captionOnScreen = rotation == 90    ? caption.transform[5]
                                   : rotation == 180 ? PAGE_WIDTH - caption.transform[4]
                                                     : PAGE_HEIGHT - caption.transform[5];
    EXPECT_NEAR(captionOnScreen - squareLeftOnScreen, 20 + 5, 0.01);
    EXPECT_EQ(form.fields[1].widgets[0].rotation, rotation);
  }
}

TEST(FormFieldWriting, SignatureFieldIsAGreyTextFieldWithSignHere) {
  const auto written = writeFields({.boxes = {box(FormFieldType::Signature, 100, 100, 200, 60)}});
  const auto form = readForm(written.pdf);
  const auto& field = form.field("signature_p1_100_100_sig");
  EXPECT_EQ(field.type, "/Tx");
  EXPECT_EQ(field.widgets.at(0).background, (std::vector<double>{0.98, 0.98, 0.98}));
  EXPECT_EQ(field.widgets[0].border, (std::vector<double>{0.6, 0.6, 0.6}));
  // Outer box 204 × 64 units = 153 × 48 points, bottom at 792 − 75 − 48 − 2 = 667.
  expectRect(field.widgets[0].rect, {75, 667, 228, 715}, "signature field");
  EXPECT_NE(extractTextWith("pdftotext", written.pdf).find("Sign here"), std::string::npos);
  const auto sign = itemStartingWith(written.pdf, "Sign here");
  // "Sign here" starts 5 points in from the field's left edge at 75, so at 80.
  EXPECT_NEAR(sign.transform[4], 80, 0.01);
  // Its baseline is 4 points below the field's middle: 667 + 24 − 4 = 687, in 8-point text.
  EXPECT_NEAR(sign.transform[5], 667 + 24 - 4, 0.01);
  EXPECT_NEAR(sign.height, 8, 0.01);
}

// The Greek, Japanese and accented captions must all be drawn without warnings and extract as
// written.
TEST(FormFieldWriting, CaptionsHelveticaCannotShowAreWrittenInTheFontListsFonts) {
  const auto captioned = [](FormFieldType type, double y, std::string label) {
    auto field = box(type, 100, y, 160, 28);
    field.label = std::move(label);
    return field;
  };
  const auto written =
      writeFields({.boxes = {captioned(FormFieldType::Checkbox, 100, "Ναι"), captioned(FormFieldType::Radio, 200, "同意する"),
                             captioned(FormFieldType::Checkbox, 300, "Grüße")}});
  EXPECT_TRUE(written.warnings.empty()) << written.warnings.front();
  EXPECT_EQ(readForm(written.pdf).fields.size(), 3U);
  const auto text = extractTextWith("pdftotext", written.pdf);
  for (const auto* caption : {"Ναι", "同意する", "Grüße"}) EXPECT_NE(text.find(caption), std::string::npos) << caption << " in " << text;
}

}  // namespace
}  // namespace corvex::exporting
