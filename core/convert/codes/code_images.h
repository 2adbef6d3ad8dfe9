#pragma once

// QR codes and CODE128 barcodes drawn as PNG pictures, ready to be placed on a page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fonts/font_manifest.h"

namespace corvex::codes {

inline constexpr int QR_CODE_WIDTH = 512;
inline constexpr int QR_CODE_MARGIN = 2;  // modules
inline constexpr const char* QR_CODE_ERROR_CORRECTION = "M";

inline constexpr const char* BARCODE_FORMAT = "CODE128";
inline constexpr int BARCODE_BAR_WIDTH = 2;    // pixels per module
inline constexpr int BARCODE_HEIGHT = 96;      // pixels of the bars
inline constexpr int BARCODE_MARGIN = 10;      // pixels on every side
inline constexpr int BARCODE_FONT_SIZE = 20;   // pixels
inline constexpr int BARCODE_TEXT_MARGIN = 2;  // pixels between the bars and the value

struct QrCodeOptions {
  int width = QR_CODE_WIDTH;                                    // of the whole picture, in pixels
  int margin = QR_CODE_MARGIN;                                  // white modules on every side, at least
  std::string errorCorrectionLevel = QR_CODE_ERROR_CORRECTION;  // "L", "M", "Q", "H" (or low, medium, quartile, high)
};

struct BarcodeOptions {
  std::string format = BARCODE_FORMAT;
  int width = BARCODE_BAR_WIDTH;  // pixels per module
  int height = BARCODE_HEIGHT;
  int margin = BARCODE_MARGIN;
  bool displayValue = true;  // the value printed under the bars
  int fontSize = BARCODE_FONT_SIZE;
  // Reads the font list's files; the value is printed in its monospace family. Needed only when
  // displayValue is true.
  fonts::FontFileReader fontFiles{};
};

// A PNG picture and its size in pixels (placed at that size, one pixel a unit).
struct CodeImage {
  std::vector<uint8_t> png;
  int width = 0;
  int height = 0;
};

// The QR code of the value (UTF-8) on white, exactly `width` pixels square: the modules scaled by
// the largest whole factor that leaves the margin, centred. A width too small for one pixel a
// module gives one pixel a module and a picture as wide as the symbol needs. A blank value fails
// with "QR code value is required."; a value too long for a QR code fails with zxing's reason.
CodeImage generateQrCode(std::string_view value, const QrCodeOptions& options = {});
std::vector<uint8_t> generateQrCodePng(std::string_view value, const QrCodeOptions& options = {});

// The barcode of the value: bars `width` pixels a module and `height` tall, the value printed
// centred under them, `margin` white pixels around; a value wider than the bars widens the picture
// and the bars are centred. A blank value fails with "Barcode value is required."; a value
// CODE128 cannot write fails with "CODE128 cannot encode this value: <reason>.".
CodeImage generateBarcode(std::string_view value, const BarcodeOptions& options = {});
std::vector<uint8_t> generateBarcodePng(std::string_view value, const BarcodeOptions& options = {});

}  // namespace corvex::codes
