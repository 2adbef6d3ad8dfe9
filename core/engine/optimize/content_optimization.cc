/*
 * Re-encodes one decoded page content stream with Flate and keeps it only when it beats a given
 * size. Up to four texts are tried: the stream itself, its canonical form, a copy with path
 * numbers rounded, and that copy canonicalised. Duplicates are removed, each text is deflated at
 * the level's zlib level, and the smallest wins. The winner becomes a new stream in the QPDF
 * document that carries the caller's dictionary keys except the encoding ones, with flags saying
 * which transforms produced it.
 */
#include "core/engine/optimize/content_optimization.h"

#include "core/engine/content_stream/canonical_numbers.h"
#include "core/engine/content_stream/content_stream.h"
#include "core/pdf/stream_filters.h"

#include <set>
#include <string>
#include <vector>

namespace corvex::engine::optimize {
namespace {

// Rounding is tried only for decoded streams from 500000 to 1000000 bytes, inclusive.
constexpr size_t ROUNDING_MIN_BYTES = 500000;
constexpr size_t ROUNDING_MAX_BYTES = 1000000;
// Rounding also needs at least 20 path-construction operations for every text-showing operation.
constexpr size_t PATHS_PER_TEXT_OPERATION = 20;

const std::set<std::string, std::less<>>& pathConstructionOperators() {
  static const std::set<std::string, std::less<>> operators = {"m", "l", "c", "v", "y", "re"};
  return operators;
}

struct Variant {
  std::string data;
  bool canonical = false;
  bool rounded = false;
};

void addVariant(std::vector<Variant>& variants, std::string data, bool canonical, bool rounded) {
  // Exact equality keeps the earlier entry and its flags. A canonical form identical to the
  // original therefore stays flagged as not canonical.
  for (const Variant& existing : variants)
    if (existing.data == data) return;
  variants.push_back({std::move(data), canonical, rounded});
}

// The rounded variant, when the drawing is large and made of paths rather than text.
std::optional<std::string> roundedVariant(std::string_view decoded, const ContentOptimizationOptions& options) {
  const ParsedContentStream parsed = parseContentStreamOperations(decoded);
  size_t paths = 0;
  size_t texts = 0;
  for (const ContentStreamOperation& operation : parsed.operations) {
    if (pathConstructionOperators().contains(operation.operatorWord))
      ++paths;
    else if (isTextShowingOperator(operation.operatorWord))
      ++texts;
  }
  // With 30 text operations, at least 600 path operations are needed, as well as
  // options.pathOperationThreshold. Zero text operations count as one, so 20 path operations
  // suffice.
  if (paths < options.pathOperationThreshold || paths < PATHS_PER_TEXT_OPERATION * std::max<size_t>(1, texts)) return std::nullopt;
  // Only the operands of the path-construction operators are rounded. The stream already parsed
  // for the count is handed over.
  return roundPdfContentNumericOperators(decoded, pathConstructionOperators(), options.decimalPlaces, &parsed);
}

}  // namespace

QPDFObjectHandle dictionaryWithoutEncoding(QPDFObjectHandle stream) {
  QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
  for (const auto& [key, value] : stream.getDict().ditems()) {
    // Length, Filter and DecodeParms describe the old encoding, and they do not fit data that is
    // written anew.
    if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
    dictionary.replaceKey(key, value);
  }
  return dictionary;
}

std::optional<OptimizedContentStream> buildOptimizedPageContentStream(QPDF& qpdf, std::string_view decoded, size_t sizeToBeat,
                                                                      OptimizationLevel level, QPDFObjectHandle dictionary,
                                                                      const ContentOptimizationOptions& options) {
  const std::optional<int> zlibLevel = flateLevel(level);
  // An empty stream, or a level with no Flate level, gives nothing.
  if (decoded.empty() || !zlibLevel) return std::nullopt;
  std::vector<Variant> variants;
  addVariant(variants, std::string(decoded), false, false);
  if (options.allowCanonical)
    if (auto canonical = canonicalizePdfContentStream(decoded)) addVariant(variants, std::move(*canonical), true, false);
  if (reducesPrecision(level) && decoded.size() >= ROUNDING_MIN_BYTES && decoded.size() <= ROUNDING_MAX_BYTES) {
    if (auto rounded = roundedVariant(decoded, options)) {
      std::optional<std::string> canonicalRounded;
      // The rounded text is canonicalised before it is moved into the variants on the next line,
      // because afterwards *rounded is moved from.
      if (options.allowCanonical) canonicalRounded = canonicalizePdfContentStream(*rounded);
      addVariant(variants, std::move(*rounded), false, true);
      if (canonicalRounded) addVariant(variants, std::move(*canonicalRounded), true, true);
    }
  }
  std::optional<std::vector<uint8_t>> best;
  const Variant* winner = nullptr;
  for (const Variant& variant : variants) {
    std::vector<uint8_t> compressed = pdf::deflateBytes(asBytes(variant.data), *zlibLevel);
    // The strict comparison makes a tie keep the earlier variant, so the original wins over an
    // equal-sized transform.
    if (!best || compressed.size() < best->size()) {
      best = std::move(compressed);
      // The pointer into variants stays valid because nothing is added to the vector after this
      // loop begins.
      winner = &variant;
    }
  }
  // The output must be strictly smaller than sizeToBeat. An equal size gives nothing.
  if (!best || best->size() >= sizeToBeat) return std::nullopt;
  QPDFObjectHandle stream = qpdf.newStream(std::string(best->begin(), best->end()));
  QPDFObjectHandle streamDictionary = stream.getDict();
  for (const auto& [key, value] : dictionary.ditems()) {
    if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
    streamDictionary.replaceKey(key, value);
  }
  // Only /Filter is set, since FlateDecode as written by deflateBytes needs no DecodeParms.
  // /Length is left to QPDF's new stream.
  streamDictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  return OptimizedContentStream{stream, best->size(), winner->canonical, winner->rounded};
}

}  // namespace corvex::engine::optimize
