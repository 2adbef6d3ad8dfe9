/*
 * Implements the PDF stream decoders and the Flate encoder. decodeStreamFilter dispatches on the
 * filter name, runs one decoder over the whole input, and for Flate and LZW then undoes the
 * predictor named in the parameters. Each decoder takes an output limit and throws
 * DecodedSizeExceeded once its output passes it, most of them checking as output grows. Damaged
 * data throws corvex::Error, while Flate, LZW and RunLength keep what decoded from truncated
 * input.
 */
#include "core/pdf/stream_filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/pdf/pdf_lexical.h"
#include "core/util/error.h"

namespace corvex::pdf {

namespace {

bool isFilterWhitespace(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

void checkDecodedSize(size_t size, size_t maxOutput) {
  if (size > maxOutput) throw DecodedSizeExceeded(maxOutput);
}

std::vector<uint8_t> inflateBytes(std::span<const uint8_t> data, size_t maxOutput) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw Error("FlateDecode could not start");
  // Inflated straight into the output, which doubles when full; it never grows past one byte
  // more than allowed, and reaching that byte stops decoding.
  const size_t ceiling = maxOutput == NO_DECODED_SIZE_LIMIT ? maxOutput : maxOutput + 1;
  // Example: a 1000-byte input with limit 3000 starts at min(2000 raised to 4096, 3001) = 3001
  // bytes. Producing that extra byte triggers the throw at the top of the loop.
  std::vector<uint8_t> output(std::min(std::max<size_t>(data.size() * 2, 4096), ceiling));
  size_t produced = 0;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (produced > maxOutput) {
      inflateEnd(&stream);
      throw DecodedSizeExceeded(maxOutput);
    }
    // Doubling stops at the ceiling; a full buffer at the ceiling has already thrown above.
    if (produced == output.size()) output.resize(std::min(output.size() * 2, ceiling));
    const size_t room = std::min<size_t>(output.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    // Z_BUF_ERROR means no progress was possible. Z_OK with the input used up but room left means
    // the data ended without its end marker.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      break;  // truncated data: keep what decoded, as readers do
    }
    if (status != Z_OK && status != Z_STREAM_END) {
      std::string message = stream.msg ? stream.msg : "invalid data";
      inflateEnd(&stream);
      throw Error("FlateDecode data is damaged (" + message + ")");
    }
  }
  inflateEnd(&stream);
  // Catches output that ends exactly on the extra byte, where the loop exits without reaching the
  // check at its top.
  checkDecodedSize(produced, maxOutput);
  output.resize(produced);
  return output;
}

std::vector<uint8_t> decodeLzw(std::span<const uint8_t> data, int earlyChange, size_t maxOutput) {
  std::vector<uint8_t> output;
  std::vector<std::vector<uint8_t>> table;
  // Entries 0-255 are the single bytes, and 256 (clear) and 257 (end of data) are placeholders, so
  // the first added code is 258.
  auto resetTable = [&table] {
    table.assign(258, {});
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
  };
  resetTable();
  int codeLength = 9;
  uint32_t buffer = 0;
  int bits = 0;
  size_t pos = 0;
  int previous = -1;
  while (true) {
    while (bits < codeLength && pos < data.size()) {
      buffer = (buffer << 8) | data[pos++];
      bits += 8;
    }
    // When the input runs out before a whole code, with no end-of-data code, decoding ends with
    // the output so far.
    if (bits < codeLength) break;
    int code = static_cast<int>((buffer >> (bits - codeLength)) & ((1u << codeLength) - 1));
    bits -= codeLength;
    if (code == 256) {
      resetTable();
      codeLength = 9;
      previous = -1;
      continue;
    }
    if (code == 257) break;
    std::vector<uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<size_t>(code)];
      // Each code after the first adds the previous entry plus this entry's first byte. The table
      // stops growing at 4096 entries, the 12-bit maximum.
      if (previous >= 0 && table.size() < 4096) {
        std::vector<uint8_t> added = table[static_cast<size_t>(previous)];
        added.push_back(entry[0]);
        table.push_back(std::move(added));
      }
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      entry = table[static_cast<size_t>(previous)];
      entry.push_back(entry[0]);
      if (table.size() < 4096) table.push_back(entry);
    } else {
      throw Error("LZWDecode data is damaged (invalid code)");
    }
    output.insert(output.end(), entry.begin(), entry.end());
    checkDecodedSize(output.size(), maxOutput);
    previous = code;
    // EarlyChange 1 widens codes one entry early. With 511 entries, next is 512 and codes become
    // 10 bits, whereas EarlyChange 0 waits for 512 entries.
    const int next = static_cast<int>(table.size()) + earlyChange;
    codeLength = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
  }
  return output;
}

std::vector<uint8_t> decodeAscii85(std::span<const uint8_t> data, size_t maxOutput) {
  std::vector<uint8_t> output;
  output.reserve(data.size() * 4 / 5 + 4);
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = data[i];
    if (isFilterWhitespace(c)) continue;
    if (c == '~') break;
    // z stands for four zero bytes only between groups. Inside a group it fails the range check
    // below.
    if (c == 'z' && count == 0) {
      output.insert(output.end(), 4, 0);
      checkDecodedSize(output.size(), maxOutput);
      continue;
    }
    if (c < '!' || c > 'u') throw Error("ASCII85Decode data is damaged (invalid character)");
    // Each character is a base-85 digit from '!' (0) to 'u' (84), and five digits make one
    // big-endian 32-bit group.
    group = group * 85 + static_cast<uint32_t>(c - '!');
    if (++count == 5) {
      for (int shift = 24; shift >= 0; shift -= 8) output.push_back(static_cast<uint8_t>(group >> shift));
      checkDecodedSize(output.size(), maxOutput);
      group = 0;
      count = 0;
    }
  }
  if (count == 1) throw Error("ASCII85Decode data is damaged (incomplete group)");
  if (count > 1) {
    // A final group of n digits is padded with 84s and yields n - 1 bytes; e.g. 3 digits give 2
    // bytes.
    for (int i = count; i < 5; ++i) group = group * 85 + 84;
    for (int i = 0; i < count - 1; ++i) output.push_back(static_cast<uint8_t>(group >> (24 - 8 * i)));
  }
  checkDecodedSize(output.size(), maxOutput);
  return output;
}

std::vector<uint8_t> decodeAsciiHex(std::span<const uint8_t> data, size_t maxOutput) {
  std::vector<uint8_t> output;
  output.reserve(data.size() / 2 + 1);
  int high = -1;
  for (uint8_t c : data) {
    if (isFilterWhitespace(c)) continue;
    if (c == '>') break;
    int value = hexDigitValue(static_cast<char>(c));
    if (value < 0) throw Error("ASCIIHexDecode data is damaged (invalid character)");
    if (high < 0) {
      high = value;
    } else {
      output.push_back(static_cast<uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  // An odd final digit is the high nibble of a last byte; e.g. a trailing A gives 0xA0.
  if (high >= 0) output.push_back(static_cast<uint8_t>(high * 16));
  checkDecodedSize(output.size(), maxOutput);  // never more than half the input
  return output;
}

std::vector<uint8_t> decodeRunLength(std::span<const uint8_t> data, size_t maxOutput) {
  std::vector<uint8_t> output;
  size_t i = 0;
  while (i < data.size()) {
    uint8_t length = data[i++];
    // 128 ends the data. 0-127 copies the next length + 1 bytes, cut short at the end of the
    // input. 129-255 repeats the next byte 257 - length times; e.g. 254 gives 3 copies.
    if (length == 128) break;
    if (length < 128) {
      size_t count = std::min<size_t>(length + 1u, data.size() - i);
      output.insert(output.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + count));
      i += count;
    } else if (i < data.size()) {
      output.insert(output.end(), 257u - length, data[i++]);
    }
    checkDecodedSize(output.size(), maxOutput);
  }
  return output;
}

// Picks whichever of left, up and upper-left is nearest to left + up - upper-left, preferring
// left, then up, on ties.
int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void checkPredictorParameters(const FilterParameters& p) {
  bool bitsValid =
      p.bitsPerComponent == 1 || p.bitsPerComponent == 2 || p.bitsPerComponent == 4 || p.bitsPerComponent == 8 || p.bitsPerComponent == 16;
  // These bounds keep colors * bitsPerComponent at most 512 and columns at most 2^24, so the row
  // arithmetic stays small.
  if (!bitsValid || p.colors < 1 || p.colors > 32 || p.columns < 1 || p.columns > (1 << 24)) {
    throw Error("predictor parameters are not supported");
  }
}

std::vector<uint8_t> undoPngPredictor(const std::vector<uint8_t>& data, const FilterParameters& p) {
  // Example: Colors 3, BitsPerComponent 8, Columns 5 give 3 bytes per pixel and 15-byte rows, so
  // each row takes 16 input bytes with its type byte. One-bit samples still count as one byte per
  // pixel.
  const size_t bytesPerPixel = std::max<size_t>(1, static_cast<size_t>(p.colors * p.bitsPerComponent + 7) / 8);
  const size_t rowLength = (static_cast<size_t>(p.columns) * static_cast<size_t>(p.colors * p.bitsPerComponent) + 7) / 8;
  std::vector<uint8_t> output;
  output.reserve(data.size());
  std::vector<uint8_t> previous(rowLength, 0);
  std::vector<uint8_t> row(rowLength, 0);
  // Each row carries its own filter type (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth), so Predictor
  // 10 to 15 all decode alike. The row above the first is zeros, and a short final row decodes
  // only the bytes present.
  for (size_t pos = 0; pos < data.size(); pos += rowLength + 1) {
    const uint8_t type = data[pos];
    if (type > 4) throw Error("PNG predictor data is damaged (unknown row filter)");
    const size_t available = std::min(rowLength, data.size() - pos - 1);
    for (size_t i = 0; i < available; ++i) {
      int raw = data[pos + 1 + i];
      int left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
      int up = previous[i];
      int upLeft = i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;
      int predicted = type == 1 ? left : type == 2 ? up : type == 3 ? (left + up) / 2 : type == 4 ? paeth(left, up, upLeft) : 0;
      row[i] = static_cast<uint8_t>(raw + predicted);
    }
    output.insert(output.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(available));
    previous.swap(row);
  }
  return output;
}

std::vector<uint8_t> undoTiffPredictor(std::vector<uint8_t> data, const FilterParameters& p) {
  if (p.bitsPerComponent != 8 && p.bitsPerComponent != 16) throw Error("TIFF predictor with this BitsPerComponent is not supported");
  const size_t bytesPerSample = static_cast<size_t>(p.bitsPerComponent / 8);
  const size_t pixelLength = bytesPerSample * static_cast<size_t>(p.colors);
  const size_t rowLength = pixelLength * static_cast<size_t>(p.columns);
  // Each sample was stored as its difference from the same sample one pixel left within the row.
  // Adding left to right restores them, with 16-bit samples read big-endian and wrapping modulo
  // 65536.
  for (size_t rowStart = 0; rowStart < data.size(); rowStart += rowLength) {
    const size_t rowEnd = std::min(data.size(), rowStart + rowLength);
    if (bytesPerSample == 1) {
      for (size_t i = rowStart + pixelLength; i < rowEnd; ++i) data[i] = static_cast<uint8_t>(data[i] + data[i - pixelLength]);
    } else {
      for (size_t i = rowStart + pixelLength; i + 1 < rowEnd; i += 2) {
        unsigned value = ((data[i] << 8) | data[i + 1]) + ((data[i - pixelLength] << 8) | data[i - pixelLength + 1]);
        data[i] = static_cast<uint8_t>(value >> 8);
        data[i + 1] = static_cast<uint8_t>(value);
      }
    }
  }
  return data;
}

std::vector<uint8_t> undoPredictor(std::vector<uint8_t> data, const FilterParameters& p) {
  if (p.predictor <= 1) return data;
  checkPredictorParameters(p);
  if (p.predictor == 2) return undoTiffPredictor(std::move(data), p);
  // Predictors 3 to 9 and above 15 fall through to the error.
  if (p.predictor >= 10 && p.predictor <= 15) return undoPngPredictor(data, p);
  throw Error("Predictor " + std::to_string(p.predictor) + " is not supported");
}

}  // namespace

std::vector<uint8_t> decodeStreamFilter(std::string_view filterName, std::span<const uint8_t> data, const FilterParameters& parameters,
                                        size_t maxOutput) {
  // A predictor never lengthens its input.
  if (filterName == "/FlateDecode") return undoPredictor(inflateBytes(data, maxOutput), parameters);
  if (filterName == "/LZWDecode") return undoPredictor(decodeLzw(data, parameters.earlyChange, maxOutput), parameters);
  if (filterName == "/ASCII85Decode") return decodeAscii85(data, maxOutput);
  if (filterName == "/ASCIIHexDecode") return decodeAsciiHex(data, maxOutput);
  if (filterName == "/RunLengthDecode") return decodeRunLength(data, maxOutput);
  throw Error(std::string(filterName) + " stream encoding not supported");
}

std::vector<uint8_t> deflateBytes(std::span<const uint8_t> data, int level) {
  // A window no larger than the data compresses it the same and spares zlib's 256 KiB of state
  // for the many small streams the engines write.
  int windowBits = 9;
  while (windowBits < 15 && (size_t{1} << windowBits) < data.size()) ++windowBits;
  // The memory level follows the window, from 3 up to 8; e.g. 3000 bytes give windowBits 12 and
  // memory level 6.
  const int memoryLevel = std::min(8, std::max(1, windowBits - 6));
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("FlateDecode compression failed");
  // deflateBound sizes the output for the worst case, so the single Z_FINISH call below completes
  // the stream.
  std::vector<uint8_t> output(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int status = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw Error("FlateDecode compression failed");
  output.resize(stream.total_out);
  return output;
}

}  // namespace corvex::pdf
