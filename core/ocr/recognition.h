#pragma once

// Text recognition on Tesseract: one line per block, word rectangles, and the result record the
// editor receives.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ocr/text_blocks.h"

namespace corvex::ocr {

struct RecognitionResult {
  std::vector<TextBlock> blocks{};  // in the engine's line order
  std::string fullText{};           // each line's text + "\n", then trimmed of white space at both ends
};

// Pixels to recognise: 1 (gray), 3 (RGB) or 4 (RGBA) bytes a pixel, rows `stride` bytes apart.
struct PixelImage {
  std::span<const uint8_t> pixels{};
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;
  int stride = 0;
  int dpi = 0;  // pixels per inch when known (0: the engine estimates it)
};

// The engine's limit on either side of an image, in pixels.
inline constexpr int MAX_RECOGNITION_SIDE = 32767;

// One engine for one language list ("eng+deu"). An engine is used by one thread at a time; make
// one per worker and reuse it for every page. Creating it throws corvex::Error
// "Failed to create OCR engine: <reason>".
class Recognizer {
 public:
  explicit Recognizer(const std::string& engineLanguages);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  const std::string& languages() const { return languages_; }

  // Recognises raw pixels. Throws corvex::Error "Failed to start recognition: <reason>" or
  // "Failed to get recognition result: <reason>"; images wider or taller than
  // MAX_RECOGNITION_SIDE pixels are refused with the first. A blank image gives no blocks.
  RecognitionResult recognize(const PixelImage& image);

  // Decodes an encoded image (PNG, JPEG, TIFF, BMP, GIF, WebP: what Leptonica reads) and
  // recognises it. Bytes that are no image throw "Failed to create decoder: <reason>".
  RecognitionResult recognizeEncoded(std::span<const uint8_t> encoded);

 private:
  struct Engine;
  std::string languages_;
  std::unique_ptr<Engine> engine_;
};

// The result record: {success: true, text_blocks: [{text, confidence: 1.0, bounds, engine_confidence,
// words: [{text, bounds, engine_confidence}]}], full_text, error: null}, fields in that order;
// non-finite numbers as null.
nlohmann::ordered_json recognitionResultJson(const RecognitionResult& result);

// The recognition command as a whole: Base64 image data (standard alphabet, padded) and an
// optional language (engineLanguagesFor) → the result record. Failures throw corvex::Error with
// the message of the step that failed: "Failed to decode image: …", "Failed to create decoder: …",
// "Invalid language: …", "Failed to create OCR engine: …", "Failed to start recognition: …".
nlohmann::ordered_json performOcr(std::string_view imageBase64, const std::optional<std::string>& language);

// The availability record: {available: true, platform: "Linux", engine: "Tesseract <version>",
// languages: [{code, tag, name}], default_language: <tag or code>}; available is false (with an
// empty language list) when no language data is installed.
nlohmann::ordered_json ocrAvailability();

}  // namespace corvex::ocr
