/*
 * Deflates again the streams not handled by other passes. It collects every stream that is not a
 * page content stream and not a Form, Metadata, XRef or ObjStm stream. Each stream whose filters
 * are all lossless is decoded and recompressed at Flate level 9, and the result replaces the old
 * data only when strictly smaller. The step callback is given the index before each stream and the
 * total.
 */
#include "core/engine/optimize/lossless_streams.h"

#include <set>
#include <string>
#include <vector>

#include "core/engine/optimize/page_content_inventory.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine::optimize {
namespace {

constexpr int LOSSLESS_FLATE_LEVEL = 9;

// This returns false when the key is absent or its value is not a name.
bool hasNameValue(QPDFObjectHandle dictionary, const char* key, std::initializer_list<std::string_view> names) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (!value.isName()) return false;
  for (std::string_view name : names)
    if (value.getName() == name) return true;
  return false;
}

// An empty filter list passes, so unfiltered streams are deflated too.
bool losslessChain(const std::vector<std::string>& filters) {
  static const std::set<std::string, std::less<>> lossless = {"/FlateDecode", "/LZWDecode", "/ASCII85Decode", "/ASCIIHexDecode",
                                                              "/RunLengthDecode"};
  for (const std::string& filter : filters)
    if (!lossless.contains(filter)) return false;
  return true;
}

bool rewrittenElsewhere(QPDFObjectHandle dictionary) {
  return hasNameValue(dictionary, "/Subtype", {"/Form"}) || hasNameValue(dictionary, "/Type", {"/Metadata", "/XRef", "/ObjStm"});
}

}  // namespace

size_t recompressOtherStreamsLosslessly(QPDF& qpdf, const StepCallback& step) {
  std::set<QPDFObjGen> pageContents;
  // Page contents are matched by object id, and entries without a reference are ignored.
  for (const PageContentEntry& entry : inventoryPageContentStreams(qpdf))
    if (entry.ref) pageContents.insert(*entry.ref);
  std::vector<QPDFObjectHandle> streams;
  for (QPDFObjectHandle object : qpdf.getAllObjects())
    if (object.isStream() && !pageContents.contains(object.getObjGen()) && !rewrittenElsewhere(object.getDict())) streams.push_back(object);
  size_t replaced = 0;
  for (size_t i = 0; i < streams.size(); ++i) {
    if (step) step(i, streams.size());
    QPDFObjectHandle stream = streams[i];
    std::vector<std::string> filters;
    std::vector<uint8_t> decoded;
    size_t stored = 0;
    try {
      filters = pdf::extractPdfStreamFilterNames(stream);
      if (!losslessChain(filters)) continue;
      // The size is the stored encoded length that the new data must beat.
      stored = pdf::getPdfStreamEncodedBytes(stream).size();
      decoded = pdf::decodePdfStreamBytes(stream);
    } catch (const std::exception&) {
      continue;  // damaged data is written as it was
    }
    // A stream that decodes to nothing is left as it is.
    if (decoded.empty()) continue;
    std::vector<uint8_t> encoded = pdf::deflateBytes(decoded, LOSSLESS_FLATE_LEVEL);
    // An equal size is not a gain, so the original stays.
    if (encoded.size() >= stored) continue;
    // The whole chain becomes a single FlateDecode with null DecodeParms, so the old predictor
    // parameters no longer apply.
    stream.replaceStreamData(std::string(encoded.begin(), encoded.end()), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    ++replaced;
  }
  return replaced;
}

}  // namespace corvex::engine::optimize
