/*
 * Turns an image, given as raw pixels or as encoded bytes, into recognised lines and words through
 * a Tesseract engine, and packs the results into JSON records. A Recognizer holds one TessBaseAPI
 * loaded for a language list. Each recognise call checks its input, sets the image and a
 * resolution, runs recognition, walks lines and words through readLines, then clears the engine so
 * the same instance can take the next page. performOcr chains Base64 decoding, a format check,
 * language resolution, one Recognizer and recognitionResultJson. ocrAvailability lists the
 * installed languages and the default language list.
 */
#include "core/ocr/recognition.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/ocr/languages.h"
#include "core/util/ascii_text.h"
#include "core/util/base64.h"
#include "core/util/error.h"

namespace corvex::ocr {
namespace {

// Every error message starts with one of these prefixes, so the message names the step that
// failed.
const std::string CREATE_ENGINE_FAILED = "Failed to create OCR engine: ";
const std::string START_RECOGNITION_FAILED = "Failed to start recognition: ";
const std::string CREATE_DECODER_FAILED = "Failed to create decoder: ";
const std::string DECODE_IMAGE_FAILED = "Failed to decode image: ";

// Without a resolution the image is taken as a Letter-sized page (its long side 11 inches), kept
// within what the engine believes credible.
constexpr double ASSUMED_PAGE_INCHES = 11;
// Clamp range for the estimate in resolutionFor; a resolution given by the caller or the file is
// passed through unclamped.
constexpr int MIN_CREDIBLE_DPI = 70;
constexpr int MAX_CREDIBLE_DPI = 2400;
// A line with text but no usable word boxes is placed across the full width and the top tenth of
// the image: x 0, y 0, width 1, height 0.1.
const Bounds BOUNDS_WITHOUT_WORDS{0, 0, 1, 0.1};

struct PixDeleter {
  // pixDestroy nulls only this local copy of the pointer, which is all the unique_ptr needs.
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<Pix, PixDeleter>;

struct TextDeleter {
  // GetUTF8Text returns an array allocated with new[], so it must be released with delete[].
  void operator()(char* text) const { delete[] text; }
};

std::string engineText(tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  const std::unique_ptr<char, TextDeleter> text(it.GetUTF8Text(level));
  // A null text from the engine becomes an empty string.
  return text ? std::string(text.get()) : std::string();
}

// The engine reads Greek mu as the micro sign (U+00B5), which looks the same but does not match
// a search for the word: inside a word of Greek letters it is turned back into mu (U+03BC).
bool hasGreekLetter(std::string_view word) {
  // The loop stops one byte short of the end, so a truncated lead byte at the end is never paired
  // with a byte past it. Lead 0xCE with a second byte of 0x91 or more covers U+0391..U+03BF, and
  // lead 0xCF covers U+03C0..U+03FF; the micro sign's own lead 0xC2 does not count.
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    const auto lead = static_cast<unsigned char>(word[i]);
    if ((lead == 0xCE && static_cast<unsigned char>(word[i + 1]) >= 0x91) || lead == 0xCF) return true;
  }
  return false;
}

// A word of only the micro sign, or the micro sign with Latin letters such as "µm", keeps U+00B5.
std::string withGreekMu(std::string text) {
  constexpr std::string_view MICRO = "\xC2\xB5", MU = "\xCE\xBC";
  std::size_t start = 0;
  while (start < text.size()) {
    // With no further space, find gives npos and min turns it into the text's end, so the last
    // word is handled too.
    const auto end = std::min(text.find(' ', start), text.size());
    if (text.substr(start, end - start).find(MICRO) != std::string::npos &&
        hasGreekLetter(std::string_view(text).substr(start, end - start)))
      for (auto at = text.find(MICRO, start); at != std::string::npos && at < end; at = text.find(MICRO, at + MU.size()))
        text.replace(at, MICRO.size(), MU);
    // Skips the space. After the last word, start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return text;
}

int resolutionFor(int width, int height, int knownDpi) {
  if (knownDpi > 0) return knownDpi;
  // The long side is treated as 11 inches. A 2550 × 3300 scan gives 3300 / 11 = 300 dpi. A 400 ×
  // 300 thumbnail gives about 36, which is raised to 70.
  const auto estimate = static_cast<int>(std::lround(std::max(width, height) / ASSUMED_PAGE_INCHES));
  return std::clamp(estimate, MIN_CREDIBLE_DPI, MAX_CREDIBLE_DPI);
}

void checkSize(int width, int height) {
  if (width <= 0 || height <= 0) throw Error(START_RECOGNITION_FAILED + "the image has no pixels");
  if (width > MAX_RECOGNITION_SIDE || height > MAX_RECOGNITION_SIDE)
    throw Error(START_RECOGNITION_FAILED + "the image is " + std::to_string(width) + " × " + std::to_string(height) +
                " pixels, more than " + std::to_string(MAX_RECOGNITION_SIDE) + " on a side");
}

// Returns the codes with no code.traineddata file in the data folder, joined by ", ". For example,
// "eng+xyz" with only English installed gives "xyz". The loop runs while start <= size, so a piece
// after a trailing '+' is visited, but empty codes are skipped.
std::string missingData(const std::string& languages) {
  std::string missing;
  std::size_t start = 0;
  while (start <= languages.size()) {
    const auto end = std::min(languages.find('+', start), languages.size());
    const auto code = languages.substr(start, end - start);
    const auto file = std::filesystem::path(recognitionDataFolder()) / (code + ".traineddata");
    if (!code.empty() && !std::filesystem::exists(file)) missing += (missing.empty() ? "" : ", ") + code;
    start = end + 1;
  }
  return missing;
}

// Refuses bytes that are no image before any engine is made for them.
void checkImageFormat(std::span<const uint8_t> encoded) {
  if (encoded.empty()) throw Error(CREATE_DECODER_FAILED + "the image data are empty");
  // Leptonica looks at a fixed number of leading bytes, whatever the length: give it a padded copy.
  std::array<uint8_t, 16> head{};
  // Inputs shorter than 16 bytes leave the rest of the buffer zero, so the check never reads past
  // the caller's data.
  std::copy_n(encoded.begin(), std::min(encoded.size(), head.size()), head.begin());
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(head.data(), &format) != 0 || format == IFF_UNKNOWN)
    throw Error(CREATE_DECODER_FAILED + "the data are not an image in a format Leptonica reads");
}

// The lines the engine found, each with its words, in the engine's order.
RecognitionResult readLines(tesseract::TessBaseAPI& api, int width, int height) {
  RecognitionResult result;
  const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return result;
  // Converts engine pixel boxes to fractions of the image. A box with left 100, top 50, right 300,
  // bottom 90 on a 1000 × 500 image gives [0.1, 0.1, 0.2, 0.08].
  const auto fraction = [width, height](int left, int top, int right, int bottom) {
    return Bounds{static_cast<double>(left) / width, static_cast<double>(top) / height, static_cast<double>(right - left) / width,
                  static_cast<double>(bottom - top) / height};
  };
  do {
    // In a do-while, continue jumps to the loop condition, so an empty line still advances the
    // iterator.
    if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
    TextBlock block{.text = withGreekMu(std::string(util::trimAsciiSpace(engineText(*it, tesseract::RIL_TEXTLINE)))),
                    .engineConfidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0};
    // These sentinels are read only when at least one word was kept; otherwise the block gets
    // BOUNDS_WITHOUT_WORDS.
    int minX = std::numeric_limits<int>::max(), minY = minX, maxX = std::numeric_limits<int>::min(), maxY = maxX;
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (it->Empty(tesseract::RIL_WORD) || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      block.words.push_back({.text = withGreekMu(engineText(*it, tesseract::RIL_WORD)),
                             .bounds = fraction(left, top, right, bottom),
                             .engineConfidence = it->Confidence(tesseract::RIL_WORD) / 100.0});
      minX = std::min(minX, left), minY = std::min(minY, top), maxX = std::max(maxX, right), maxY = std::max(maxY, bottom);
    } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it->Next(tesseract::RIL_WORD));
    // A line whose trimmed text is empty is dropped even if it had word boxes.
    if (block.text.empty()) continue;
    block.bounds = block.words.empty() ? BOUNDS_WITHOUT_WORDS : fraction(minX, minY, maxX, maxY);
    result.fullText += block.text + "\n";
    result.blocks.push_back(std::move(block));
  } while (it->Next(tesseract::RIL_TEXTLINE));
  // Trimming removes the "\n" after the last line.
  result.fullText = std::string(util::trimAsciiSpace(result.fullText));
  return result;
}

// JSON cannot hold NaN or infinity, so those values become null.
nlohmann::ordered_json number(double value) { return std::isfinite(value) ? nlohmann::ordered_json(value) : nullptr; }

nlohmann::ordered_json boundsJson(const Bounds& bounds) {
  auto list = nlohmann::ordered_json::array();
  for (const double value : bounds) list.push_back(number(value));
  return list;
}

// The engine parallelises inner loops with OpenMP teams of fixed size, whose threads spin while they
// wait: on a machine whose cores are busy (pages recognised side by side, or anything else) a page
// then takes four times as long as on one thread. Nested teams are switched off for the thread that
// recognises, so each page runs on its own thread and parallelism comes from whole pages.
void recogniseOnThisThreadOnly() { omp_set_max_active_levels(0); }

}  // namespace

// Keeps the Tesseract types out of the header; only this file sees TessBaseAPI.
struct Recognizer::Engine {
  tesseract::TessBaseAPI api;
};

Recognizer::Recognizer(const std::string& engineLanguages) : languages_(engineLanguages), engine_(std::make_unique<Engine>()) {
  auto& api = engine_->api;
  // The engine writes its notes ("Estimating resolution…") to standard error unless told otherwise.
  api.SetVariable("debug_file", "/dev/null");
  if (languages_.empty()) throw Error(CREATE_ENGINE_FAILED + "no language was given");
  // Checking the files first gives an error that names the missing codes, rather than Init's
  // general failure.
  if (const auto missing = missingData(languages_); !missing.empty())
    throw Error(CREATE_ENGINE_FAILED + "no recognition data is installed for " + missing);
  if (api.Init(recognitionDataFolder().c_str(), languages_.c_str(), tesseract::OEM_DEFAULT) != 0)
    throw Error(CREATE_ENGINE_FAILED + "the recognition data for " + languages_ + " could not be loaded");
  api.SetVariable("debug_file", "/dev/null");
  api.SetPageSegMode(tesseract::PSM_AUTO);
}

Recognizer::~Recognizer() = default;

RecognitionResult Recognizer::recognize(const PixelImage& image) {
  checkSize(image.width, image.height);
  if (image.bytesPerPixel != 1 && image.bytesPerPixel != 3 && image.bytesPerPixel != 4)
    throw Error(START_RECOGNITION_FAILED + "images of " + std::to_string(image.bytesPerPixel) + " bytes a pixel are not supported");
  // A stride of 0 means tightly packed rows. For example, 100 RGB pixels give 300 bytes a row.
  const int stride = image.stride > 0 ? image.stride : image.width * image.bytesPerPixel;
  // The last row needs only its pixel bytes, not a full stride. With height 3, stride 320 and 100
  // RGB pixels, this gives 640 + 300 = 940 bytes.
  const auto needed = static_cast<std::size_t>(stride) * (image.height - 1) + static_cast<std::size_t>(image.width) * image.bytesPerPixel;
  // A stride shorter than one row of pixels would make rows overlap, so it is refused.
  if (stride < image.width * image.bytesPerPixel || image.pixels.size() < needed)
    throw Error(START_RECOGNITION_FAILED + "the pixel data are shorter than the image's size");
  recogniseOnThisThreadOnly();
  auto& api = engine_->api;
  api.SetImage(image.pixels.data(), image.width, image.height, image.bytesPerPixel, stride);
  api.SetSourceResolution(resolutionFor(image.width, image.height, image.dpi));
  if (api.Recognize(nullptr) != 0) throw Error(START_RECOGNITION_FAILED + "the engine could not recognise the image");
  auto result = readLines(api, image.width, image.height);
  // The result has already been copied out by readLines. Clearing releases the page so the engine
  // can be reused for the next one.
  api.Clear();
  return result;
}

RecognitionResult Recognizer::recognizeEncoded(std::span<const uint8_t> encoded) {
  checkImageFormat(encoded);
  const PixHandle pix(pixReadMem(encoded.data(), encoded.size()));
  if (!pix) throw Error(CREATE_DECODER_FAILED + "Leptonica could not decode the image");
  const int width = static_cast<int>(pixGetWidth(pix.get()));
  const int height = static_cast<int>(pixGetHeight(pix.get()));
  checkSize(width, height);
  recogniseOnThisThreadOnly();
  auto& api = engine_->api;
  api.SetImage(pix.get());
  // A file without a resolution yields 0 here, which resolutionFor replaces with its estimate.
  api.SetSourceResolution(resolutionFor(width, height, pixGetYRes(pix.get())));
  if (api.Recognize(nullptr) != 0) throw Error(START_RECOGNITION_FAILED + "the engine could not recognise the image");
  auto result = readLines(api, width, height);
  api.Clear();
  return result;
}

nlohmann::ordered_json recognitionResultJson(const RecognitionResult& result) {
  auto blocks = nlohmann::ordered_json::array();
  for (const auto& block : result.blocks) {
    auto words = nlohmann::ordered_json::array();
    for (const auto& word : block.words)
      words.push_back({{"text", word.text}, {"bounds", boundsJson(word.bounds)}, {"engine_confidence", number(word.engineConfidence)}});
    // Confidence is fixed at 1.0; the engine's own score is under engine_confidence.
    blocks.push_back({{"text", block.text},
                      {"confidence", 1.0},
                      {"bounds", boundsJson(block.bounds)},
                      {"engine_confidence", number(block.engineConfidence)},
                      {"words", std::move(words)}});
  }
  return {{"success", true}, {"text_blocks", std::move(blocks)}, {"full_text", result.fullText}, {"error", nullptr}};
}

nlohmann::ordered_json performOcr(std::string_view imageBase64, const std::optional<std::string>& language) {
  std::vector<uint8_t> image;
  try {
    image = util::decodeBase64(imageBase64);
  } catch (const Error& e) {
    // Base64 errors are rewrapped so their message carries the decode-step prefix.
    throw Error(DECODE_IMAGE_FAILED + e.what());
  }
  // Refuses bytes that are not an image before any recognition data are loaded; recognizeEncoded
  // repeats the check for its other callers.
  checkImageFormat(image);
  Recognizer recognizer(engineLanguagesFor(language));
  return recognitionResultJson(recognizer.recognizeEncoded(image));
}

nlohmann::ordered_json ocrAvailability() {
  auto installed = installedLanguages();
  // Languages are listed by English name, not by code.
  std::ranges::sort(installed, {}, &OcrLanguage::name);
  auto languages = nlohmann::ordered_json::array();
  for (const auto& language : installed) languages.push_back({{"code", language.code}, {"tag", language.tag}, {"name", language.name}});
  // default_language is the list performOcr would use when no language is given.
  return {{"available", !installed.empty()},
          {"platform", "Linux"},
          {"engine", std::string("Tesseract ") + tesseract::TessBaseAPI::Version()},
          {"languages", std::move(languages)},
          {"default_language", engineLanguagesFor(std::nullopt)}};
}

}  // namespace corvex::ocr
