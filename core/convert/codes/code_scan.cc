#include "core/convert/codes/code_scan.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/util/error.h"

namespace corvex::codes {
namespace {

constexpr uint8_t PAINTED = 255;

std::string formatName(ZXing::BarcodeFormat format) {
  using ZXing::BarcodeFormat;
  switch (format) {
    case BarcodeFormat::Aztec:
      return "AZTEC";
    case BarcodeFormat::Codabar:
      return "CODABAR";
    case BarcodeFormat::Code39:
      return "CODE_39";
    case BarcodeFormat::Code93:
      return "CODE_93";
    case BarcodeFormat::Code128:
      return "CODE_128";
    case BarcodeFormat::DataBar:
      return "RSS_14";
    case BarcodeFormat::DataBarExpanded:
      return "RSS_EXPANDED";
    case BarcodeFormat::DataMatrix:
      return "DATA_MATRIX";
    case BarcodeFormat::EAN8:
      return "EAN_8";
    case BarcodeFormat::EAN13:
      return "EAN_13";
    case BarcodeFormat::ITF:
      return "ITF";
    case BarcodeFormat::MaxiCode:
      return "MAXICODE";
    case BarcodeFormat::PDF417:
      return "PDF_417";
    case BarcodeFormat::QRCode:
      return "QR_CODE";
    case BarcodeFormat::UPCA:
      return "UPC_A";
    case BarcodeFormat::UPCE:
      return "UPC_E";
    case BarcodeFormat::MicroQRCode:
      return "MICRO_QR_CODE";
    default:
      return "UNKNOWN";
  }
}

std::vector<uint8_t> luminanceOf(std::span<const uint8_t> rgba, size_t pixels) {
  std::vector<uint8_t> luminance(pixels);
  const uint8_t* pixel = rgba.data();
  for (size_t i = 0; i < pixels; ++i, pixel += 4) luminance[i] = codeLuminance(pixel[0], pixel[1], pixel[2]);
  return luminance;
}

// The tallest band in which zxing-cpp reads a linear symbol on every row (it skips rows in taller
// rasters).
constexpr int EVERY_ROW_BAND = 1023;

// zxing-cpp 1.4 merges the rows a linear symbol was read on into one position, but where it skips
// rows (rasters of 1536 rows or more) the merge can keep only the last few. Such a symbol is read
// again in a band around its line where every row is read, and that reading's position is taken.
ZXing::Position linearPosition(const ZXing::Result& result, const std::vector<uint8_t>& luminance, int width, int height,
                               const ZXing::DecodeHints& hints) {
  const ZXing::Position& position = result.position();
  if (height <= EVERY_ROW_BAND || !ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(result.format())) return position;
  int minY = position[0].y, maxY = minY;
  for (const auto& p : position) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const int top = std::clamp((minY + maxY) / 2 - EVERY_ROW_BAND / 2, 0, height - EVERY_ROW_BAND);
  const ZXing::ImageView band(luminance.data() + static_cast<std::ptrdiff_t>(top) * width, width, EVERY_ROW_BAND, ZXing::ImageFormat::Lum);
  for (const auto& again : ZXing::ReadBarcodes(band, ZXing::DecodeHints(hints).setFormats(result.format()))) {
    if (!again.isValid() || again.text() != result.text()) continue;
    ZXing::Position moved = again.position();
    for (auto& p : moved) p.y += top;
    const auto [lowest, highest] = std::ranges::minmax(moved, {}, [](const ZXing::PointI& p) { return p.y; });
    if (lowest.y <= maxY && highest.y >= minY) return moved;
  }
  return position;
}

// The decoder's position as pixel points; none when it has no position (every corner at the origin).
std::vector<std::array<double, 2>> resultPoints(const ZXing::Position& position) {
  std::vector<std::array<double, 2>> points;
  if (std::ranges::all_of(position, [](const ZXing::PointI& p) { return p.x == 0 && p.y == 0; })) return points;
  for (const auto& p : position) points.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  return points;
}

// The box of the bounds in whole pixels, rounded outwards and clipped to the raster.
void paintWhite(std::vector<uint8_t>& luminance, int width, int height, const std::array<double, 4>& bounds) {
  const auto clampTo = [](double value, int limit) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
  const int left = clampTo(std::floor(bounds[0] * width), width);
  const int top = clampTo(std::floor(bounds[1] * height), height);
  const int right = clampTo(std::ceil((bounds[0] + bounds[2]) * width), width);
  const int bottom = clampTo(std::ceil((bounds[1] + bounds[3]) * height), height);
  for (int y = top; y < bottom; ++y)
    std::fill(luminance.begin() + static_cast<std::ptrdiff_t>(y) * width + left,
              luminance.begin() + static_cast<std::ptrdiff_t>(y) * width + right, PAINTED);
}

}  // namespace

int scanPadding(int width, int height) { return std::max(6, static_cast<int>(std::lround(0.02 * std::min(width, height)))); }

std::array<double, 4> paddedCodeBounds(std::span<const std::array<double, 2>> pixelPoints, int width, int height) {
  if (pixelPoints.empty() || width <= 0 || height <= 0) return {0, 0, 1, 1};
  double minX = pixelPoints.front()[0], maxX = minX, minY = pixelPoints.front()[1], maxY = minY;
  for (const auto& [x, y] : pixelPoints) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const double padding = scanPadding(width, height);
  const double left = std::max(0.0, minX - padding);
  const double top = std::max(0.0, minY - padding);
  const double right = std::min(static_cast<double>(width), maxX + padding);
  const double bottom = std::min(static_cast<double>(height), maxY + padding);
  return {left / width, top / height, std::max(0.0, right - left) / width, std::max(0.0, bottom - top) / height};
}

std::string foundCodeKey(const FoundCode& code) {
  std::string key = code.format + ":" + code.text;
  for (double value : code.bounds) {
    char number[32];
    std::snprintf(number, sizeof number, ":%.4f", value);
    key += number;
  }
  return key;
}

std::vector<FoundCode> scanImageDataForCodes(std::span<const uint8_t> rgba, int width, int height, const CodeScanOptions& options) {
  if (width <= 0 || height <= 0) throw Error("The raster to scan for codes has no pixels.");
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (rgba.size() != pixels * 4)
    throw Error("The raster to scan for codes holds " + std::to_string(rgba.size()) + " bytes; " + std::to_string(width) + " × " +
                std::to_string(height) + " RGBA pixels need " + std::to_string(pixels * 4) + ".");
  std::vector<uint8_t> luminance = luminanceOf(rgba, pixels);
  // Every symbol is read on every line it crosses (not the first symbol on its first lines): a
  // barcode's position then spans its bars' height, so painting its box out removes it whole
  // instead of one band of its lines at a time. The decoder's downscaled passes are left out:
  // they add nothing to an exhaustive scan, and zxing-cpp 1.4 asserts when it merges their linear
  // results with the full-size ones (a page with a barcode aborted the process).
  const auto hints = ZXing::DecodeHints()
                         .setTryHarder(true)
                         .setTryDownscale(false)
                         .setBinarizer(ZXing::Binarizer::LocalAverage)
                         .setFormats(ZXing::BarcodeFormat::Any);

  std::vector<FoundCode> found;
  std::vector<std::string> keys;
  for (int attempt = 0; attempt < options.maxCodes; ++attempt) {
    ZXing::Results results;
    try {
      results = ZXing::ReadBarcodes(ZXing::ImageView(luminance.data(), width, height, ZXing::ImageFormat::Lum), hints);
    } catch (const std::exception& e) {
      throw Error(std::string("The code decoder failed: ") + e.what());
    }
    const auto first = std::ranges::find_if(results, [](const ZXing::Result& r) { return r.isValid(); });
    if (first == results.end()) break;
    const ZXing::Result& result = *first;
    const auto pixelPoints = resultPoints(linearPosition(result, luminance, width, height, hints));
    FoundCode code{.page = 0,
                   .text = result.text(),
                   .format = formatName(result.format()),
                   .bounds = paddedCodeBounds(pixelPoints, width, height),
                   .points = {}};
    for (const auto& [x, y] : pixelPoints) code.points.push_back({x / width, y / height});
    std::string key = foundCodeKey(code);
    if (std::ranges::find(keys, key) != keys.end()) break;
    keys.push_back(std::move(key));
    paintWhite(luminance, width, height, code.bounds);
    found.push_back(std::move(code));
  }
  return found;
}

nlohmann::json foundCodesJson(const std::vector<FoundCode>& codes) {
  auto list = nlohmann::json::array();
  for (const auto& code : codes) {
    nlohmann::json entry;
    if (code.page != 0) entry["page"] = code.page;
    entry["text"] = code.text;
    entry["format"] = code.format;
    entry["bounds"] = code.bounds;
    entry["points"] = code.points;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace corvex::codes
