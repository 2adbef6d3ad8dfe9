/*
 * Runs corvex redact as a separate process on one-page fixtures that read "Alpha Bravo Charlie",
 * and checks which words survive as two different text extractors read them back. Fixtures come
 * from buildPdf, optionally with a page rotation, or are assembled by hand so the content stream
 * sits behind an ASCIIHexDecode plus FlateDecode chain. The tests cover file and standard-output
 * targets, the --json record, engine warnings that end with exit status 3, refusals with status 2
 * that write nothing, and the help text.
 */
#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

// "Alpha Bravo Charlie" in Helvetica 24 on the baseline y = 692 from x = 72 of the unrotated page;
// these rectangles cover one word each.
const std::string ALPHA = "1:70,686,65,26";
// Rectangles read PAGE:X,Y,W,H. BRAVO spans x 138 to 204 and y 686 to 712, between ALPHA's right
// edge at 135 and CHARLIE's left edge at 207, so each box covers one word and leaves its
// neighbours alone.
const std::string BRAVO = "1:138,686,66,26";
const std::string CHARLIE = "1:207,686,80,26";

std::vector<std::string> wordsOf(const std::string& text) { return testing::extractedWords(text); }

// The rotation goes to buildPdf unchanged; the same rectangles serve every rotation, because they
// are given in unrotated coordinates.
std::vector<uint8_t> threeWords(std::optional<int> rotate = std::nullopt) {
  return testing::buildPdf({.pages = {{.text = "Alpha Bravo Charlie", .rotate = rotate}}});
}

// The same page with its content stream written through two filters, as some producers do.
std::vector<uint8_t> threeWordsThroughAFilterChain() {
  // Same font, size, position and text as threeWords, so the shared rectangles still fit this
  // page.
  const std::string content = "BT /F1 24 Tf 72 692 Td (Alpha Bravo Charlie) Tj ET";
  Pl_Buffer deflated("deflated");
  // Flate writes its compressed output into the buffer; the buffer is complete only after finish()
  // flushes it.
  Pl_Flate flate("flate", &deflated, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  flate.finish();
  const auto compressed = deflated.getBufferSharedPointer();
  std::string hex;
  static const char* digits = "0123456789ABCDEF";
  // Each compressed byte becomes two uppercase hex digits, high nibble first, so a byte 0xA5
  // yields "A5".
  for (size_t k = 0; k < compressed->getSize(); ++k) {
    hex += digits[compressed->getBuffer()[k] >> 4];
    hex += digits[compressed->getBuffer()[k] & 15];
  }
  // The '>' marks the end of ASCIIHex data.
  hex += '>';
  auto pdf = testing::newPdf();
  auto page =
      testing::addPage(*pdf, "", QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // Filters apply in array order, so a reader first turns the hex text into bytes and then
  // inflates them; the data passed in is already encoded, so it is stored as it is.
  page.getKey("/Contents").replaceStreamData(hex, QPDFObjectHandle::parse("[/ASCIIHexDecode /FlateDecode]"), QPDFObjectHandle::newNull());
  // Written as the streams are, not decoded and compressed again.
  QPDFWriter writer(*pdf);
  writer.setOutputMemory();
  // Without decode level none and with compression left on, the writer could store the stream
  // under a single filter, and the check that the file still holds the two-filter array would
  // fail.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

// Runs the binary's redact subcommand and returns its status and output together as an Outcome.
Outcome redact(const std::vector<std::string>& arguments) { return runCorvex("redact", arguments); }

TEST(RedactCommand, RemovesTheTextUnderEachRectangleInUnrotatedUserSpace) {
  struct Case {
    std::string name;
    std::vector<uint8_t> input;
    std::vector<std::string> rects;
    std::vector<std::string> remaining;
  };
  // Rectangles stay in the unrotated page's user space, so BRAVO still removes Bravo on the page
  // turned 90, and ALPHA still removes Alpha on the page turned 180.
  const std::vector<Case> cases{
      {"one rectangle", threeWords(), {BRAVO}, {"Alpha", "Charlie"}},
      {"a page shown turned keeps its unrotated coordinates", threeWords(90), {BRAVO}, {"Alpha", "Charlie"}},
      {"a page turned upside down", threeWords(180), {ALPHA}, {"Bravo", "Charlie"}},
      {"two rectangles on one page", threeWords(), {ALPHA, CHARLIE}, {"Bravo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFile in(c.input);
    testing::TempFolder folder;
    const std::string out = (folder.path() / "out.pdf").string();
    std::vector<std::string> arguments{in.path(), "-o", out};
    for (const auto& rect : c.rects) arguments.insert(arguments.end(), {"--rect", rect});
    const Outcome run = redact(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    // A successful run that writes to a file prints nothing.
    EXPECT_EQ(run.output, "");
    const auto written = util::readWholeFile(out);
    EXPECT_EQ(testing::runQpdfCheck(written), 0);
    EXPECT_EQ(wordsOf(testing::pageText(written, 1)), c.remaining);
    // A second, independent extractor must agree, so text hidden from one reader but still present
    // for another fails the case.
    EXPECT_EQ(wordsOf(testing::extractTextWith("mutool", written)), c.remaining);
  }
}

TEST(RedactCommand, WritesToStandardOutputAndPrintsARecord) {
  testing::TempFile in(threeWords());
  // "-o -" sends the PDF bytes to standard output; rfind at position 0 checks that the output
  // starts with the PDF header.
  const Outcome piped = redact({in.path(), "--rect", BRAVO, "-o", "-"});
  ASSERT_EQ(piped.status, 0);
  const std::vector<uint8_t> bytes(piped.output.begin(), piped.output.end());
  ASSERT_EQ(piped.output.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(wordsOf(testing::pageText(bytes, 1)), (std::vector<std::string>{"Alpha", "Charlie"}));

  testing::TempFolder folder;
  const std::string out = (folder.path() / "out.pdf").string();
  // With --json the record gives the written path, its exact size on disk, the engine name and an
  // empty warnings array.
  const Outcome recorded = redact({in.path(), "--rect", BRAVO, "-o", out, "--json"});
  ASSERT_EQ(recorded.status, 0) << recorded.output;
  const auto record = nlohmann::json::parse(recorded.output);
  EXPECT_EQ(record.at("output"), out);
  EXPECT_EQ(record.at("outputBytes"), fs::file_size(out));
  EXPECT_EQ(record.at("engineUsed"), "zid-oroz-rect-redact");
  EXPECT_EQ(record.at("warnings"), nlohmann::json::array());
}

TEST(RedactCommand, PrintsTheEnginesWarningsAndExitsWithThree) {
  testing::TempFile in(threeWordsThroughAFilterChain());
  const auto fixture = util::readWholeFile(in.path());
  // These two assertions check the fixture itself: the two-filter array survived writing, and all
  // three words can be read before any redaction.
  ASSERT_NE(std::string(fixture.begin(), fixture.end()).find("/ASCIIHexDecode /FlateDecode"), std::string::npos);
  ASSERT_EQ(wordsOf(testing::pageText(util::readWholeFile(in.path()), 1)), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  testing::TempFolder folder;
  const std::string out = (folder.path() / "out.pdf").string();
  // The engine warns about the filter chain yet still writes the output with Bravo gone; status 3
  // marks a run that finished with warnings.
  const Outcome loud = redact({in.path(), "--rect", BRAVO, "-o", out});
  EXPECT_EQ(loud.status, 3);
  EXPECT_NE(loud.output.find("corvex redact: warning: Page 1 stream"), std::string::npos) << loud.output;
  EXPECT_NE(loud.output.find("filter chain"), std::string::npos) << loud.output;
  EXPECT_EQ(wordsOf(testing::pageText(util::readWholeFile(out), 1)), (std::vector<std::string>{"Alpha", "Charlie"}));

  // --quiet silences the warning text but not the exit status.
  const Outcome quiet = redact({in.path(), "--rect", BRAVO, "-o", out, "--quiet"});
  EXPECT_EQ(quiet.status, 3);
  EXPECT_EQ(quiet.output, "");
}

TEST(RedactCommand, ARefusedOrMistypedJobWritesNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> rects;
    std::string message;
  };
  // The first case pairs a valid rectangle with one on page 2 of a one-page file, and the whole
  // job is refused, not just that rectangle; the rest are malformed: three numbers, page zero, no
  // page, zero width, nan and a trailing unit.
  const std::vector<Case> cases{
      {"a page beyond the document", {BRAVO, "2:10,10,50,50"}, "corvex redact: Page 2 is out of bounds for zid-oroz rectangle redaction."},
      {"three numbers", {"1:10,10,50"}, "--rect needs PAGE:X,Y,W,H"},
      {"page zero", {"0:10,10,50,50"}, "--rect needs PAGE:X,Y,W,H"},
      {"no page", {"10,10,50,50"}, "--rect needs PAGE:X,Y,W,H"},
      {"zero width", {"1:10,10,0,50"}, "--rect needs PAGE:X,Y,W,H"},
      {"not a number", {"1:10,10,nan,50"}, "--rect needs PAGE:X,Y,W,H"},
      {"trailing text", {"1:10,10,50,50pt"}, "--rect needs PAGE:X,Y,W,H"},
  };
  testing::TempFile in(threeWords());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::string fresh = (folder.path() / "fresh.pdf").string();
    std::vector<std::string> arguments{in.path(), "-o", fresh};
    for (const auto& rect : c.rects) arguments.insert(arguments.end(), {"--rect", rect});
    const Outcome run = redact(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Each case has its own empty folder, so any file appearing there, whether temporary or final,
    // counts as a write.
    EXPECT_TRUE(fs::is_empty(folder.path())) << "something was written";
  }
  // An existing output stays as it was.
  const std::vector<uint8_t> before{'k', 'e', 'e', 'p'};
  testing::TempFile existing(before);
  // A refusal for page 3 must leave an existing target exactly as it was, byte for byte.
  EXPECT_EQ(redact({in.path(), "-o", existing.path(), "--rect", "3:1,1,5,5"}).status, 2);
  EXPECT_EQ(util::readWholeFile(existing.path()), before);
}

TEST(RedactCommand, HelpShowsTheRectangleFormatAndAnExample) {
  // Help exits 0 and shows both the rectangle option and an example block.
  const Outcome help = redact({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--rect"), std::string::npos);
  EXPECT_NE(help.output.find("Example:\n  corvex redact "), std::string::npos) << help.output;
}

}  // namespace
}  // namespace corvex::cli
