// `corvex codes`: the real binary drawing codes (read back by zbarimg) and scanning a PDF whose
// pages carry codes placed as pictures (checked against mutool's rendering read by zbarimg).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/convert/codes/code_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

// Every test here uses this wrapper, so each call runs the real binary with `codes` as its verb.
Outcome codes(const std::vector<std::string>& arguments) { return runCorvex("codes", arguments); }

// Draws a code with the binary and returns the PNG.
std::vector<uint8_t> made(const std::vector<std::string>& arguments) {
  // The PNG goes into a temporary folder and is read back before the folder is removed at return.
  testing::TempFolder folder;
  const std::string out = (folder.path() / "code.png").string();
  std::vector<std::string> all{"make"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The output option follows the caller's arguments, so every call writes code.png inside its own
  // fresh folder.
  all.insert(all.end(), {"-o", out});
  const auto run = codes(all);
  // A failed draw throws with everything the binary printed, so a test stops on that text instead
  // of reading a file that was never written.
  if (run.status != 0) throw std::runtime_error(run.output);
  return util::readWholeFile(out);
}

TEST(CodesMake, DrawsQrCodesAndBarcodesOutsideReadersRead) {
  const auto qr = made({"--qr", "https://corvexpdf.example/cli"});
  // With no size option, a QR code is expected to be 512 pixels wide, and zbarimg must read back
  // exactly the one value.
  EXPECT_EQ(testing::decodePng(qr).width, 512);
  EXPECT_EQ(testing::zbarSymbols(qr), std::vector<std::string>{"https://corvexpdf.example/cli"});

  const auto barcode = made({"--code128", "CLI-0001", "--height", "60"});
  // The expected height, 10 + 60 + 2 + 20 + 10 = 102, contains the given --height of 60; the other
  // terms are fixed.
  EXPECT_EQ(testing::decodePng(barcode).height, 10 + 60 + 2 + 20 + 10);
  EXPECT_EQ(testing::zbarSymbols(barcode), std::vector<std::string>{"CLI-0001"});
}

TEST(CodesMake, RefusesABlankValueAndTwoKindsAtOnce) {
  testing::TempFolder folder;
  const std::string out = (folder.path() / "code.png").string();
  // A value made only of spaces counts as blank: status 2, the message, and no PNG written.
  const auto blank = codes({"make", "--qr", "  ", "-o", out});
  EXPECT_EQ(blank.status, 2);
  EXPECT_NE(blank.output.find("corvex codes make: QR code value is required."), std::string::npos) << blank.output;
  EXPECT_FALSE(std::filesystem::exists(out));

  const auto none = codes({"make", "-o", out});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.output.find("Give the value with either --qr TEXT or --code128 TEXT."), std::string::npos) << none.output;
  // Giving both --qr and --code128 is also a usage error with status 2.
  EXPECT_EQ(codes({"make", "--qr", "a", "--code128", "b", "-o", out}).status, 2);
}

// Page 1: a QR code where the editor places codes (36, 36 from the top left); page 2: a barcode.
std::vector<uint8_t> pagesWithCodes() {
  const auto qr = made({"--qr", "https://corvexpdf.example/p1"});
  const auto barcode = made({"--code128", "SHIP-42"});
  // The barcode is placed at its pixel size taken as points, so its width and height come from
  // decoding the PNG.
  const auto barcodeSize = testing::decodePng(barcode);
  // y counts up from the page bottom, so 792 - 36 - 150 = 606 puts the top edge of the 150-point
  // square 36 points below the top of a 792-point page.
  return testing::pdfWithPictures({
      {.pictures = {{.png = qr, .x = 36, .y = 792 - 36 - 150, .width = 150, .height = 150}}},
      {.pictures = {{.png = barcode,
                     .x = 100,
                     .y = 400,
                     .width = static_cast<double>(barcodeSize.width),
                     .height = static_cast<double>(barcodeSize.height)}}},
  });
}

TEST(CodesScan, ReadsWhatMutoolsRenderingShowsZbarimg) {
  const auto pdf = pagesWithCodes();
  // qpdf's check and zbarimg reading mutool's rendering first confirm that the fixture itself is
  // sound, before the binary's scan is judged.
  ASSERT_EQ(testing::runQpdfCheck(pdf), 0);
  EXPECT_EQ(testing::zbarSymbols(testing::mutoolPagePng(pdf, 1, 150)), std::vector<std::string>{"https://corvexpdf.example/p1"});
  EXPECT_EQ(testing::zbarSymbols(testing::mutoolPagePng(pdf, 2, 150)), std::vector<std::string>{"SHIP-42"});

  const testing::TempFile file(pdf);
  const auto run = codes({"scan", file.path(), "--json"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto result = nlohmann::json::parse(run.output);
  EXPECT_EQ(result["engine"], "ZXing + rendered PDF page");
  EXPECT_EQ(result["warnings"], nlohmann::json::array());
  ASSERT_EQ(result["codes"].size(), 2u);
  EXPECT_EQ(result["codes"][0]["page"], 1);
  EXPECT_EQ(result["codes"][0]["format"], "QR_CODE");
  EXPECT_EQ(result["codes"][0]["text"], "https://corvexpdf.example/p1");
  EXPECT_EQ(result["codes"][1]["page"], 2);
  EXPECT_EQ(result["codes"][1]["format"], "CODE_128");
  EXPECT_EQ(result["codes"][1]["text"], "SHIP-42");
  // The QR code sits 36 points from the page's top left corner.
  const auto& bounds = result["codes"][0]["bounds"];
  // Bounds are fractions of the page, 36 / 612 ≈ 0.059 across and 36 / 792 ≈ 0.045 down, and each
  // must fall within 0.03 of these.
  EXPECT_NEAR(bounds[0].get<double>(), 36.0 / 612, 0.03);
  EXPECT_NEAR(bounds[1].get<double>(), 36.0 / 792, 0.03);
}

TEST(CodesScan, PrintsALineACodeForTheListedPages) {
  const testing::TempFile file(pagesWithCodes());
  // Only page 2 is scanned, so the plain output is a single line, for the barcode.
  const auto run = codes({"scan", file.path(), "--pages", "2", "--dpi", "150"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "page 2: CODE_128 SHIP-42\n");

  // A page number beyond the file's two pages exits with status 2, and with --json the error still
  // comes out as an "error" field.
  const auto bad = codes({"scan", file.path(), "--pages", "7", "--json"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("\"error\""), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace corvex::cli
