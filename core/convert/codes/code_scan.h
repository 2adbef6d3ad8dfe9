#pragma once

// Finding barcodes and QR codes in a raster: decode, record, paint the symbol out, decode again.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace corvex::codes {

inline constexpr int MAX_CODES_PER_RASTER = 16;

struct FoundCode {
  int page = 0;  // 1-based; 0 when the raster is not a page
  std::string text;
  std::string format;                         // "QR_CODE", "CODE_128", … ("UNKNOWN" when the decoder names none)
  std::array<double, 4> bounds{};             // [x, y, width, height] of the padded symbol, fractions of the raster
  std::vector<std::array<double, 2>> points;  // the decoder's result points, fractions of width and height
};

struct CodeScanOptions {
  int maxCodes = MAX_CODES_PER_RASTER;
};

// Every code in an RGBA raster (4 bytes a pixel, row-major), in the order they are found: up to
// maxCodes decodes, each symbol painted white before the next attempt, ending when nothing more is
// found or a decode repeats one already recorded (same format, text and bounds). Throws
// corvex::Error when the pixels do not hold width × height × 4 bytes.
std::vector<FoundCode> scanImageDataForCodes(std::span<const uint8_t> rgba, int width, int height, const CodeScanOptions& options = {});

// The steps of the scan, each usable alone.

// (306 R + 601 G + 117 B) >> 10.
inline uint8_t codeLuminance(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((306u * r + 601u * g + 117u * b) >> 10); }

// Pixels added around a symbol's points: max(6, round(0.02 × min(width, height))).
int scanPadding(int width, int height);

// The smallest box around the points (pixels), widened by the padding and clipped to the raster,
// as fractions; [0, 0, 1, 1] without points.
std::array<double, 4> paddedCodeBounds(std::span<const std::array<double, 2>> pixelPoints, int width, int height);

// format + ":" + text + ":" + the four bounds with 4 decimals, joined by ":".
std::string foundCodeKey(const FoundCode& code);

// [{page?, text, format, bounds, points}], page only when it is not 0.
nlohmann::json foundCodesJson(const std::vector<FoundCode>& codes);

}  // namespace corvex::codes
