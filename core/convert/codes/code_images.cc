/*
 * Draws QR codes and CODE128 barcodes into a one-byte grey raster and encodes it as a
 * single-channel PNG. Both generators first check the value and every size option. They then ask
 * zxing for the bare symbol at one pixel a module and fill each dark module as a black block on a
 * white raster. When the value is to be printed, the barcode path also opens a TextFace on the
 * monospace font read through the caller's reader. It measures the value to size the picture and
 * draws it under the bars.
 */
#include "core/convert/codes/code_images.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>

#include "core/convert/codes/barcode_text.h"
#include "core/image/png_codec.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::codes {
namespace {

constexpr uint8_t WHITE = 255;
constexpr uint8_t BLACK = 0;
constexpr int MAX_PICTURE_SIDE = 8192;
constexpr int MAX_MARGIN = 1024;
constexpr int MAX_BAR_WIDTH = 32;
constexpr int MAX_FONT_SIZE = 256;

// An empty value counts as blank, since all_of holds over no characters.
bool isBlank(std::string_view value) {
  const auto characters = util::decodeUtf8(value);
  return std::ranges::all_of(characters, [](char32_t c) { return util::isWhitespaceCodePoint(c); });
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// zxing's level numbers: 1 low, 3 medium, 5 quartile, 7 high (its writer halves them).
int zxingErrorCorrection(std::string_view level) {
  const std::string name = lowerCase(level);
  if (name == "l" || name == "low") return 1;
  if (name == "m" || name == "medium") return 3;
  if (name == "q" || name == "quartile") return 5;
  if (name == "h" || name == "high") return 7;
  throw Error("Unknown QR code error correction level: " + std::string(level) + " (use L, M, Q or H).");
}

CodeImage pngImage(std::vector<uint8_t> grey, int width, int height) {
  // The size travels with the PNG so a caller can place the picture without decoding it.
  CodeImage image{.png = {}, .width = width, .height = height};
  image.png = image::encodePng({.width = width, .height = height, .channels = 1, .samples = std::move(grey)});
  return image;
}

// The symbol at one pixel a module, without a quiet zone.
ZXing::BitMatrix encodeModules(ZXing::MultiFormatWriter& writer, std::string_view value, int height, const char* failure) {
  try {
    // A width of 0 lets the symbol's module count set its width. The barcode passes height 1 to
    // get a single row of bars, read later with get(x, 0).
    return writer.setMargin(0).encode(std::string(value), 0, height);
  } catch (const std::exception& e) {
    // zxing's exception becomes a corvex::Error made of the caller's opening words and zxing's
    // reason.
    throw Error(std::string(failure) + e.what() + ".");
  }
}

// Sizes are checked so that a mistyped option fails with a sentence instead of asking for
// gigabytes of pixels.
void requireInRange(const char* what, int value, int lowest, int highest) {
  if (value < lowest || value > highest)
    throw Error(std::string(what) + " must be " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not " +
                std::to_string(value) + ".");
}

void fill(std::vector<uint8_t>& grey, int stride, int left, int top, int width, int height) {
  // Callers keep the rectangle inside the raster; nothing here clips it.
  for (int y = top; y < top + height; ++y) std::fill_n(grey.begin() + static_cast<std::ptrdiff_t>(y) * stride + left, width, BLACK);
}

// The first character CODE128 has no code for, or 0: it writes ASCII only.
char32_t unwritableCharacter(std::string_view value) {
  // Returning 0 works as "none" because NUL is ASCII and so is never the character reported.
  for (char32_t c : util::decodeUtf8(value))
    if (c > 0x7F) return c;
  return 0;
}

}  // namespace

CodeImage generateQrCode(std::string_view value, const QrCodeOptions& options) {
  if (isBlank(value)) throw Error("QR code value is required.");
  requireInRange("The QR code width", options.width, 1, MAX_PICTURE_SIDE);
  requireInRange("The QR code margin", options.margin, 0, MAX_MARGIN);
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setEccLevel(zxingErrorCorrection(options.errorCorrectionLevel));
  // ASCII is written as it is; other text as UTF-8, which the symbol then declares (ECI).
  if (std::ranges::any_of(value, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix modules = encodeModules(writer, value, 0, "The QR code cannot hold this value: ");
  const int count = modules.width();
  const int margin = options.margin;
  // With a 25-module symbol, margin 2 and width 512: 512 / 29 gives 17 pixels a module, and the
  // symbol covers 425 pixels. The offset is (512 − 425) / 2 = 43, which is at least the margin's
  // 34 pixels.
  const int factor = std::max(1, options.width / (count + 2 * margin));
  // When the width is below count + 2 × margin, the factor is 1 and the picture grows to fit the
  // symbol and its margins instead of cutting them off.
  const int side = std::max(options.width, count + 2 * margin);
  const int offset = (side - count * factor) / 2;
  std::vector<uint8_t> grey(static_cast<size_t>(side) * static_cast<size_t>(side), WHITE);
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < count; ++x)
      if (modules.get(x, y)) fill(grey, side, offset + x * factor, offset + y * factor, factor, factor);
  return pngImage(std::move(grey), side, side);
}

std::vector<uint8_t> generateQrCodePng(std::string_view value, const QrCodeOptions& options) { return generateQrCode(value, options).png; }

CodeImage generateBarcode(std::string_view value, const BarcodeOptions& options) {
  if (isBlank(value)) throw Error("Barcode value is required.");
  // Only the spelling code128 is accepted, in any letter case.
  if (lowerCase(options.format) != "code128")
    throw Error("Unsupported barcode format: " + options.format + " (CODE128 is the one written).");
  // This is checked before zxing runs, so a non-ASCII value fails with the exact character it
  // could not write, shown as UTF-8.
  if (const char32_t c = unwritableCharacter(value)) {
    std::string shown;
    util::appendUtf8(shown, c);
    throw Error("CODE128 cannot encode this value: it writes ASCII characters only, not \"" + shown + "\".");
  }
  requireInRange("The bar width", options.width, 1, MAX_BAR_WIDTH);
  requireInRange("The barcode height", options.height, 1, MAX_PICTURE_SIDE);
  requireInRange("The barcode margin", options.margin, 0, MAX_MARGIN);
  // The font size is checked only when the text will be drawn.
  if (options.displayValue) requireInRange("The barcode font size", options.fontSize, 1, MAX_FONT_SIZE);
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
  const ZXing::BitMatrix bars = encodeModules(writer, value, 1, "CODE128 cannot encode this value: ");

  const int moduleWidth = options.width;
  const int barHeight = options.height;
  const int margin = options.margin;
  // bars.width() counts modules; each one is moduleWidth pixels wide.
  const int barsWidth = bars.width() * moduleWidth;

  std::unique_ptr<TextFace> face;
  int textWidth = 0;
  if (options.displayValue) {
    const std::string path = fonts::fontFilePath(fonts::familyKey("monospace"), fonts::FontVariant::Regular, "ttf");
    // Without a reader, or when the reader returns no bytes, the call fails rather than quietly
    // leaving the value out.
    const auto program = options.fontFiles ? options.fontFiles(path) : std::nullopt;
    if (!program) throw Error("The barcode's text could not be drawn: the font " + path + " is not available.");
    face = std::make_unique<TextFace>(*program, options.fontSize);
    textWidth = face->measure(value);
  }
  const int contentWidth = std::max(barsWidth, textWidth);
  const int width = contentWidth + 2 * margin;
  // The text block reserves fontSize pixels below a BARCODE_TEXT_MARGIN gap. With the defaults the
  // height is 10 + 96 + 2 + 20 + 10 = 138. Glyph parts below the block are clipped by draw.
  const int textBlock = options.displayValue ? BARCODE_TEXT_MARGIN + options.fontSize : 0;
  const int height = margin + barHeight + textBlock + margin;

  std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height), WHITE);
  // When the text is wider than the bars, the bars are centred under it: bars of 200 and text of
  // 240 start the bars 20 pixels after the margin.
  const int barsLeft = margin + (contentWidth - barsWidth) / 2;
  for (int x = 0; x < bars.width(); ++x)
    if (bars.get(x, 0)) fill(grey, width, barsLeft + x * moduleWidth, margin, moduleWidth, barHeight);
  if (face) {
    const int textTop = margin + barHeight + BARCODE_TEXT_MARGIN;
    // The baseline sits one ascent below the top of the text block, capped at fontSize, so the
    // tallest glyphs stay inside the reserved rows.
    face->draw(value, margin + (contentWidth - textWidth) / 2, textTop + std::min(face->ascent(), options.fontSize), grey, width, height);
  }
  return pngImage(std::move(grey), width, height);
}

std::vector<uint8_t> generateBarcodePng(std::string_view value, const BarcodeOptions& options) {
  return generateBarcode(value, options).png;
}

}  // namespace corvex::codes
