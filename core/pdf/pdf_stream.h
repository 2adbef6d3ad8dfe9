#pragma once

// Reading and writing stream data through qpdf objects.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/stream_filters.h"

namespace corvex::pdf {

// The names of the stream's Filter, in order, spelled with their slash. Throws corvex::Error
// when a Filter array holds something other than a name.
std::vector<std::string> extractPdfStreamFilterNames(QPDFObjectHandle stream);

// The stored bytes decoded through every filter with its own DecodeParms. When decoding fails
// and the dictionary has DecodeParms, it is tried once more without them (misplaced parameters
// are common in real files); the second error propagates.
std::vector<uint8_t> decodePdfStreamBytes(QPDFObjectHandle stream);

// As above, from the stream's stored bytes already read (getPdfStreamEncodedBytes), so that a
// caller that needs both reads them once. Decoding stops with DecodedSizeExceeded as soon as the
// output passes `maxDecodedBytes`.
std::vector<uint8_t> decodePdfStreamBytes(QPDFObjectHandle stream, std::vector<uint8_t> stored,
                                          size_t maxDecodedBytes = NO_DECODED_SIZE_LIMIT);

// How a stream's stored bytes decode, read from its dictionary: decoding with it needs no qpdf
// object, so it may run on another thread.
struct StreamDecoding {
  std::vector<std::string> filters;
  std::vector<FilterParameters> parameters;  // one per filter
  bool hasDecodeParms = false;
};
StreamDecoding readStreamDecoding(QPDFObjectHandle stream);
// Decodes as decodePdfStreamBytes does (retrying once without DecodeParms).
std::vector<uint8_t> decodeStoredBytes(const StreamDecoding& decoding, std::vector<uint8_t> stored,
                                       size_t maxDecodedBytes = NO_DECODED_SIZE_LIMIT);

// The stored bytes, undecoded.
std::vector<uint8_t> getPdfStreamEncodedBytes(QPDFObjectHandle stream);

// A new stream holding `decoded` compressed with FlateDecode, with a copy of `oldStream`'s
// dictionary minus Filter, Length and DecodeParms.
QPDFObjectHandle buildStreamLiteral(QPDF& qpdf, QPDFObjectHandle oldStream, std::span<const uint8_t> decoded);

// A new stream holding `decoded` compressed with FlateDecode.
QPDFObjectHandle newFlateStream(QPDF& qpdf, std::span<const uint8_t> decoded);
QPDFObjectHandle newFlateStream(QPDF& qpdf, std::string_view decoded);

}  // namespace corvex::pdf
