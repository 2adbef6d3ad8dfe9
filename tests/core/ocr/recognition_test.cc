/*
 * Checks OCR recognition end to end. A page spec is drawn twice: once as a text PDF, whose text
 * positions serve as the reference, and once as an image-only scan that is rendered back to pixels
 * and fed to a Recognizer. Recognised words are scored by recall against the drawn text, and each
 * drawn line must be matched by a block whose bounds, given as page fractions, land near the drawn
 * ink. Further tests drive performOcr through Base64 images and string outcomes, pin the JSON
 * layout of a result and of the availability record, and time one dense page.
 */
#include "core/ocr/recognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ocr/languages.h"
#include "core/util/base64.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/core/support/scanned_pages.h"

namespace corvex::ocr {
namespace {

using testing::ScannedLine;
using testing::ScannedPageSpec;

// The scan and its raster both use this resolution, so the recognizer is told the same dpi the
// pixels were made at; a 12-point line is then 12 * 300 / 72 = 50 pixels tall.
constexpr double SCAN_DPI = 300;

// Splits on whitespace and trims leading and trailing punctuation from each token while keeping
// inner marks, so "dog." gives dog and don't stays whole; tokens made only of punctuation are
// dropped.
std::vector<std::string> wordsOf(const std::string& text) {
  constexpr std::string_view PUNCTUATION = ".,;:!?\"'()";
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    const auto first = word.find_first_not_of(PUNCTUATION);
    if (first == std::string::npos) continue;
    // The length runs from the first to the last non-punctuation character inclusive, hence the +
    // 1.
    words.push_back(word.substr(first, word.find_last_not_of(PUNCTUATION) - first + 1));
  }
  return words;
}

// CJK ideographs (U+3400 to U+9FFF: three-byte UTF-8 sequences led by E3 to E9), one string each;
// punctuation left out.
std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> characters;
  // Stepping one byte at a time is enough: UTF-8 continuation bytes lie in 0x80 to 0xBF, so only a
  // lead byte can pass the E3 to E9 test.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The E3 case with a second byte below 0x90 covers U+3000 to U+33FF, where the ideographic
    // full stop lies; i + 2 < size keeps a cut-off sequence out.
    if (lead >= 0xE3 && lead <= 0xE9 && i + 2 < text.size() && !(lead == 0xE3 && static_cast<unsigned char>(text[i + 1]) < 0x90))
      characters.push_back(text.substr(i, 3));
  }
  return characters;
}

// The share of `known` found in `found`, each found item used once.
double recall(const std::vector<std::string>& known, std::vector<std::string> found) {
  std::size_t hits = 0;
  for (const auto& item : known) {
    // found is a copy, so erasing a match consumes it without touching the caller's list; known
    // {the, the, fox} against found {the, fox} gives 2 of 3.
    if (const auto at = std::ranges::find(found, item); at != found.end()) {
      ++hits;
      found.erase(at);
    }
  }
  // An empty reference counts as full recall rather than dividing by zero.
  return known.empty() ? 1 : static_cast<double>(hits) / known.size();
}

struct InkBox {
  double left, right, baseline;  // points, origin top left
};

// Where the text of each line lies on the text page, as MuPDF reads it.
InkBox drawnBox(const std::vector<render::TextItem>& items, const ScannedLine& line, double pageHeight) {
  // left starts at the largest double and right at zero, so the first matching item sets both; if
  // nothing matches, left stays at that maximum.
  InkBox box{std::numeric_limits<double>::max(), 0, 0};
  for (const auto& item : items) {
    // transform[5] is the baseline y in PDF space, which grows upward, so subtracting it from the
    // page height gives the top-left origin; transform[4] is the item's x.
    const double baseline = pageHeight - item.transform[5];
    // Only items whose baseline lies from line.y down to 1.2 em below it belong to the line;
    // space-only items are skipped so they don't widen the box, and the baseline kept is that of
    // the last match.
    if (baseline < line.y || baseline > line.y + 1.2 * line.fontSize || item.str.find_first_not_of(' ') == std::string::npos) continue;
    box = {std::min(box.left, item.transform[4]), std::max(box.right, item.transform[4] + item.width), baseline};
  }
  return box;
}

struct ScriptCase {
  const char* name;
  std::string languages;
  ScannedPageSpec page;
  // Selects recall over single ideographs instead of words, since the Chinese lines have no spaces
  // to split on.
  bool ideographs;
  // Share of reference words or ideographs that must be recognised; a case may lower it.
  double minimumRecall = 0.95;
};

const std::vector<ScriptCase> SCRIPT_CASES = {
    {"a Latin paragraph",
     "eng",
     {.lines = {{"The quick brown fox jumps over the lazy dog near the river bank.", 72, 90, 12},
                {"Scanned pages carry no text until recognition finds their words.", 72, 108, 12},
                {"Invoices, letters and contracts arrive on paper every single day.", 72, 126, 12},
                {"Seven wizards quietly judged the box of fourteen mixed pancakes.", 72, 144, 12},
                {"Search, select and copy work once the hidden layer is written.", 90, 400, 16}}},
     false},
    {"Cyrillic",
     "rus",
     {.lines = {{"Съешь же ещё этих мягких французских булок, да выпей чаю.", 72, 100, 14},
                {"Широкая электрификация южных губерний даст толчок хозяйству.", 72, 124, 14},
                {"Сканированные страницы не содержат текста.", 100, 300, 18}}},
     false},
    {"Greek",
     "ell",
     {.lines = {{"Η γρήγορη καφέ αλεπού πηδάει πάνω από τον σκύλο.", 72, 100, 16},
                {"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία της πόλης.", 72, 128, 16},
                {"Οι σαρωμένες σελίδες δεν έχουν κείμενο.", 120, 320, 18}}},
     false,
     // Debian's Greek data misread two of these 21 words (ζ as έ, and a doubled μ).
     0.9},
    {"Chinese",
     "chi_sim",
     {.lines = {{"我们在纸上写下这些文字。", 72, 100, 18},
                {"扫描的页面没有可以搜索的文本。", 72, 130, 18},
                {"识别以后用户可以复制和查找内容。", 150, 300, 22}}},
     true},
};

TEST(OcrRecognition, FindsTheWordsOfScannedPagesWhereTheyWereDrawn) {
  for (const auto& c : SCRIPT_CASES) {
    SCOPED_TRACE(c.name);
    const auto text = testing::textPdf({c.page});
    // Text items of the text PDF give the reference position of each line.
    const auto items = render::openRenderDocument(text)->pageTextContent(0).items;
    const auto scan = testing::scannedPdf({c.page}, SCAN_DPI);
    // The scan must pass qpdf's check and carry no text, so any text found afterwards comes from
    // recognition.
    EXPECT_EQ(testing::runQpdfCheck(scan), 0);
    EXPECT_EQ(testing::pageText(scan, 1), "") << "a scanned page carries no text";
    const auto raster = testing::renderedPage(scan, 0, SCAN_DPI);

    // The Recognizer takes engine language codes such as eng or chi_sim.
    Recognizer recognizer(c.languages);
    // bytesPerPixel 4 matches the RGBA raster.
    const auto result = recognizer.recognize(
        {.pixels = raster.rgba, .width = raster.width, .height = raster.height, .bytesPerPixel = 4, .dpi = static_cast<int>(SCAN_DPI)});

    std::string known, lines;
    for (const auto& line : c.page.lines) known += line.text + " ";
    for (const auto& block : result.blocks) lines += block.text + "\n";
    // Adding a line feed to fullText and to every block text checks that fullText is the block
    // texts joined by single line feeds, with none at the end: blocks A and B must give A, line
    // feed, B.
    EXPECT_EQ(result.fullText + "\n", lines) << "the full text is the lines, each ended by a line feed";
    const double found =
        c.ideographs ? recall(charactersOf(known), charactersOf(result.fullText)) : recall(wordsOf(known), wordsOf(result.fullText));
    EXPECT_GE(found, c.minimumRecall) << result.fullText;

    for (const auto& block : result.blocks) {
      // A fatal failure here ends the whole test, including the remaining script cases.
      ASSERT_FALSE(block.words.empty()) << block.text;
      // Bounds are x, y, width, height as page fractions, so starting the minimum at 1 and the
      // maximum at 0 lets the first word set both.
      double minX = 1, minY = 1, maxX = 0, maxY = 0;
      for (const auto& w : block.words) {
        minX = std::min(minX, w.bounds[0]), minY = std::min(minY, w.bounds[1]);
        maxX = std::max(maxX, w.bounds[0] + w.bounds[2]), maxY = std::max(maxY, w.bounds[1] + w.bounds[3]);
        EXPECT_GE(w.engineConfidence, 0.0) << w.text;
        EXPECT_LE(w.engineConfidence, 1.0) << w.text;
      }
      // A block's box must be exactly the union of its words' boxes.
      EXPECT_NEAR(block.bounds[0], minX, 1e-9);
      EXPECT_NEAR(block.bounds[1], minY, 1e-9);
      EXPECT_NEAR(block.bounds[0] + block.bounds[2], maxX, 1e-9);
      EXPECT_NEAR(block.bounds[1] + block.bounds[3], maxY, 1e-9);
    }

    // Page size in points, to turn fractional bounds back into the points that drawnBox reports.
    const double w = c.page.width, h = c.page.height;
    for (const auto& line : c.page.lines) {
      SCOPED_TRACE(line.text);
      const auto drawn = drawnBox(items, line, h);
      const double fs = line.fontSize;
      // The block whose ink holds the middle of the line's lower-case letters.
      const auto block = std::ranges::find_if(result.blocks, [&](const TextBlock& b) {
        // 0.3 em above the baseline falls about midway up the lower-case letters; with fs 12 and
        // baseline 100 this is 96.4 points, divided by h to compare with fractional bounds.
        const double middle = (drawn.baseline - 0.3 * fs) / h;
        return b.bounds[1] <= middle && middle <= b.bounds[1] + b.bounds[3];
      });
      ASSERT_NE(block, result.blocks.end()) << "no recognised line at the drawn one";
      // Left edges may differ by up to 0.3 em.
      EXPECT_NEAR(block->bounds[0] * w, drawn.left, 0.3 * fs);
      // The ink ends before the last advance does (a full-width stop leaves most of its em blank).
      const double right = (block->bounds[0] + block->bounds[2]) * w;
      EXPECT_GT(right, drawn.right - 0.9 * fs);
      EXPECT_LT(right, drawn.right + 0.3 * fs);
      // Top must lie 0.5 to 0.95 em above the baseline, and bottom from 0.1 em above to 0.5 em
      // below it to allow descenders; for fs 12 and baseline 100, top is in (88.6, 94) and bottom
      // in (98.8, 106).
      const double top = block->bounds[1] * h, bottom = (block->bounds[1] + block->bounds[3]) * h;
      EXPECT_GT(top, drawn.baseline - 0.95 * fs);
      EXPECT_LT(top, drawn.baseline - 0.5 * fs);
      EXPECT_GT(bottom, drawn.baseline - 0.1 * fs);
      EXPECT_LT(bottom, drawn.baseline + 0.5 * fs);
    }
  }
}

// Flattens both outcomes into one string, the JSON dump on success or "error: " plus the message
// of a thrown Error, so the table below compares text alone.
std::string outcomeOf(std::string_view imageBase64, const std::optional<std::string>& language) {
  try {
    return performOcr(imageBase64, language).dump();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

std::string base64Of(const std::vector<uint8_t>& bytes) { return util::encodeBase64(bytes); }

// Draws a text page, renders it at the given dpi and returns its PNG as Base64.
std::string pngPage(const ScannedPageSpec& page, double dpi) {
  return base64Of(testing::pngOf(testing::renderedPage(testing::textPdf({page}), 0, dpi)));
}

std::string whitePng(int width, int height) {
  // Every byte 255 makes opaque white RGBA; 4ul makes the size arithmetic unsigned long.
  return base64Of(testing::pngOf({.width = width, .height = height, .rgba = std::vector<uint8_t>(4ul * width * height, 255)}));
}

TEST(OcrRecognition, CommandAnswersTheResultOrTheFailedStepsSentence) {
  const std::string greeting = pngPage({.lines = {{"Hello recognition world", 20, 30, 20}}, .width = 320, .height = 90}, 200);
  const std::string notAnImage = "Just some words, not an image at all.";
  const struct {
    const char* name;
    std::string image;
    std::optional<std::string> language;
    std::string expected;  // the whole answer, or the start of the failure
  } cases[] = {
      {"a line of text", greeting, std::nullopt, R"("full_text":"Hello recognition world")"},
      {"a language tag", greeting, "en-US", R"("full_text":"Hello recognition world")"},
      {"a 1 × 1 image", whitePng(1, 1), std::nullopt, R"({"success":true,"text_blocks":[],"full_text":"","error":null})"},
      {"a blank page", whitePng(850, 1100), "eng", R"({"success":true,"text_blocks":[],"full_text":"","error":null})"},
      {"data that are not Base64", "not*base64!", std::nullopt, "error: Failed to decode image: "},
      {"Base64 of bytes that are no image", base64Of({notAnImage.begin(), notAnImage.end()}), std::nullopt,
       "error: Failed to create decoder: "},
      {"an empty image", "", std::nullopt, "error: Failed to create decoder: "},
      {"a truncated PNG", greeting.substr(0, 60), std::nullopt, "error: Failed to create decoder: "},
      {"a malformed language tag", greeting, "not a tag!", "error: Invalid language: not a tag!"},
      {"a language whose data are missing", greeting, "tlh", "error: Failed to create OCR engine: "},
      {"another language whose data are missing", greeting, "sw", "error: Failed to create OCR engine: "},
      {"an image wider than the engine takes", whitePng(MAX_RECOGNITION_SIDE + 1, 1), std::nullopt, "error: Failed to start recognition: "},
  };
  // The truncated PNG keeps 60 Base64 characters, which decode cleanly to 45 bytes, so that case
  // fails at the decoder rather than at Base64.
  for (const auto& c : cases) {
    const auto answer = outcomeOf(c.image, c.language);
    // Answers expected to start with error: or { are checked as prefixes; a bare fragment such as
    // the full_text pair only has to appear somewhere, since the blocks written before it vary.
    if (c.expected.starts_with("error: ") || c.expected.starts_with("{"))
      EXPECT_TRUE(answer.starts_with(c.expected)) << c.name << ": " << answer;
    else
      EXPECT_NE(answer.find(c.expected), std::string::npos) << c.name << ": " << answer;
  }
}

TEST(OcrRecognition, RecordKeepsItsFieldOrderAndWritesNonFiniteNumbersAsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Values are binary fractions that the dump prints exactly; the second word mixes NaN with both
  // infinities.
  const RecognitionResult result{.blocks = {{.text = "Total 12",
                                             .bounds = {0.25, 0.5, 0.125, 0.0625},
                                             .engineConfidence = 0.875,
                                             .words = {{.text = "Total", .bounds = {0.25, 0.5, 0.0625, 0.0625}, .engineConfidence = 0.75},
                                                       {.text = "12", .bounds = {0.3125, nan, 0.0625, inf}, .engineConfidence = -inf}}},
                                            {.text = "Alone", .bounds = {0, 0, 1, 0.1}, .engineConfidence = nan}},
                                 .fullText = "Total 12\nAlone"};
  // Blocks are written with a confidence of 1.0 whatever engineConfidence holds, even NaN, while
  // words carry neither confidence nor nested words; each non-finite number becomes null, and
  // whole-number doubles print as 0.0 and 1.0.
  EXPECT_EQ(recognitionResultJson(result).dump(),
            R"({"success":true,"text_blocks":[)"
            R"({"text":"Total 12","confidence":1.0,"bounds":[0.25,0.5,0.125,0.0625],"engine_confidence":0.875,"words":[)"
            R"({"text":"Total","bounds":[0.25,0.5,0.0625,0.0625],"engine_confidence":0.75},)"
            R"({"text":"12","bounds":[0.3125,null,0.0625,null],"engine_confidence":null}]},)"
            R"({"text":"Alone","confidence":1.0,"bounds":[0.0,0.0,1.0,0.1],"engine_confidence":null,"words":[]}],)"
            R"("full_text":"Total 12\nAlone","error":null})");
}

TEST(OcrRecognition, AvailabilityNamesTheEngineAndItsInstalledLanguages) {
  const auto record = performOcr(whitePng(1, 1), "eng");  // the engine works here at all
  ASSERT_TRUE(record["success"].get<bool>());
  const auto availability = ocrAvailability();
  std::vector<std::string> keys;
  for (const auto& [key, value] : availability.items()) keys.push_back(key);
  // The expected key list is not alphabetical, so this checks the order in which the record's
  // fields were set.
  EXPECT_EQ(keys, (std::vector<std::string>{"available", "platform", "engine", "languages", "default_language"}));
  EXPECT_TRUE(availability["available"].get<bool>());
  EXPECT_EQ(availability["platform"], "Linux");
  EXPECT_TRUE(availability["engine"].get<std::string>().starts_with("Tesseract 5.")) << availability["engine"];
  std::vector<std::string> names;
  bool english = false;
  // Each language carries a name, a code and a tag; English must appear as code eng with tag en,
  // and the names must be sorted.
  for (const auto& language : availability["languages"]) {
    names.push_back(language["name"]);
    english = english || (language["code"] == "eng" && language["tag"] == "en");
  }
  EXPECT_TRUE(english);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  // The default must agree with what engineLanguagesFor picks when no language is asked for.
  EXPECT_EQ(availability["default_language"], engineLanguagesFor(std::nullopt));
}

TEST(OcrRecognition, LetterPageAt300DpiTakesSeconds) {
  ScannedPageSpec page;
  for (int i = 0; i < 40; ++i)
    page.lines.push_back(
        {"Line " + std::to_string(i + 1) + " of a dense page with ordinary words on it, set in twelve points.", 72, 72 + 16.0 * i, 12});
  const auto raster = testing::renderedPage(testing::textPdf({page}), 0, SCAN_DPI);
  Recognizer recognizer("eng");
  const auto start = std::chrono::steady_clock::now();
  const auto result = recognizer.recognize({.pixels = raster.rgba, .width = raster.width, .height = raster.height, .dpi = 300});
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Records the time as a test property for reports, and prints it too.
  RecordProperty("seconds", std::to_string(elapsed.count()));
  std::cout << "one 300-dpi Letter page (eng, 40 lines): " << elapsed.count() << " s\n";
  // Each drawn line must come back as its own block.
  EXPECT_EQ(result.blocks.size(), page.lines.size());
  // The run must finish in under 20 seconds.
  EXPECT_LT(elapsed.count(), 20);
}

}  // namespace
}  // namespace corvex::ocr
