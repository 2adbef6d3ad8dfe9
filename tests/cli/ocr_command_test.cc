/*
 * Runs `corvex ocr` as a separate process on scanned pages that carry no text, then judges its
 * output by what readers extract: pdftotext words for recall and MuPDF character boxes for
 * position. The same lines are also laid out as a real text PDF, and that PDF's MuPDF word boxes
 * are the places each recognised character must fall into. Scripts with and without spaces between
 * words, pages turned by /Rotate, page selection with and without --force, and refusals are each
 * checked. A result passes when at least 95 % of the expected words or characters are found and
 * placed.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/core/support/scanned_pages.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

// Runs the corvex binary with the verb "ocr" and the given arguments.
Outcome ocr(const std::vector<std::string>& arguments) { return runCorvex("ocr", arguments); }

// A word as MuPDF reads it: its characters (UTF-8 each) and the box around them, in points of the
// page as shown (origin top left).
struct ReadWord {
  // characters and centres run in parallel, one centre per character; the bounds start inverted so
  // the first character's box sets them.
  std::vector<std::string> characters;
  std::vector<std::array<double, 2>> centres;
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  std::string text() const {
    std::string joined;
    for (const auto& c : characters) joined += c;
    return joined;
  }
};

// &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes after the
// inserted character, so a replaced "&" is not scanned again.
std::string unescapeXml(std::string text) {
  const std::vector<std::pair<std::string, std::string>> entities{
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities)
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + character.size()))
      text.replace(at, entity.size(), character);
  return text;
}

// The words of one page (1-based) from `mutool draw -F stext`: runs of characters between spaces
// and line ends.
std::vector<ReadWord> mupdfWords(std::span<const uint8_t> pdf, int page) {
  testing::TempFile file(pdf);
  // Renders the page as MuPDF structured-text XML on standard output; the temporary file gives
  // mutool a path to read.
  const std::string xml = testing::runProgram({"mutool", "draw", "-F", "stext", "-o", "-", file.path(), std::to_string(page)});
  // A match either starts a line, leaving group 1 empty, or is a char element whose quad fills
  // group 1 and whose c attribute fills group 2.
  static const std::regex LINE_OR_CHAR(R"re(<line |<char quad="([^"]+)"[^>]* c="([^"]*)"/>)re");
  std::vector<ReadWord> words;
  ReadWord current;
  auto close = [&] {
    if (!current.characters.empty()) words.push_back(current);
    current = {};
  };
  for (std::sregex_iterator it(xml.begin(), xml.end(), LINE_OR_CHAR), end; it != end; ++it) {
    // A new line ends the current word, and so does a space or an empty character below.
    if ((*it)[1].length() == 0) {
      close();
      continue;
    }
    const std::string character = unescapeXml((*it)[2].str());
    if (character == " " || character.empty()) {
      close();
      continue;
    }
    // The quad holds four corner points as eight numbers. The character's box spans their smallest
    // and largest x and y, and its centre is the middle of that box.
    std::istringstream numbers((*it)[1].str());
    std::array<double, 8> quad{};
    for (auto& value : quad) numbers >> value;
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (int k = 0; k < 8; k += 2) {
      left = std::min(left, quad[k]);
      right = std::max(right, quad[k]);
      top = std::min(top, quad[k + 1]);
      bottom = std::max(bottom, quad[k + 1]);
    }
    current.characters.push_back(character);
    current.centres.push_back({(left + right) / 2, (top + bottom) / 2});
    current.left = std::min(current.left, left);
    current.top = std::min(current.top, top);
    current.right = std::max(current.right, right);
    current.bottom = std::max(current.bottom, bottom);
  }
  // Closes the last word, which has no line start or space after it.
  close();
  return words;
}

// Share of `expected` words (each used once) that pdftotext reads from the page.
double wordRecall(const std::vector<std::string>& expected, const std::vector<std::string>& read) {
  // Works on a copy so that each read word can match only one expected word: expected {"a", "a"}
  // against read {"a"} gives 1 / 2 = 0.5. An empty expected list counts as full recall.
  std::vector<std::string> pool = read;
  size_t found = 0;
  for (const auto& word : expected) {
    const auto hit = std::find(pool.begin(), pool.end(), word);
    if (hit == pool.end()) continue;
    ++found;
    pool.erase(hit);
  }
  return expected.empty() ? 1 : static_cast<double>(found) / static_cast<double>(expected.size());
}

// UTF-8 characters of the text without white space.
std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length comes from the UTF-8 lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. For example, 我 starts with 0xE6 and takes three bytes.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string character = text.substr(i, length);
    // Characters made only of white space are dropped, so line breaks added by the reader do not
    // count.
    if (character.find_first_not_of(" \t\r\n\f") != std::string::npos) characters.push_back(character);
    i += length;
  }
  return characters;
}

// Share of the recognised characters whose MuPDF position lies inside the box of a word of the
// original text that holds the same character (boxes widened by `tolerance` points).
double placedInsideTheirWords(const std::vector<ReadWord>& original, const std::vector<ReadWord>& recognised, double tolerance) {
  size_t checked = 0, inside = 0;
  for (const auto& word : recognised) {
    for (size_t k = 0; k < word.characters.size(); ++k) {
      ++checked;
      const auto [x, y] = word.centres[k];
      // A recognised character counts as placed when some original word that holds the same
      // character has a widened box containing its centre. Matching the character too means it
      // counts only inside a word that has it.
      const bool placed = std::any_of(original.begin(), original.end(), [&](const ReadWord& box) {
        return std::find(box.characters.begin(), box.characters.end(), word.characters[k]) != box.characters.end() &&
               x >= box.left - tolerance && x <= box.right + tolerance && y >= box.top - tolerance && y <= box.bottom + tolerance;
      });
      if (placed) ++inside;
    }
  }
  // With no recognised characters the share is 0, so an empty text layer fails the threshold.
  return checked == 0 ? 0 : static_cast<double>(inside) / static_cast<double>(checked);
}

struct ScriptCase {
  std::string name;
  std::string language;
  std::vector<std::string> lines;
  bool byCharacter = false;  // scripts written without spaces between words
};

// Built once on first use and returned by reference on every call.
const std::vector<ScriptCase>& scriptCases() {
  static const std::vector<ScriptCase> cases{
      {"Latin",
       "eng",
       {"The quick brown fox jumps over the lazy dog.", "Invoice number 4711 was paid on Monday morning.",
        "Scanned pages carry no text until they are recognised."}},
      {"Cyrillic", "rus", {"Съешь же ещё этих мягких французских булок,", "да выпей чаю. Привет, как твои дела сегодня?"}},
      {"Greek", "ell", {"Καλημέρα σας, τι κάνετε σήμερα;", "Η γρήγορη καφέ αλεπού πηδάει πάνω από τον σκύλο."}},
      {"Chinese", "chi_sim", {"我们今天去学校学习中文。", "这是一个简单的测试文档。"}, true},
  };
  return cases;
}

// Each line goes at x 72 in 16-point text, the first at top 90 and each next one 40 lower: 90,
// 130, 170.
testing::ScannedPageSpec pageOf(const std::vector<std::string>& lines) {
  testing::ScannedPageSpec page{};
  double top = 90;
  for (const auto& line : lines) {
    page.lines.push_back({.text = line, .x = 72, .y = top, .fontSize = 16});
    top += 40;
  }
  return page;
}

TEST(OcrCommand, MakesScannedPagesOfEveryScriptSearchableWhereTheImageShowsTheWords) {
  for (const auto& c : scriptCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<testing::ScannedPageSpec> pages{pageOf(c.lines)};
    // The same lines as real text give the reference word boxes; the scan carries them only as an
    // image, as its empty page text confirms.
    const auto original = testing::textPdf(pages);
    testing::TempFile scan(testing::scannedPdf(pages));
    ASSERT_EQ(testing::pageText(util::readWholeFile(scan.path()), 1), "") << "the scan must carry no text";
    testing::TempFolder folder;
    const std::string out = (folder.path() / "searchable.pdf").string();
    const Outcome run = ocr({scan.path(), "--lang", c.language, "-o", out});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto written = util::readWholeFile(out);
    EXPECT_EQ(testing::runQpdfCheck(written), 0);

    std::string expectedText;
    for (const auto& line : c.lines) expectedText += line + "\n";
    const std::string read = testing::pageText(written, 1);
    // For scripts without spaces between words, recall counts characters, since a whole line would
    // otherwise be a single word.
    const double recall = c.byCharacter ? wordRecall(charactersOf(expectedText), charactersOf(read))
                                        : wordRecall(testing::extractedWords(expectedText), testing::extractedWords(read));
    EXPECT_GE(recall, 0.95) << read;

    // Each original word box is widened by 2 points on every side.
    const double placed = placedInsideTheirWords(mupdfWords(original, 1), mupdfWords(written, 1), 2.0);
    EXPECT_GE(placed, 0.95);
  }
}

// The scan as a scanner that fed the sheet sideways writes it: the image turned in the page's user
// space and the page's /Rotate turning it back, so viewers show it upright.
std::vector<uint8_t> turnedScan(const std::vector<uint8_t>& upright, int rotate) {
  auto pdf = std::make_shared<QPDF>();
  pdf->processMemoryFile("scan", reinterpret_cast<const char*>(upright.data()), upright.size());
  auto page = pdf->getAllPages().at(0);
  auto box = page.getKey("/MediaBox");
  const double width = box.getArrayItem(2).getNumericValue(), height = box.getArrayItem(3).getNumericValue();
  const std::string w = std::to_string(width), h = std::to_string(height);
  // The cm matrix turns the content into the new media box: for 90, (x, y) goes to (h − y, x); for
  // 180, to (w − x, h − y); for 270, to (y, w − x). For example, at 90 the corner (w, h) lands at
  // (0, w), inside a box h wide and w high.
  const std::string matrix = rotate == 90 ? "0 1 -1 0 " + h + " 0" : rotate == 180 ? "-1 0 0 -1 " + w + " " + h : "0 -1 1 0 0 " + w;
  const bool quarter = rotate == 90 || rotate == 270;
  // For quarter turns the media box swaps width and height to hold the turned content.
  page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + (quarter ? h : w) + " " + (quarter ? w : h) + "]"));
  page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
  QPDFPageObjectHelper helper(page);
  // The matrix is prepended and the Q appended, so all of the original content is drawn inside the
  // one turned graphics state. The leading newline keeps Q apart from the last token before it.
  helper.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "q " + matrix + " cm\n"), true);
  helper.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "\nQ\n"), false);
  return testing::writePdf(*pdf);
}

TEST(OcrCommand, PlacesTheTextOverTheImageOnTurnedPages) {
  const std::vector<std::string> lines{"Rotated pages keep their words in place.", "Second line of the turned scan."};
  // Each turn of the page is checked against the same upright original.
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    const std::vector<testing::ScannedPageSpec> pages{pageOf(lines)};
    const auto original = testing::textPdf(pages);
    testing::TempFile scan(turnedScan(testing::scannedPdf(pages), rotate));
    testing::TempFolder folder;
    const std::string out = (folder.path() / "out.pdf").string();
    const Outcome run = ocr({scan.path(), "--lang", "eng", "-o", out});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto written = util::readWholeFile(out);
    EXPECT_EQ(testing::runQpdfCheck(written), 0);
    std::string expected;
    for (const auto& line : lines) expected += line + "\n";
    EXPECT_GE(wordRecall(testing::extractedWords(expected), testing::extractedWords(testing::pageText(written, 1))), 0.95);
    // MuPDF reads the turned page as shown, upright: the same places as on the upright original.
    EXPECT_GE(placedInsideTheirWords(mupdfWords(original, 1), mupdfWords(written, 1), 2.0), 0.95);
  }
}

TEST(OcrCommand, LeavesPagesWithTextAloneUnlessForcedAndRecognisesOnlyTheNamedPages) {
  // Page 1 is a text page, pages 2 and 3 are scans.
  const std::vector<testing::ScannedPageSpec> scans{pageOf({"Second page scanned"}), pageOf({"Third page scanned"})};
  auto scanned = testing::scannedPdf(scans);
  const auto textPage = testing::buildPdf({.pages = {{.text = "Already text"}}});
  // Put the text page in front of the scans with qpdf's page selection.
  testing::TempFile textFile(textPage);
  testing::TempFile scanFile(scanned);
  testing::TempFolder folder;
  const std::string mixed = (folder.path() / "mixed.pdf").string();
  // qpdf --empty --pages takes all pages of each file in turn, so the text page becomes page 1 and
  // the two scans pages 2 and 3.
  testing::runProgram({"qpdf", "--empty", "--pages", textFile.path(), scanFile.path(), "--", mixed});
  const std::string out = (folder.path() / "out.pdf").string();

  // Only pages 1 and 2 are named. Page 1 already has text and is reported as has-text, page 2 is
  // recognised, and page 3 stays without text.
  const Outcome run = ocr({mixed, "--lang", "eng", "--pages", "1-2", "--json", "-o", out});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto record = nlohmann::json::parse(run.output.substr(run.output.find('{')));
  EXPECT_EQ(record.at("languages"), "eng");
  ASSERT_EQ(record.at("pages").size(), 2u);
  EXPECT_EQ(record.at("pages")[0].at("status"), "has-text");
  EXPECT_EQ(record.at("pages")[1].at("status"), "recognised");
  EXPECT_GE(record.at("pages")[1].at("words").get<int>(), 3);
  const auto written = util::readWholeFile(out);
  EXPECT_EQ(testing::extractedWords(testing::pageText(written, 1)), (std::vector<std::string>{"Already", "text"}));
  EXPECT_EQ(testing::extractedWords(testing::pageText(written, 2)), (std::vector<std::string>{"Second", "page", "scanned"}));
  EXPECT_EQ(testing::pageText(written, 3), "") << "page 3 was not named";

  // --force makes page 1 be recognised despite the text it already has.
  const Outcome forced = ocr({mixed, "--lang", "eng", "--pages", "1", "--force", "--json", "-o", out});
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(nlohmann::json::parse(forced.output.substr(forced.output.find('{'))).at("pages")[0].at("status"), "recognised");
}

TEST(OcrCommand, RefusesWithASentenceAndWritesNothing) {
  testing::TempFile scan(testing::scannedPdf({pageOf({"Nothing to see"})}));
  testing::TempFolder folder;
  const std::string out = (folder.path() / "out.pdf").string();
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases{
      {"a language that is no tag", {"--lang", "not a tag!"}, "corvex ocr: Invalid language: not a tag!"},
      {"a language whose data are not installed", {"--lang", "tlh"}, "corvex ocr: Failed to create OCR engine: "},
      {"a page that does not exist", {"--pages", "4"}, "corvex ocr: Invalid page range: 4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{scan.path(), "-o", out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome run = ocr(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Checked inside the loop, so each refusal is shown to create no output file.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace corvex::cli
