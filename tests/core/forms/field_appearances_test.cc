/*
 * Tests that generated field appearances draw what a reader should see: masked passwords, aligned
 * and wrapped text, comb cells, auto-sized text, choice selections, checkbox states and rotated
 * widgets. Each test builds a form fixture, may edit it through a callback, and runs
 * withAppearances, which follows the save path. That path gathers fonts, marks every field
 * changed, generates appearances, finishes the fonts, then writes the file and checks it with
 * qpdf. Results are read back from the appearance streams or from the words pdftotext places on
 * the page, flipped to y-up so they compare directly with field rectangles.
 */
#include "core/forms/field_appearances.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/field_fonts.h"
#include "core/pdf/pdf_document.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::forms {
namespace {

using corvex::testing::buildFormPdf;
using corvex::testing::FixtureField;
using corvex::testing::FormFixture;
using corvex::testing::FormProducer;
using corvex::testing::pageText;
using corvex::testing::runProgram;
using corvex::testing::runQpdfCheck;
using corvex::testing::TempFile;

// pdftotext reports y downward from the top, so words flips each coordinate against this height,
// which every fixture page is taken to have.
constexpr double PAGE_HEIGHT = 792;

// Opens the fixture, lets `change` edit it, gives the fields appearances the way a save does and
// writes the result.
std::vector<uint8_t> withAppearances(const FormFixture& fixture, const std::function<void(QPDF&)>& change = {},
                                     AppearanceOutcome* outcome = nullptr) {
  // The fixture is rebuilt and reloaded, so each call works on its own document and `change` edits
  // it before any appearance is generated.
  auto document = pdf::loadPdfDocument(buildFormPdf(fixture));
  auto& qpdf = *document.qpdf;
  if (change) change(qpdf);
  std::vector<std::string> warnings;
  // Font files come from the embedded asset store, and the warnings vector is filled but not
  // checked here.
  exporting::DocumentFonts documentFonts(qpdf, exporting::fontFilesFromStore(assets::embeddedStore()), warnings);
  const auto fonts = exporting::exportAppearanceFonts(qpdf, documentFonts);
  std::set<QPDFObjGen> changed;
  // Every field is listed as changed, so generation considers all of them and not only the ones
  // edited by `change`.
  for (const auto& field : listFormFields(qpdf).fields) changed.insert(field.object.getObjGen());
  auto result = generateAppearancesWhereNeeded(qpdf, *fonts, changed);
  // finish is called only after generateAppearancesWhereNeeded has used the fonts.
  documentFonts.finish();
  if (outcome) *outcome = result;
  auto bytes = testing::writePdf(qpdf);
  std::string check;
  // Every result must pass qpdf's check. A failure is reported but the bytes are still returned,
  // so the caller's own assertions also run.
  EXPECT_EQ(runQpdfCheck(bytes, &check), 0) << check;
  return bytes;
}

QPDFObjectHandle fieldNamed(QPDF& qpdf, const std::string& name) {
  auto listing = listFormFields(qpdf);
  // findField returns null for an unknown name, which becomes a runtime_error naming the field.
  auto* field = findField(listing, name);
  if (field == nullptr) throw std::runtime_error("no field " + name);
  // Returns the first widget rather than the field, because the tests read and edit the widget's
  // /AP, /AS and /MK. at(0) throws on a field with no widgets.
  return field->widgets.at(0);
}

std::string normalAppearanceBytes(std::span<const uint8_t> pdf, const std::string& name) {
  auto document = pdf::loadPdfDocument(pdf);
  // Meant for fields whose /N is a single stream; a checkbox's /N is a dictionary of states and is
  // read differently below.
  auto stream = fieldNamed(*document.qpdf, name).getKey("/AP").getKey("/N");
  // qpdf_dl_generalized removes general-purpose filters such as Flate, so the content operators
  // can be searched as text.
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// A word pdftotext finds on the page, in user space (y up).
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<Word> words(std::span<const uint8_t> pdf) {
  TempFile file(pdf);
  const auto html = runProgram({"pdftotext", "-q", "-bbox", file.path(), "-"});
  // Matches pdftotext's -bbox output one word element at a time: groups 1 to 4 are the box and
  // group 5 the text.
  static const std::regex WORD(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<Word> result;
  for (std::sregex_iterator it(html.begin(), html.end(), WORD), end; it != end; ++it) {
    const auto& m = *it;
    // xMin and xMax stay as they are, while pdftotext's top becomes yMax and its bottom yMin. For
    // example, a pdftotext yMin of 172 gives yMax = 792 − 172 = 620.
    result.push_back({m[5], std::stod(m[1]), PAGE_HEIGHT - std::stod(m[4]), std::stod(m[3]), PAGE_HEIGHT - std::stod(m[2])});
  }
  return result;
}

const Word& wordOf(const std::vector<Word>& all, const std::string& text) {
  // The first word with exactly this text wins, so a word pdftotext joined with a neighbour is not
  // found.
  const auto found = std::ranges::find_if(all, [&text](const Word& w) { return w.text == text; });
  if (found == all.end()) throw std::runtime_error("pdftotext did not find " + text);
  return *found;
}

// Most tests use the default producer, and the password and checkbox tests also use
// WithAppearances.
FormFixture oneField(FixtureField field, FormProducer producer = FormProducer::NeedAppearancesEmpty) {
  return {.fields = {std::move(field)}, .producer = producer};
}

TEST(FieldAppearances, PasswordIsMaskedAndItsValueNeverWritten) {
  const std::string secret = "Tr0ub4dor";
  // Both producers are checked, so the mask must hold whatever state the fixture starts in.
  for (const auto producer : {FormProducer::NeedAppearancesEmpty, FormProducer::WithAppearances}) {
    const auto pdf = withAppearances(oneField({.name = "pin", .type = "password", .rect = {72, 600, 300, 620}, .value = secret}, producer));
    const auto stream = normalAppearanceBytes(pdf, "pin");
    // Helvetica lines are shown as hex strings: neither form of the value may be in the stream.
    EXPECT_EQ(stream.find(secret), std::string::npos);
    EXPECT_EQ(stream.find("5472307562346"), std::string::npos) << stream;
    const auto text = pageText(pdf, 1);
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The page shows one asterisk per character, nine here.
    EXPECT_NE(text.find(std::string(secret.size(), '*')), std::string::npos) << text;
  }
}

TEST(FieldAppearances, NeedAppearancesFormShowsItsValuesAndDropsTheFlag) {
  const FormFixture fixture{.fields = {{.name = "name", .rect = {72, 650, 300, 670}, .value = "Lovelace"},
                                       {.name = "notes", .type = "multiline", .rect = {72, 560, 300, 640}, .value = "Analytical\nEngine"},
                                       {.name = "agree", .type = "checkbox", .rect = {72, 530, 90, 548}, .value = "Yes"}},
                            .producer = FormProducer::NeedAppearancesEmpty};
  AppearanceOutcome outcome;
  const auto pdf = withAppearances(fixture, {}, &outcome);
  // The outcome must be complete and carry no warnings.
  EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(outcome.warnings.empty());
  const auto text = pageText(pdf, 1);
  for (const auto* value : {"Lovelace", "Analytical", "Engine"}) EXPECT_NE(text.find(value), std::string::npos) << value << " in " << text;
  auto document = pdf::loadPdfDocument(pdf);
  // NeedAppearances asks a reader to redraw fields itself, so once every field has its own
  // appearance the flag must be gone.
  EXPECT_FALSE(document.qpdf->getRoot().getKey("/AcroForm").hasKey("/NeedAppearances"));
}

TEST(FieldAppearances, TextLayoutFollowsTheFieldSettings) {
  // Right alignment: the word ends at the right edge less the border and padding.
  {
    const auto pdf = withAppearances(oneField({.name = "r", .rect = {100, 600, 400, 620}, .value = "Right", .quadding = 2}));
    const auto& word = wordOf(words(pdf), "Right");
    // The field ends at x = 400. Less a border of 1 and padding of 2, the word should end near
    // 397, within 1.5 points.
    EXPECT_NEAR(word.xMax, 400 - 1 - 2, 1.5);
  }
  // Comb: one character centred in each of MaxLen cells.
  {
    const auto pdf =
        withAppearances(oneField({.name = "zip", .type = "comb", .rect = {100, 600, 300, 620}, .value = "93210", .maxLen = 5}));
    auto all = words(pdf);
    std::erase_if(all, [](const Word& w) { return w.yMax > 700; });  // the page's own text
    std::string joined;
    for (const auto& w : all) joined += w.text;
    ASSERT_EQ(joined, "93210");
    // pdftotext may join the digits into one word: compare the first and last glyph's cells.
    const double cell = (200.0 - 2) / 5;
    // The field is 200 wide with a 1-point border on each side, so each cell is (200 − 2) / 5 =
    // 39.6. A digit is 0.556 em, which is 6.672 points at 12, so the first digit starts at 101 +
    // (39.6 − 6.672) / 2 ≈ 117.46.
    EXPECT_NEAR(all.front().xMin, 101 + (cell - 0.556 * 12) / 2, 1.5);
    // The fifth cell starts at 101 + 4 × 39.6 = 259.4, and its digit ends half a cell plus half a
    // digit later, at about 282.54.
    EXPECT_NEAR(all.back().xMax, 101 + 4 * cell + (cell + 0.556 * 12) / 2, 1.5);
  }
  // Multiline: words wrap within the width and line feeds start new lines.
  {
    const auto pdf = withAppearances(oneField(
        {.name = "m", .type = "multiline", .rect = {100, 500, 200, 620}, .value = "alpha beta gamma delta epsilon\nzeta", .fontSize = 10}));
    const auto all = words(pdf);
    std::vector<double> baselines;
    for (const auto* w : {"alpha", "gamma", "epsilon", "zeta"}) baselines.push_back(wordOf(all, w).yMin);
    // is_sorted with greater<> allows equal baselines, so words that share a line still pass.
    EXPECT_TRUE(std::ranges::is_sorted(baselines, std::greater<>())) << "each later word is lower";
    // "zeta" would fit after "epsilon" on the second line: the line feed puts it on a third.
    EXPECT_NEAR(baselines.front() - baselines.back(), 2 * 1.15 * 10, 1);
    for (const auto& w : all) {
      // Only words below the page's own text are checked against the field's right edge at x =
      // 200, with half a point to spare.
      if (w.yMax < 700) {
        EXPECT_LE(w.xMax, 200.5) << w.text;
      }
    }
  }
  // Font size 0: a tall field caps the text at 12 points, a low one shrinks it to fit.
  {
    const auto tall = words(withAppearances(oneField({.name = "a", .rect = {100, 560, 300, 620}, .value = "Tall", .fontSize = 0})));
    const auto low = words(withAppearances(oneField({.name = "a", .rect = {100, 600, 300, 610}, .value = "Low", .fontSize = 0})));
    const double tallHeight = wordOf(tall, "Tall").yMax - wordOf(tall, "Tall").yMin;
    const double lowHeight = wordOf(low, "Low").yMax - wordOf(low, "Low").yMin;
    // The 60-point-high field would allow larger text, so a word height near 12 shows the cap.
    EXPECT_NEAR(tallHeight, 12, 2.5);
    // The 10-point-high field forces a smaller size, and the word must still sit no lower than a
    // point under the field's bottom edge at 600.
    EXPECT_LT(lowHeight, 7);
    EXPECT_GE(wordOf(low, "Low").yMin, 599);
  }
}

TEST(FieldAppearances, ChoiceFieldsShowTheirSelection) {
  // A dropdown shows the display text of the selected export value.
  const auto dropdown = withAppearances(
      oneField({.name = "colour", .type = "combo", .rect = {100, 600, 250, 620}, .value = "gr", .options = {"Red"}}),
      [](QPDF& qpdf) { fieldNamed(qpdf, "colour").replaceKey("/Opt", QPDFObjectHandle::parse("[[(rd) (Red)] [(gr) (Green)]]")); });
  const auto dropdownText = pageText(dropdown, 1);
  EXPECT_NE(dropdownText.find("Green"), std::string::npos) << dropdownText;
  // The other option's display text must not be drawn, because a dropdown shows only its
  // selection.
  EXPECT_EQ(dropdownText.find("Red"), std::string::npos) << dropdownText;

  // A list box shows its options with the selected row highlighted behind it.
  const std::array<double, 4> rect{100, 500, 250, 580};
  const auto list =
      withAppearances(oneField({.name = "fruit", .type = "list", .rect = rect, .value = "Pear", .options = {"Apple", "Pear", "Plum"}}));
  const auto all = words(list);
  const auto stream = normalAppearanceBytes(list, "fruit");
  std::smatch m;
  // The highlight is a filled rectangle in the colour set just before it. Groups 1 to 4 are its x,
  // y, width and height inside the appearance, whose origin is the field's lower-left corner.
  ASSERT_TRUE(std::regex_search(stream, m, std::regex(R"(0\.6 0\.75 0\.87 rg\n([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+) re f)"))) << stream;
  const double bottom = rect[1] + std::stod(m[2]);
  const double top = bottom + std::stod(m[4]);
  const auto middle = [&all](const char* text) { return (wordOf(all, text).yMin + wordOf(all, text).yMax) / 2; };
  EXPECT_GT(middle("Pear"), bottom);
  EXPECT_LT(middle("Pear"), top);
  // The unselected options must fall outside the highlighted band.
  for (const auto* other : {"Apple", "Plum"}) EXPECT_FALSE(middle(other) > bottom && middle(other) < top) << other;
}

TEST(FieldAppearances, CheckboxStatesAreCreatedWhenMissingAndFollowTheValue) {
  struct Case {
    const char* name;
    const char* value;
    const char* expectedState;
  };
  for (const auto& c : {Case{"checked", "/Yes", "/Yes"}, Case{"unchecked", "/Off", "/Off"}}) {
    SCOPED_TRACE(c.name);
    const auto pdf = withAppearances(
        oneField({.name = "agree", .type = "checkbox", .rect = {100, 600, 118, 618}, .value = "Yes"}, FormProducer::WithAppearances),
        [&c](QPDF& qpdf) {
          // The widget loses its appearances and its state, /V is set by name, and the
          // ZapfDingbats resource is removed, so generation must rebuild all three.
          auto widget = fieldNamed(qpdf, "agree");
          widget.removeKey("/AP");
          widget.removeKey("/AS");
          widget.replaceKey("/V", QPDFObjectHandle::newName(c.value));
          qpdf.getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font").removeKey("/ZaDb");
        });
    auto document = pdf::loadPdfDocument(pdf);
    auto widget = fieldNamed(*document.qpdf, "agree");
    auto normal = widget.getKey("/AP").getKey("/N");
    // Both the on and off states are drawn, whatever the value.
    EXPECT_TRUE(normal.getKey("/Yes").isStream());
    EXPECT_TRUE(normal.getKey("/Off").isStream());
    EXPECT_EQ(widget.getKey("/AS").getName(), c.expectedState);
    // The removed /ZaDb font resource is restored in the form's default resources.
    auto zadb = document.qpdf->getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font").getKey("/ZaDb");
    EXPECT_EQ(zadb.getKey("/BaseFont").getName(), "/ZapfDingbats");
    auto onData = normal.getKey("/Yes").getStreamData(qpdf_dl_generalized);
    const std::string on(reinterpret_cast<const char*>(onData->getBuffer()), onData->getSize());
    // The on state draws its mark in that font.
    EXPECT_NE(on.find("/ZaDb"), std::string::npos) << on;
  }
  // A checkbox with its own states keeps them; only the state shown follows the value.
  const auto kept = withAppearances(
      oneField({.name = "agree", .type = "checkbox", .rect = {100, 600, 118, 618}, .value = "Yes"}, FormProducer::WithAppearances),
      [](QPDF& qpdf) { fieldNamed(qpdf, "agree").replaceKey("/V", QPDFObjectHandle::newName("/Off")); });
  auto document = pdf::loadPdfDocument(kept);
  auto widget = fieldNamed(*document.qpdf, "agree");
  EXPECT_EQ(widget.getKey("/AS").getName(), "/Off");
  auto states = widget.getKey("/AP").getKey("/N").getKeys();
  // The state names are exactly the fixture's two, and nothing is added.
  EXPECT_EQ(states, (std::set<std::string>{"/Off", "/Yes"}));
}

TEST(FieldAppearances, RotatedWidgetGetsAnUprightMatrix) {
  const auto pdf = withAppearances(oneField({.name = "up", .rect = {100, 400, 120, 600}, .value = "Upright"}), [](QPDF& qpdf) {
    // Rotates the widget's appearance by 90 degrees through /MK /R.
    fieldNamed(qpdf, "up").getKey("/MK").replaceKey("/R", QPDFObjectHandle::newInteger(90));
  });
  auto document = pdf::loadPdfDocument(pdf);
  auto normal = fieldNamed(*document.qpdf, "up").getKey("/AP").getKey("/N");
  // The field is 20 wide and 200 high. The box is drawn 200 × 20, and the matrix maps (x, y) to
  // (20 − y, x), so the box corner (200, 20) lands on (0, 200) inside the rectangle.
  EXPECT_EQ(normal.getDict().getKey("/Matrix").unparse(), "[ 0 1 -1 0 20 0 ]");
  EXPECT_EQ(normal.getDict().getKey("/BBox").unparse(), "[ 0 0 200 20 ]");
  EXPECT_NE(pageText(pdf, 1).find("Upright"), std::string::npos);
}

}  // namespace
}  // namespace corvex::forms
