#include "core/pdf/pdf_stream.h"

#include <qpdf/Buffer.hh>

#include <optional>

#include "core/pdf/stream_filters.h"
#include "core/util/error.h"

namespace corvex::pdf {

namespace {

int intEntry(QPDFObjectHandle dictionary, const std::string& key, int fallback) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (!value.isInteger()) return fallback;
  long long number = value.getIntValue();
  if (number < -(1 << 30) || number > (1 << 30)) return fallback;
  return static_cast<int>(number);
}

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

std::vector<uint8_t> decodeWith(const std::vector<std::string>& filters, QPDFObjectHandle decodeParms, std::vector<uint8_t> data) {
  for (size_t i = 0; i < filters.size(); ++i) {
    QPDFObjectHandle parameters;
    if (filters.size() == 1 && decodeParms.isDictionary()) {
      parameters = decodeParms;
    } else if (decodeParms.isArray() && static_cast<int>(i) < decodeParms.getArrayNItems()) {
      parameters = decodeParms.getArrayItem(static_cast<int>(i));
    }
    data = decodeStreamFilter(filters[i], data, readParameters(parameters));
  }
  return data;
}

}  // namespace

std::vector<std::string> extractPdfStreamFilterNames(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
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

std::vector<uint8_t> getPdfStreamEncodedBytes(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  const uint8_t* data = raw->getBuffer();
  return std::vector<uint8_t>(data, data + raw->getSize());
}

std::vector<uint8_t> decodePdfStreamBytes(QPDFObjectHandle stream) {
  const std::vector<std::string> filters = extractPdfStreamFilterNames(stream);
  std::vector<uint8_t> stored = getPdfStreamEncodedBytes(stream);
  QPDFObjectHandle decodeParms = stream.getDict().getKey("/DecodeParms");
  if (decodeParms.isNull()) return decodeWith(filters, decodeParms, std::move(stored));
  try {
    return decodeWith(filters, decodeParms, stored);
  } catch (const std::exception&) {
    return decodeWith(filters, QPDFObjectHandle::newNull(), std::move(stored));
  }
}

QPDFObjectHandle buildStreamLiteral(QPDF& qpdf, QPDFObjectHandle oldStream, std::span<const uint8_t> decoded) {
  std::vector<uint8_t> encoded = deflateBytes(decoded);
  QPDFObjectHandle stream = qpdf.newStream(std::string(encoded.begin(), encoded.end()));
  QPDFObjectHandle dictionary = stream.getDict();
  for (const auto& [key, value] : oldStream.getDict().ditems()) {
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
