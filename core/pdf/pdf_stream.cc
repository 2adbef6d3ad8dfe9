/*
 * Reads a stream's filter chain and decode parameters from its dictionary, fetches its stored
 * bytes through qpdf undecoded, and decodes them with the project's own filters. Only
 * readStreamDecoding and getPdfStreamEncodedBytes touch qpdf objects; decodeStoredBytes then works
 * from a plain StreamDecoding and byte vector. The writing side compresses decoded bytes with
 * deflateBytes into new FlateDecode streams, optionally carrying over an old stream's dictionary.
 */
#include "core/pdf/pdf_stream.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <optional>

#include "core/pdf/stream_filters.h"
#include "core/util/error.h"

namespace corvex::pdf {

namespace {

// A missing, non-integer or out-of-range value gives the fallback. The ±2^30 bound keeps the
// narrowing to int lossless; e.g. /Columns 5000000000 becomes 1.
int intEntry(QPDFObjectHandle dictionary, const std::string& key, int fallback) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (!value.isInteger()) return fallback;
  long long number = value.getIntValue();
  if (number < -(1 << 30) || number > (1 << 30)) return fallback;
  return static_cast<int>(number);
}

// A value that is not a dictionary, such as null for a filter without parameters, yields the
// defaults, which apply no predictor.
FilterParameters readParameters(QPDFObjectHandle parameters) {
  FilterParameters result;
  if (!parameters.isDictionary()) return result;
  result.predictor = intEntry(parameters, "/Predictor", 1);
  result.colors = intEntry(parameters, "/Colors", 1);
  result.bitsPerComponent = intEntry(parameters, "/BitsPerComponent", 8);
  result.columns = intEntry(parameters, "/Columns", 1);
  result.earlyChange = intEntry(parameters, "/EarlyChange", 1);
  return result;
}

std::vector<uint8_t> decodeWith(const StreamDecoding& decoding, bool withParameters, std::vector<uint8_t> data, size_t maxDecodedBytes) {
  // With no filters, no decoder checks the limit, so raw bytes above it are refused here.
  if (data.size() > maxDecodedBytes && decoding.filters.empty()) throw DecodedSizeExceeded(maxDecodedBytes);
  for (size_t i = 0; i < decoding.filters.size(); ++i)
    data = decodeStreamFilter(decoding.filters[i], data, withParameters ? decoding.parameters[i] : FilterParameters{}, maxDecodedBytes);
  return data;
}

}  // namespace

std::vector<std::string> extractPdfStreamFilterNames(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  // Any Filter that is neither a name nor an array, including a missing one, yields an empty list.
  if (filter.isName()) return {filter.getName()};
  std::vector<std::string> names;
  if (filter.isArray()) {
    for (QPDFObjectHandle item : filter.aitems()) {
      if (!item.isName()) throw Error("the stream's Filter array holds an entry that is not a name");
      names.push_back(item.getName());
    }
  }
  return names;
}

namespace {

// Collects what qpdf pipes into one vector, sized up front from the stream's Length.
class VectorPipeline final : public Pipeline {
 public:
  explicit VectorPipeline(std::vector<uint8_t>& out) : Pipeline("stored bytes", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override { out_.insert(out_.end(), data, data + length); }
  void finish() override {}

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> getPdfStreamEncodedBytes(QPDFObjectHandle stream) {
  std::vector<uint8_t> bytes;
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  // A damaged Length may claim anything: it only sizes the first allocation.
  constexpr long long MAX_RESERVED = 256LL << 20;
  // Example: a Length of 10^12 reserves only 256 MiB. A missing or non-positive Length reserves
  // nothing, and the vector grows as bytes arrive.
  if (length.isInteger() && length.getIntValue() > 0) bytes.reserve(static_cast<size_t>(std::min(length.getIntValue(), MAX_RESERVED)));
  VectorPipeline pipeline(bytes);
  // qpdf_dl_none passes the bytes through undecoded, and warnings are suppressed. A false return
  // means qpdf could not deliver the data.
  if (!stream.pipeStreamData(&pipeline, nullptr, 0, qpdf_dl_none, true, false)) throw Error("The stream's data could not be read");
  return bytes;
}

std::vector<uint8_t> decodePdfStreamBytes(QPDFObjectHandle stream) {
  return decodePdfStreamBytes(stream, getPdfStreamEncodedBytes(stream));
}

StreamDecoding readStreamDecoding(QPDFObjectHandle stream) {
  StreamDecoding decoding;
  decoding.filters = extractPdfStreamFilterNames(stream);
  QPDFObjectHandle decodeParms = stream.getDict().getKey("/DecodeParms");
  decoding.hasDecodeParms = !decodeParms.isNull();
  for (size_t i = 0; i < decoding.filters.size(); ++i) {
    QPDFObjectHandle parameters;
    // One filter may take a bare dictionary. Otherwise parameters match filters by position in a
    // DecodeParms array. A filter with no matching entry, or a dictionary given for several
    // filters, gets the defaults.
    if (decoding.filters.size() == 1 && decodeParms.isDictionary()) {
      parameters = decodeParms;
    } else if (decodeParms.isArray() && static_cast<int>(i) < decodeParms.getArrayNItems()) {
      parameters = decodeParms.getArrayItem(static_cast<int>(i));
    }
    decoding.parameters.push_back(readParameters(parameters));
  }
  return decoding;
}

std::vector<uint8_t> decodeStoredBytes(const StreamDecoding& decoding, std::vector<uint8_t> stored, size_t maxDecodedBytes) {
  if (!decoding.hasDecodeParms) return decodeWith(decoding, false, std::move(stored), maxDecodedBytes);
  try {
    // stored is copied here rather than moved, so the retry below still has the original bytes.
    return decodeWith(decoding, true, stored, maxDecodedBytes);
  } catch (const DecodedSizeExceeded&) {
    throw;  // too large either way
  } catch (const std::exception&) {
    return decodeWith(decoding, false, std::move(stored), maxDecodedBytes);
  }
}

std::vector<uint8_t> decodePdfStreamBytes(QPDFObjectHandle stream, std::vector<uint8_t> stored, size_t maxDecodedBytes) {
  return decodeStoredBytes(readStreamDecoding(stream), std::move(stored), maxDecodedBytes);
}

QPDFObjectHandle buildStreamLiteral(QPDF& qpdf, QPDFObjectHandle oldStream, std::span<const uint8_t> decoded) {
  std::vector<uint8_t> encoded = deflateBytes(decoded);
  QPDFObjectHandle stream = qpdf.newStream(std::string(encoded.begin(), encoded.end()));
  QPDFObjectHandle dictionary = stream.getDict();
  for (const auto& [key, value] : oldStream.getDict().ditems()) {
    // These keys describe the old encoding and are set below to match the new Flate data. Every
    // other key is carried over.
    if (key == "/Filter" || key == "/Length" || key == "/DecodeParms") continue;
    dictionary.replaceKey(key, value);
  }
  dictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(encoded.size())));
  return stream;
}

QPDFObjectHandle newFlateStream(QPDF& qpdf, std::span<const uint8_t> decoded) {
  const std::vector<uint8_t> encoded = deflateBytes(decoded);
  QPDFObjectHandle stream = qpdf.newStream(std::string(encoded.begin(), encoded.end()));
  stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  return stream;
}

QPDFObjectHandle newFlateStream(QPDF& qpdf, std::string_view decoded) {
  return newFlateStream(qpdf, std::span(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()));
}

}  // namespace corvex::pdf
