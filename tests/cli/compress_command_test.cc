/*
 * Runs the real `corvex compress` binary on generated PDFs and checks the written file, the
 * printed summary or JSON record, and the refusals. roomyDocument builds three pages, each with a
 * line of text and 300 strokes written with six-decimal numbers, which the first test expects to
 * shrink while its text and a qpdf check stay intact. The second test compresses a file that was
 * already compressed and expects it kept byte for byte. The last test checks that an unsupported
 * stream filter or an unknown level writes no output.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

Outcome compress(const std::vector<std::string>& arguments) { return runCorvex("compress", arguments); }

// Drawing and text as an office suite writes them: fixed-point numbers with six decimals.
std::vector<uint8_t> roomyDocument() {
  auto qpdf = testing::newPdf();
  // One Helvetica font resource is passed to every page, so /F1 in each page's text resolves.
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  for (int page = 0; page < 3; ++page) {
    std::string content = "BT /F1 12.000000 Tf 72.000000 720.000000 Td (Quarterly figures) Tj ET\n";
    // Each page gets 300 strokes; line % 17 and line % 13 vary the end points, and page * 3 + line
    // makes each page's content differ.
    for (int line = 0; line < 300; ++line)
      content += "0.500000 w\n" + std::to_string(72 + line % 17) + ".000000 " + std::to_string(700 - line * 2) + ".000000 m\n" +
                 std::to_string(540 - line % 13) + ".000000 " + std::to_string(page * 3 + line) + ".000000 l\nS\n";
    testing::addPage(*qpdf, content, resources);
  }
  return testing::writePdf(*qpdf);
}

TEST(CompressCommand, WritesASmallerFileAndPrintsTheSizesAndChanges) {
  testing::TempFolder folder;
  const auto input = roomyDocument();
  const fs::path in = folder.path() / "report.pdf";
  const fs::path out = folder.path() / "report_high.pdf";
  util::writeFileAtomically(in, input);

  const Outcome run = compress({in.string(), "--level", "high", "-o", out.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto output = util::readWholeFile(out);
  // The output must be smaller, must pass qpdf's check, and page 3 must still hold its text.
  EXPECT_LT(output.size(), input.size());
  EXPECT_EQ(testing::runQpdfCheck(output), 0);
  EXPECT_EQ(testing::pageText(output, 3), "Quarterly figures");
  // The summary must name both sizes in bytes, taken from the actual files rather than fixed
  // numbers.
  EXPECT_NE(run.output.find("(" + std::to_string(input.size()) + " bytes) -> "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("(" + std::to_string(output.size()) + " bytes), "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("% smaller"), std::string::npos) << run.output;
  // The message counts 3 content streams, one for each page that roomyDocument made.
  EXPECT_NE(run.output.find("zid-oroz structural optimizer recompressed 3 page content streams with Flate."), std::string::npos)
      << run.output;
}

TEST(CompressCommand, JsonNamesTheSizesAndAnAlreadySmallFileIsKeptAsItWas) {
  testing::TempFolder folder;
  const fs::path in = folder.path() / "in.pdf";
  const fs::path once = folder.path() / "once.pdf";
  const fs::path twice = folder.path() / "twice.pdf";
  util::writeFileAtomically(in, roomyDocument());
  // The quiet first pass writes the file that the JSON run below takes as its input.
  ASSERT_EQ(compress({in.string(), "-o", once.string(), "--quiet"}).status, 0);

  // Standard output holds the record alone; the summary and the warnings go to standard error.
  int status = -1;
  // Running through sh lets 2>/dev/null drop standard error, so the parse below fails if anything
  // besides the record reaches standard output.
  const std::string standardOutput = testing::runProgram(
      {"sh", "-c", "\"$0\" compress \"$1\" --level low --json -o \"$2\" 2>/dev/null", CORVEX_BINARY, once.string(), twice.string()},
      &status);
  ASSERT_EQ(status, 0) << standardOutput;
  const auto record = nlohmann::json::parse(standardOutput);
  EXPECT_EQ(record.at("level"), "low");
  // A second pass over an already compressed file must keep the original, with equal sizes in the
  // record and identical bytes on disk.
  EXPECT_EQ(record.at("keptOriginal"), true);
  EXPECT_EQ(record.at("beforeBytes"), record.at("afterBytes"));
  EXPECT_EQ(util::readWholeFile(twice), util::readWholeFile(once));
}

TEST(CompressCommand, RefusesWhatItCannotDoAndWritesNothing) {
  testing::TempFolder folder;
  const fs::path in = folder.path() / "in.pdf";
  const fs::path out = folder.path() / "out.pdf";
  auto qpdf = testing::newPdf();
  // The page's content stream is marked /JBIG2Decode, a filter the optimizer refuses, which forces
  // the refusal path.
  testing::addPage(*qpdf, "0 0 m 9 9 l S").getKey("/Contents").getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
  util::writeFileAtomically(in, testing::writePdf(*qpdf));

  const Outcome refused = compress({in.string(), "-o", out.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("corvex compress: zid-oroz structural optimizer does not support this PDF yet: Page 1 stream 1 is "
                                "unsupported: /JBIG2Decode stream encoding not supported"),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(out));

  // An unknown level only has to fail with a message naming --level; the exact status is not fixed
  // here.
  const Outcome badLevel = compress({in.string(), "--level", "extreme", "-o", out.string()});
  EXPECT_NE(badLevel.status, 0);
  EXPECT_NE(badLevel.output.find("--level"), std::string::npos) << badLevel.output;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace corvex::cli
