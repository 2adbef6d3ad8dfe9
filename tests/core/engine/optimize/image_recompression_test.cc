/*
 * Tests the image recompression pass over whole documents. It checks which images are re-encoded
 * as JPEG, at what quality and size, and how colour spaces, decode arrays and soft masks carry
 * over. It also checks which images stay byte for byte the same, and how the pass reports progress
 * and failure. Each test builds a PDF with images drawn on pages, then runs recompressImageStreams
 * at an optimization level. It then checks the counts, the image dictionaries and stream bytes,
 * and through renderedPsnr that the rendered page still looks as it did. recompress also requires
 * qpdf's check to pass on the result.
 */
#include "core/engine/optimize/image_recompression.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/optimize/image_fidelity.h"
#include "core/image/jpeg_codec.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/util/error.h"
#include "tests/core/engine/optimize/render_comparison.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::optimize {
namespace {

using testing::addPage;
using testing::newPdf;
using testing::renderedPsnr;
using testing::runQpdfCheck;
using testing::writePdf;

// A photograph stand-in: smooth gradients with sensor-like noise, so JPEG beats Flate on it.
std::vector<uint8_t> photoSamples(int width, int height, int components, int noise = 10) {
  // A fixed seed makes equal arguments give equal samples, so a test can recompute the exact JPEG
  // bytes it expects.
  std::vector<uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
  uint32_t state = 12345;
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        // A linear congruential step, whose top byte drives the noise.
        state = state * 1664525u + 1013904223u;
        // A diagonal ramp per channel that turns back at both ends, so it never jumps.
        const int ramp = (x * 255 / width * (c + 1) + y * 255 / height * (3 - c) / 2) % 510;
        // Folds ramp values 0 to 509 into a triangle and scales it to 20 to 234. For example, ramp
        // 381 gives 509 - 381 = 128, and 20 + 128 * 215 / 255 = 127.
        const int smooth = 20 + (ramp < 255 ? ramp : 509 - ramp) * 215 / 255;
        // Jitter lies between -noise and noise. With noise 10 it is the top byte mod 21, minus 10.
        // Noise 0 gives none.
        const int jitter = static_cast<int>(state >> 24) % (2 * noise + 1) - noise;
        samples[i++] = static_cast<uint8_t>(std::clamp(smooth + jitter, 0, 255));
      }
  return samples;
}

// The defaults describe a 160 × 128 RGB photograph with generated samples.
struct ImageSpec {
  int width = 160, height = 128;
  std::string colorSpace = "/DeviceRGB";          // parsed as a PDF object
  int components = 3;                             // samples a pixel as stored
  std::string extra{};                            // more dictionary entries, "/Decode [1 0]"
  std::optional<std::vector<uint8_t>> samples{};  // photo-like samples when not given
  std::optional<int> iccComponents{};             // [/ICCBased profile] with this N instead of colorSpace
};

// The profile's bytes do not matter here: the colours only have to look the same before and after.
QPDFObjectHandle iccBasedSpace(QPDF& qpdf, int components) {
  QPDFObjectHandle profile = qpdf.newStream("a stand-in for an ICC profile");
  // /N gives the number of colour components the profile describes.
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(components));
  return QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"), profile});
}

QPDFObjectHandle addFlateImage(QPDF& qpdf, const ImageSpec& spec) {
  // Without given samples the image gets photo-like samples with the default noise. These are
  // stored Flate-compressed at level 1.
  const std::vector<uint8_t> samples = spec.samples.value_or(photoSamples(spec.width, spec.height, spec.components));
  const std::vector<uint8_t> encoded = pdf::deflateBytes(samples, 1);
  QPDFObjectHandle image = qpdf.newStream(std::string(encoded.begin(), encoded.end()));
  QPDFObjectHandle dictionary = image.getDict();
  const std::string entries = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(spec.width) + " /Height " +
                              std::to_string(spec.height) + " /BitsPerComponent 8 /Filter /FlateDecode " + spec.extra + " >>";
  // The extra entries are parsed with the fixed ones and copied key by key onto the stream's own
  // dictionary.
  for (const auto& [key, value] : QPDFObjectHandle::parse(entries).ditems()) dictionary.replaceKey(key, value);
  // ColorSpace is set last, so iccComponents overrides colorSpace when it is given.
  dictionary.replaceKey("/ColorSpace",
                        spec.iccComponents ? iccBasedSpace(qpdf, *spec.iccComponents) : QPDFObjectHandle::parse(spec.colorSpace));
  return image;
}

// One page the image fills, one point a pixel.
void addImagePage(QPDF& qpdf, QPDFObjectHandle image, int width, int height) {
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  // cm scales the image's unit square to width × height points, and the MediaBox matches. A size
  // smaller than the image, as in the Medium test, puts several pixels in each point.
  const std::string size = std::to_string(width) + " 0 0 " + std::to_string(height);
  QPDFObjectHandle page = addPage(qpdf, "q " + size + " 0 0 cm /Im0 Do Q", resources);
  page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]"));
}

std::string nameOf(QPDFObjectHandle dictionary, const std::string& key) {
  QPDFObjectHandle value = dictionary.getKey(key);
  // Returns an empty string when the key is missing or is not a name.
  return value.isName() ? value.getName() : "";
}

long long integerOf(QPDFObjectHandle dictionary, const std::string& key) { return dictionary.getKey(key).getIntValue(); }

// Reads the stream's stored bytes, still encoded, as a JPEG.
std::optional<image::Raster> jpegOf(QPDFObjectHandle image) { return image::decodeJpegRaster(pdf::getPdfStreamEncodedBytes(image)); }

// The document before and after recompression, with the counts.
struct Recompression {
  std::vector<uint8_t> before, after;
  ImageRecompressionCounts counts;
};

// Writes the document before and after the pass, and fails the test unless qpdf's check returns 0
// on the result.
Recompression recompress(QPDF& qpdf, OptimizationLevel level) {
  Recompression run;
  run.before = writePdf(qpdf);
  run.counts = recompressImageStreams(qpdf, level);
  run.after = writePdf(qpdf);
  std::string output;
  EXPECT_EQ(runQpdfCheck(run.after, &output), 0) << output;
  return run;
}

TEST(ImageRecompression, LowReencodesAnRgbPhotographAtQuality92KeepingItsSize) {
  auto qpdf = newPdf();
  const std::vector<uint8_t> samples = photoSamples(160, 128, 3);
  QPDFObjectHandle image = addFlateImage(*qpdf, {.samples = samples});
  addImagePage(*qpdf, image, 160, 128);
  // Low is the level under test here.
  const Recompression run = recompress(*qpdf, OptimizationLevel::Low);

  EXPECT_EQ(run.counts.recompressed, 1u);
  EXPECT_EQ(run.counts.downsampled, 0u);
  QPDFObjectHandle dictionary = image.getDict();
  EXPECT_EQ(nameOf(dictionary, "/Filter"), "/DCTDecode");
  EXPECT_EQ(nameOf(dictionary, "/ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(integerOf(dictionary, "/Width"), 160);
  EXPECT_EQ(integerOf(dictionary, "/Height"), 128);
  // The stored bytes must equal a fresh quality-92 encoding of the original samples.
  EXPECT_EQ(pdf::getPdfStreamEncodedBytes(image), image::encodeJpegRaster({160, 128, 3, samples}, 92));
  // renderedPsnr compares the two rendered pages in decibels, and more than 30 is required.
  EXPECT_GT(renderedPsnr(run.before, run.after), 30);
}

// Declares an RGB DCT image of the given size around JPEG bytes. The stated size need not match
// the JPEG's own size.
QPDFObjectHandle addJpegImage(QPDF& qpdf, const std::vector<uint8_t>& jpeg, int width, int height) {
  QPDFObjectHandle image = qpdf.newStream(std::string(jpeg.begin(), jpeg.end()));
  const std::string entries = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                              " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>";
  for (const auto& [key, value] : QPDFObjectHandle::parse(entries).ditems()) image.getDict().replaceKey(key, value);
  return image;
}

TEST(ImageRecompression, AJpegIsReencodedAtTheQualityThatGivesTheSmallestFile) {
  auto qpdf = newPdf();
  // Quality 100 with light noise, so re-encoding has room to shrink it.
  const std::vector<uint8_t> original = image::encodeJpegRaster({200, 150, 3, photoSamples(200, 150, 3, 4)}, 100).value();
  QPDFObjectHandle image = addJpegImage(*qpdf, original, 200, 150);
  addImagePage(*qpdf, image, 200, 150);
  const Recompression run = recompress(*qpdf, OptimizationLevel::Low);

  // Low tries 92 and 88 on a JPEG; nothing needs care here, so the smaller one wins.
  EXPECT_EQ(run.counts.recompressed, 1u);
  const image::Raster decoded = image::decodeJpegRaster(original).value();
  // The result equals the decoded pixels re-encoded at quality 88.
  EXPECT_EQ(pdf::getPdfStreamEncodedBytes(image), image::encodeJpegRaster(decoded, 88));
  EXPECT_GT(renderedPsnr(run.before, run.after), 30);
}

TEST(ImageRecompression, MediumDownsamplesALargeImageToItsMaximumDimensionAtQuality86) {
  auto qpdf = newPdf();
  const std::vector<uint8_t> samples = photoSamples(3000, 2000, 3, 6);
  // The image is 3000 × 2000 but drawn on a 300 × 200 page.
  QPDFObjectHandle image = addFlateImage(*qpdf, {.width = 3000, .height = 2000, .samples = samples});
  addImagePage(*qpdf, image, 300, 200);
  const ImageRecompressionCounts counts = recompressImageStreams(*qpdf, OptimizationLevel::Medium);

  EXPECT_EQ(counts.recompressed, 1u);
  EXPECT_EQ(counts.downsampled, 1u);
  // Medium brings the longer side down to 2200 and keeps the aspect ratio: 2000 × 2200 / 3000 =
  // 1466.67, which gives 1467.
  EXPECT_EQ(integerOf(image.getDict(), "/Width"), 2200);
  EXPECT_EQ(integerOf(image.getDict(), "/Height"), 1467);
  const image::Raster smaller = downsampleRaster({3000, 2000, 3, samples}, 2200, 1467);
  // The stored JPEG equals downsampleRaster's output encoded at quality 86.
  EXPECT_EQ(pdf::getPdfStreamEncodedBytes(image), image::encodeJpegRaster(smaller, 86));
}

TEST(ImageRecompression, SoftMaskOfADownsampledImageIsDownsampledToTheSameSize) {
  auto qpdf = newPdf();
  ImageSpec spec{.width = 600, .height = 300};
  spec.samples = photoSamples(600, 300, 3, 3);
  QPDFObjectHandle image = addFlateImage(*qpdf, spec);
  // A noise-free one-channel ramp serves as the alpha channel.
  const std::vector<uint8_t> mask = photoSamples(600, 300, 1, 0);
  QPDFObjectHandle softMask =
      addFlateImage(*qpdf, {.width = 600, .height = 300, .colorSpace = "/DeviceGray", .components = 1, .samples = mask});
  image.getDict().replaceKey("/SMask", softMask);
  addImagePage(*qpdf, image, 600, 300);
  const Recompression run = recompress(*qpdf, OptimizationLevel::Max);

  EXPECT_EQ(run.counts.recompressed, 1u);
  EXPECT_EQ(run.counts.downsampled, 1u);
  // The soft mask counts as preserved rather than as a skipped masked image.
  EXPECT_EQ(run.counts.preservedSoftMasks, 1u);
  QPDFObjectHandle dictionary = image.getDict(), maskDictionary = softMask.getDict();
  EXPECT_LT(integerOf(dictionary, "/Width"), 600);
  // The mask's new size must follow the image's new size exactly.
  EXPECT_EQ(integerOf(maskDictionary, "/Width"), integerOf(dictionary, "/Width"));
  EXPECT_EQ(integerOf(maskDictionary, "/Height"), integerOf(dictionary, "/Height"));
  EXPECT_EQ(nameOf(maskDictionary, "/ColorSpace"), "/DeviceGray");
  const image::Raster smaller = downsampleRaster({600, 300, 1, mask}, static_cast<int>(integerOf(dictionary, "/Width")),
                                                 static_cast<int>(integerOf(dictionary, "/Height")));
  // The mask's decoded samples equal downsampleRaster's output at the image's new size.
  EXPECT_EQ(pdf::decodePdfStreamBytes(softMask), smaller.samples);
  // The image still points at the same mask object, now changed in place.
  EXPECT_TRUE(dictionary.getKey("/SMask").isSameObjectAs(softMask));
  EXPECT_GT(renderedPsnr(run.before, run.after), 28);
}

// Every colour space the recompression converts: the page must look as it did.
struct AppearanceCase {
  std::string name;
  ImageSpec spec;
  std::string replacementSpace;  // "/DeviceRGB", or the family kept ("/ICCBased")
  // The lowest rendered PSNR, in decibels, that the case must exceed.
  double minimumPsnr = 30;
};

// Names the case in gtest output instead of printing its bytes.
void PrintTo(const AppearanceCase& test, std::ostream* out) { *out << test.name; }

class ImageRecompressionAppearance : public ::testing::TestWithParam<AppearanceCase> {};

TEST_P(ImageRecompressionAppearance, RendersAsBefore) {
  const AppearanceCase& test = GetParam();
  auto qpdf = newPdf();
  QPDFObjectHandle image = addFlateImage(*qpdf, test.spec);
  addImagePage(*qpdf, image, test.spec.width, test.spec.height);
  const Recompression run = recompress(*qpdf, OptimizationLevel::Low);

  // Each case must be recompressed exactly once before its appearance is checked.
  ASSERT_EQ(run.counts.recompressed, 1u);
  QPDFObjectHandle dictionary = image.getDict();
  QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
  // For an array colour space, the family is its first item.
  EXPECT_EQ(space.isArray() ? space.getArrayItem(0).getName() : space.getName(), test.replacementSpace);
  const std::optional<image::Raster> jpeg = jpegOf(image);
  ASSERT_TRUE(jpeg);
  // Every case is stored as a three-component JPEG, gray and palette images included.
  EXPECT_EQ(jpeg->components, 3);
  EXPECT_GT(renderedPsnr(run.before, run.after), test.minimumPsnr);
}

// Neighbouring entries hold neighbouring colours, as in a photograph's palette.
std::vector<uint8_t> smoothPalette(int channels) {
  std::vector<uint8_t> palette;
  for (int index = 0; index < 256; ++index) {
    // Entry i is (i, 255 - i, 64 + i / 2), cut to the first channels values. For example, entry 10
    // is (10, 245, 69).
    const std::vector<int> rgb{index, 255 - index, 64 + index / 2};
    for (int c = 0; c < channels; ++c) palette.push_back(static_cast<uint8_t>(rgb[static_cast<size_t>(c)]));
  }
  return palette;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  static const char* DIGITS = "0123456789ABCDEF";
  std::string hex = "<";
  // Writes uppercase hex in angle brackets, the PDF hex-string form used to embed a palette in a
  // colour-space array.
  for (uint8_t byte : bytes) hex += {DIGITS[byte >> 4], DIGITS[byte & 15]};
  return hex + ">";
}

// Low-ink CMYK (no black), where readers agree on what the colours are.
std::vector<uint8_t> lightCmykSamples(int width, int height) {
  std::vector<uint8_t> samples = photoSamples(width, height, 4);
  // Every fourth byte is K and set to 0, while C, M and Y are halved.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(samples[i] / 2);
  return samples;
}

// The Separation's Type 2 function maps tint 0 to gray 1 (white) and tint 1 to gray 0 (black). The
// ICCBased case must keep its profile family rather than becoming DeviceRGB.
INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, ImageRecompressionAppearance,
    ::testing::Values(
        AppearanceCase{"GrayBecomesRgb", {.colorSpace = "/DeviceGray", .components = 1}, "/DeviceRGB"},
        AppearanceCase{"InvertedGrayDecode", {.colorSpace = "/DeviceGray", .components = 1, .extra = "/Decode [1 0]"}, "/DeviceRGB"},
        AppearanceCase{"InvertedRgbDecode", {.extra = "/Decode [1 0 1 0 1 0]"}, "/DeviceRGB"},
        AppearanceCase{"IndexedRgbPalette",
                       {.colorSpace = "[/Indexed /DeviceRGB 255 " + hexOf(smoothPalette(3)) + "]", .components = 1},
                       "/DeviceRGB"},
        AppearanceCase{"IndexedGrayPalette",
                       {.colorSpace = "[/Indexed /DeviceGray 255 " + hexOf(smoothPalette(1)) + "]", .components = 1},
                       "/DeviceRGB"},
        AppearanceCase{
            "DeviceCmyk", {.colorSpace = "/DeviceCMYK", .components = 4, .samples = lightCmykSamples(160, 128)}, "/DeviceRGB", 30},
        AppearanceCase{
            "BlackSeparation",
            {.colorSpace = "[/Separation /Black /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]", .components = 1},
            "/DeviceRGB"},
        AppearanceCase{"IccBasedRgbKeepsItsProfile", {.iccComponents = 3}, "/ICCBased"}),
    [](const ::testing::TestParamInfo<AppearanceCase>& param) { return param.param.name; });

// Images the recompression must not touch.
struct UntouchedCase {
  std::string name;
  // Builds the image inside the given document.
  std::function<QPDFObjectHandle(QPDF&)> build;
  // The skippedMasked count the pass must report for this image.
  size_t skippedMasked = 0;
};

void PrintTo(const UntouchedCase& test, std::ostream* out) { *out << test.name; }

class ImageRecompressionLeavesAlone : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(ImageRecompressionLeavesAlone, KeepsTheStoredImage) {
  const UntouchedCase& test = GetParam();
  auto qpdf = newPdf();
  QPDFObjectHandle image = test.build(*qpdf);
  addImagePage(*qpdf, image, 200, 200);
  // Keeps the stored bytes and the dictionary text, to compare after the pass.
  const std::vector<uint8_t> stored = pdf::getPdfStreamEncodedBytes(image);
  const std::string dictionary = image.getDict().unparse();

  // Even at Max, the image and its dictionary must come out unchanged.
  const Recompression run = recompress(*qpdf, OptimizationLevel::Max);
  EXPECT_EQ(run.counts.recompressed, 0u);
  EXPECT_EQ(run.counts.skippedMasked, test.skippedMasked);
  EXPECT_EQ(pdf::getPdfStreamEncodedBytes(image), stored);
  EXPECT_EQ(image.getDict().unparse(), dictionary);
}

// A 100 × 100 image falls under the minimum area. A colour-key /Mask, and a soft mask of another
// size, count as skipped masked images. ICCBased CMYK is left as stored, and the JPEG claims 200 ×
// 200 while really being 180 × 180.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageRecompressionLeavesAlone,
    ::testing::Values(
        UntouchedCase{"UnderTheMinimumArea", [](QPDF& qpdf) { return addFlateImage(qpdf, {.width = 100, .height = 100}); }},
        UntouchedCase{"ColourKeyMasked",
                      [](QPDF& qpdf) { return addFlateImage(qpdf, {.width = 200, .height = 200, .extra = "/Mask [0 20 0 20 0 20]"}); }, 1},
        UntouchedCase{"IccBasedCmyk",
                      [](QPDF& qpdf) { return addFlateImage(qpdf, {.width = 200, .height = 200, .components = 4, .iccComponents = 4}); }},
        UntouchedCase{"JpegOfAnotherSize",
                      [](QPDF& qpdf) {
                        return addJpegImage(qpdf, image::encodeJpegRaster({180, 180, 3, photoSamples(180, 180, 3)}, 90).value(), 200, 200);
                      }},
        UntouchedCase{"SoftMaskOfAnotherSize",
                      [](QPDF& qpdf) {
                        QPDFObjectHandle image = addFlateImage(qpdf, {.width = 200, .height = 200});
                        image.getDict().replaceKey(
                            "/SMask", (addFlateImage(qpdf, {.width = 20, .height = 20, .colorSpace = "/DeviceGray", .components = 1})));
                        return image;
                      },
                      1}),
    [](const ::testing::TestParamInfo<UntouchedCase>& param) { return param.param.name; });

TEST(ImageRecompression, AFlateImageThatDoesNotDecodeEndsTheRun) {
  auto qpdf = newPdf();
  addImagePage(*qpdf, addFlateImage(*qpdf, {}), 160, 128);
  QPDFObjectHandle broken = addFlateImage(*qpdf, {});
  // Replaces the data with bytes that are not zlib data, while keeping /FlateDecode.
  broken.replaceStreamData("this is not zlib data", QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  addImagePage(*qpdf, broken, 160, 128);
  // The first image is valid, yet the whole call throws Error instead of skipping the broken
  // image.
  EXPECT_THROW(recompressImageStreams(*qpdf, OptimizationLevel::Low), Error);
}

TEST(ImageRecompression, ReportsAStepAfterEveryConsideredImage) {
  auto qpdf = newPdf();
  // A soft mask the same 160 × 128 size as the image it masks.
  QPDFObjectHandle softMask = (addFlateImage(*qpdf, {.colorSpace = "/DeviceGray", .components = 1}));
  QPDFObjectHandle masked = addFlateImage(*qpdf, {});
  masked.getDict().replaceKey("/SMask", softMask);
  addImagePage(*qpdf, masked, 160, 128);
  // A 100 × 100 image falls under the minimum area, yet still counts as a considered image.
  addImagePage(*qpdf, addFlateImage(*qpdf, {.width = 100, .height = 100}), 100, 100);
  std::vector<std::pair<size_t, size_t>> steps;
  // The callback receives the number of images done so far and the total, after each image.
  recompressImageStreams(*qpdf, OptimizationLevel::Low, [&](size_t done, size_t total) { steps.emplace_back(done, total); });
  // The soft mask is no image of its own.
  EXPECT_EQ(steps, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {2, 2}}));
}

}  // namespace
}  // namespace corvex::engine::optimize
