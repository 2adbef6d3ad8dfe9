// The code operations through the service, as the editor calls them: a code drawn and read back by
// zbarimg, a page raster scanned, and the refusals the editor shows.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/core/convert/codes/code_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

struct Reply {
  nlohmann::json header;
  std::vector<uint8_t> png;  // the reply's png blob, when there is one
};

Reply call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs = {}) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Reply result{.header = view.header, .png = {}};
  if (view.header.contains("png")) {
    const auto blob = view.blob(view.header.at("png"));
    result.png.assign(blob.begin(), blob.end());
  }
  return result;
}

nlohmann::json blobRef(int index) { return {{"$blob", index}}; }

struct MakeCase {
  const char* name;
  nlohmann::json args;
  int width, height;  // expected picture size; 0: not checked
};

class CodesMake : public ::testing::TestWithParam<MakeCase> {};

TEST_P(CodesMake, DrawsAPictureOutsideReadersRead) {
  const auto& [name, args, width, height] = GetParam();
  Service service;
  const auto reply = call(service, "codes-make", args);
  ASSERT_TRUE(reply.header.value("ok", false)) << reply.header.dump();
  const auto picture = testing::decodePng(reply.png);
  EXPECT_EQ(reply.header["width"], picture.width);
  EXPECT_EQ(reply.header["height"], picture.height);
  if (width) {
    EXPECT_EQ(picture.width, width);
  }
  if (height) {
    EXPECT_EQ(picture.height, height);
  }
  EXPECT_EQ(testing::zbarSymbols(reply.png), std::vector<std::string>{args["value"].get<std::string>()});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CodesMake,
    ::testing::Values(MakeCase{"QrDefaults", {{"kind", "qr"}, {"value", "https://corvexpdf.example/"}}, 512, 512},
                      MakeCase{"QrOptions",
                               {{"kind", "qr"}, {"value", "options"}, {"width", 200}, {"margin", 4}, {"errorCorrectionLevel", "H"}},
                               200,
                               200},
                      MakeCase{"BarcodeDefaults", {{"kind", "code128"}, {"value", "CVX-77"}}, 0, 10 + 96 + 2 + 20 + 10},
                      MakeCase{"BarcodeWithoutValue",
                               {{"kind", "code128"}, {"value", "CVX-77"}, {"height", 50}, {"displayValue", false}, {"margin", 4}},
                               0,
                               4 + 50 + 4}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct RefusalCase {
  const char* name;
  std::string op;
  nlohmann::json args;
  int pixelBytes;  // -1: no blob
  std::string error;
};

class CodesRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CodesRefusals, FailWithTheSentence) {
  const auto& [name, op, args, pixelBytes, error] = GetParam();
  Service service;
  std::vector<std::vector<uint8_t>> blobs;
  if (pixelBytes >= 0) blobs.push_back(std::vector<uint8_t>(static_cast<size_t>(pixelBytes), 255));
  const auto reply = call(service, op, args, std::move(blobs));
  EXPECT_FALSE(reply.header.value("ok", true));
  EXPECT_EQ(reply.header.value("error", ""), error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodesRefusals,
    ::testing::Values(
        RefusalCase{"BlankQrValue", "codes-make", {{"kind", "qr"}, {"value", "  "}}, -1, "QR code value is required."},
        RefusalCase{"MissingBarcodeValue", "codes-make", {{"kind", "code128"}}, -1, "Barcode value is required."},
        RefusalCase{"UnknownKind",
                    "codes-make",
                    {{"kind", "ean"}, {"value", "1"}},
                    -1,
                    "Invalid arguments for codes-make: kind must be \"qr\" or \"code128\"."},
        RefusalCase{"ShortPixels",
                    "codes-scan",
                    {{"pixels", blobRef(0)}, {"width", 10}, {"height", 10}},
                    399,
                    "Invalid arguments for codes-scan: pixels holds 399 bytes, but width × height × 4 is 400."},
        RefusalCase{
            "NoWidth", "codes-scan", {{"pixels", blobRef(0)}, {"height", 10}}, 400, "Invalid arguments for codes-scan: width is missing."},
        RefusalCase{"NoPixels", "codes-scan", {{"width", 10}, {"height", 10}}, -1, "Invalid arguments for codes-scan: pixels is missing."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodesScan, FindsTheCodesOfARasterAsFractions) {
  Service service;
  const auto made = call(service, "codes-make", {{"kind", "qr"}, {"value", "scan me"}, {"width", 200}});
  const auto code = testing::decodePng(made.png);
  auto raster = testing::whitePicture(800, 400);
  testing::paste(raster, code, 100, 100);
  testing::paste(raster, code, 500, 150);

  const auto reply = call(service, "codes-scan", {{"pixels", blobRef(0)}, {"width", 800}, {"height", 400}}, {raster.rgba});
  ASSERT_TRUE(reply.header.value("ok", false)) << reply.header.dump();
  const auto& codes = reply.header["codes"];
  ASSERT_EQ(codes.size(), 2u);
  for (const auto& found : codes) {
    EXPECT_EQ(found["text"], "scan me");
    EXPECT_EQ(found["format"], "QR_CODE");
    EXPECT_FALSE(found.contains("page"));
    for (double value : found["bounds"]) {
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 1);
    }
  }
  const auto limited =
      call(service, "codes-scan", {{"pixels", blobRef(0)}, {"width", 800}, {"height", 400}, {"maxCodes", 1}}, {raster.rgba});
  EXPECT_EQ(limited.header["codes"].size(), 1u);
}

}  // namespace
}  // namespace corvex::service
