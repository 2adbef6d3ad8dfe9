// The export changes the document's own text before it draws anything: the edited spans (deleted,
// found by the text item the user clicked) and the queued sensitive-data redactions (found by
// occurrence), and draws text boxes with their sensitive text cut out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/export_document.h"
#include "core/export/export_request.h"
#include "core/render/render_document.h"
#include "core/util/reported_error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using nlohmann::json;

// Three lines in Helvetica 12, one show operation (one text item) each; "the" occurs three times.
std::vector<uint8_t> repeatedWordsDocument() {
  // Each of the three content lines is one BT…ET block with one Tj, so the page yields three text
  // items, and "the" falls in the first, second and third item in that order.
  auto pdf = testing::newPdf();
  auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", pdf->makeIndirectObject(font)}}));
  testing::addPage(*pdf,
                   "BT /F1 12 Tf 72 700 Td (the cat) Tj ET\nBT /F1 12 Tf 72 680 Td (and the dog) Tj ET\n"
                   "BT /F1 12 Tf 72 660 Td (saw the end) Tj ET\n",
                   resources);
  return testing::writePdf(*pdf);
}

// A page's text items as the editor sends them (its renderer knows no character offsets).
json editorTextItems(const std::vector<uint8_t>& pdf, size_t pageIndex) {
  // The renderer takes the zero-based page index passed here, while the edit records and the
  // editTextItems key below name pages from 1.
  const auto content = render::openRenderDocument(pdf)->pageTextContent(pageIndex);
  json items = json::array();
  // Only the string, transform, width, height and font name are copied, so the export has to find
  // a clicked item from these fields and its text alone.
  for (const auto& item : content.items)
    items.push_back(
        {{"str", item.str}, {"transform", item.transform}, {"width", item.width}, {"height", item.height}, {"fontName", item.fontName}});
  json styles = json::object();
  for (const auto& [name, style] : content.styles) styles[name] = {{"fontFamily", style.fontFamily}};
  return {{"items", items}, {"styles", styles}};
}

// Returns the index of the first item whose string is exactly equal to text; a miss records a
// non-fatal failure and returns 0, so the test goes on against item 0.
size_t itemIndexOf(const json& page, const std::string& text) {
  const auto& items = page.at("items");
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k].at("str") == text) return k;
  ADD_FAILURE() << "no item " << text;
  return 0;
}

ExportResult exportWith(const std::vector<uint8_t>& pdf, json request) {
  // Every request keeps only page 1 in the output, so the extracted words always come from that
  // one page.
  request["pageOrder"] = {1};
  return exportDocument(pdf, exportRequestFromJson(request), {.fontFiles = fontFilesFromStore(assets::embeddedStore())});
}

std::vector<std::string> wordsOf(const std::vector<uint8_t>& pdf) { return testing::extractedWords(testing::pageText(pdf, 1)); }

TEST(ExportTextEdits, DeleteWhatEachRecordNamesAndLeaveTheRestAsReadersSawIt) {
  const auto source = repeatedWordsDocument();
  const json items = editorTextItems(source, 0);
  struct Case {
    std::string name;
    json records;
    std::vector<std::string> words;
  };
  // In the first case occurrence 1 alone would pick "the cat", but the target item "saw the end"
  // wins, so only the third line loses "the". The second case gives the occurrence as the string
  // "2" and counts in page order, so "and the dog" loses it. The third case deletes a whole
  // targeted line and then a queued word found by occurrence, so both the second line and "cat"
  // are gone.
  const std::vector<Case> cases = {
      {"the clicked item decides, though its text occurs before it",
       json::array({{{"text", "the"},
                     {"replacement", ""},
                     {"occurrence", 1},
                     {"target", {{"page", 1}, {"itemIndex", itemIndexOf(items, "saw the end")}}}}}),
       {"the", "cat", "and", "the", "dog", "saw", "end"}},
      {"without a target the occurrence decides",
       json::array({{{"text", "the"}, {"occurrence", "2"}}}),
       {"the", "cat", "and", "dog", "saw", "the", "end"}},
      {"an edited whole line and a queued word after it",
       json::array(
           {{{"text", "and the dog"}, {"occurrence", 1}, {"target", {{"page", 1}, {"itemIndex", itemIndexOf(items, "and the dog")}}}},
            {{"text", "cat"}, {"occurrence", 1}}}),
       {"the", "saw", "the", "end"}},
  };
  for (const auto& c : cases) {
    const auto result = exportWith(source, {{"editRecords", c.records}, {"editTextItems", {{"1", items}}}});
    EXPECT_EQ(wordsOf(result.pdf), c.words) << c.name;
    std::string check;
    // The check must exit 0; its output is attached to the failure message.
    EXPECT_EQ(testing::runQpdfCheck(result.pdf, &check), 0) << c.name << check;
    // The text rewrite must be the first report, and it must be ok, whatever other steps report
    // after it.
    ASSERT_FALSE(result.reports.empty()) << c.name;
    EXPECT_EQ(result.reports.front().at("operation"), "textRewrite") << c.name;
    EXPECT_EQ(result.reports.front().at("status"), "ok") << c.name;
  }
}

TEST(ExportTextEdits, ARecordThatCannotBeDoneFailsTheExportWithTheEnginesSentenceAndReport) {
  const auto source = repeatedWordsDocument();
  try {
    // No editTextItems are sent, so both records are found by occurrence. "zebra" occurs nowhere,
    // and the export throws even though the first record could be done.
    exportWith(source, {{"editRecords", json::array({{{"text", "the"}, {"occurrence", 1}}, {{"text", "zebra"}, {"occurrence", 1}}})}});
    FAIL() << "exported";
  } catch (const ReportedError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Text redaction error: ")) << e.what();
    EXPECT_NE(std::string(e.what()).find("zebra"), std::string::npos) << e.what();
    EXPECT_EQ(e.report().at("status"), "error");
    // textCount counts both records, including the one that could have been done.
    EXPECT_EQ(e.report().at("textCount"), 2);
  }
}

TEST(ExportTextEdits, TextBoxesAreDrawnWithTheirOverrideText) {
  const auto source = repeatedWordsDocument();
  // The box's visual lines hold the full text, while the override keyed by "box-1" drops the
  // address and leaves a double space. The expectations below show that the drawn text follows the
  // override.
  const json box = {{"id", "box-1"},  {"x", 96},
                    {"y", 400},       {"width", 400},
                    {"height", 30},   {"text", "Mail jane@example.com today"},
                    {"fontSize", 14}, {"visualLines", {{"lines", {"Mail jane@example.com today"}}, {"lineHeight", 22}}}};
  const auto result =
      exportWith(source, {{"elements", {{"annotations", {{"1", {box}}}}}}, {"annotationTextOverrides", {{"box-1", "Mail  today"}}}});
  const auto words = wordsOf(result.pdf);
  EXPECT_NE(std::ranges::find(words, "Mail"), words.end());
  EXPECT_NE(std::ranges::find(words, "today"), words.end());
  // The words on both sides of the removed span survive, and the address itself is absent from the
  // extracted text.
  EXPECT_EQ(std::ranges::find(words, "jane@example.com"), words.end());
}

}  // namespace
}  // namespace corvex::exporting
