/*
 * Encodes and decodes the binary envelope. encodeEnvelope sizes one buffer, then writes the magic,
 * the two counts, the blob lengths, the header and the blobs in that order. decodeEnvelope checks
 * the size limits, the magic and every length before it reads anything they point at. It then
 * parses the header and verifies each blob reference. It returns spans into the caller's bytes, so
 * those bytes must outlive the view. addBlob creates the {"$blob": i} references and
 * EnvelopeView::blob resolves them.
 */
#include "service/envelope.h"

#include <algorithm>
#include <string>

#include "core/util/error.h"

namespace corvex::service {
namespace {

// Least significant byte first; the caller keeps offset + width inside bytes. Example: 10 00 00 00
// with width 4 gives 16.
uint64_t readLittleEndian(std::span<const uint8_t> bytes, std::size_t offset, std::size_t width) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// Writes into storage sized up front: one allocation, no reallocation while encoding.
uint8_t* writeLittleEndian(uint8_t* out, uint64_t value, std::size_t width) {
  // Each step keeps only the low byte of the shifted value, so 16 with width 4 writes 10 00 00 00.
  for (std::size_t i = 0; i < width; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

[[noreturn]] void refuse(const std::string& reason) { throw Error("The request is not a valid envelope: " + reason + "."); }

bool isBlobReference(const nlohmann::json& value) { return value.is_object() && value.contains(BLOB_KEY); }

// Walks the header without recursion (the parser accepts any depth) and checks that every blob
// reference is well formed and names an existing blob.
void checkBlobReferences(const nlohmann::json& header, std::size_t blobCount) {
  // An explicit stack replaces recursion; visiting order does not matter, because any bad
  // reference refuses the whole envelope.
  std::vector<const nlohmann::json*> pending{&header};
  while (!pending.empty()) {
    const nlohmann::json* value = pending.back();
    pending.pop_back();
    if (isBlobReference(*value)) {
      const auto& index = (*value)[BLOB_KEY];
      // Refused cases: a reference with extra keys, an index that is negative, fractional or not a
      // number, or an index past the end. With two blobs, {"$blob": 2} is refused.
      if (value->size() != 1 || !index.is_number_unsigned() || index.get<uint64_t>() >= blobCount) refuse("a blob reference names no blob");
      // Nothing inside a reference object is walked any further.
      continue;
    }
    if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
}

}  // namespace

nlohmann::json Envelope::addBlob(std::vector<uint8_t> bytes) {
  blobs.push_back(std::move(bytes));
  // The index is the position just appended, so the first blob added is {"$blob": 0}.
  return nlohmann::json{{BLOB_KEY, blobs.size() - 1}};
}

std::span<const uint8_t> EnvelopeView::blob(const nlohmann::json& reference) const {
  // This check does not require the reference to have exactly one key; decoded headers have
  // already passed checkBlobReferences.
  if (!isBlobReference(reference) || !reference[BLOB_KEY].is_number_unsigned() || reference[BLOB_KEY].get<uint64_t>() >= blobs.size()) {
    throw Error("The request is not a valid envelope: a blob reference names no blob.");
  }
  return blobs[reference[BLOB_KEY].get<std::size_t>()];
}

std::string requestTooLargeMessage(std::size_t limit) {
  return "The request is larger than the limit of " + std::to_string(limit) + " bytes.";
}

std::vector<uint8_t> encodeEnvelope(const Envelope& envelope) {
  const std::string header = envelope.header.dump();
  // Example: one 100-byte blob and a 20-byte header need 12 + 8 + 20 + 100 = 140 bytes.
  std::size_t total = ENVELOPE_FIXED_BYTES + 8 * envelope.blobs.size() + header.size();
  for (const auto& blob : envelope.blobs) total += blob.size();

  std::vector<uint8_t> out(total);
  uint8_t* cursor = std::copy(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), out.data());
  cursor = writeLittleEndian(cursor, header.size(), 4);
  cursor = writeLittleEndian(cursor, envelope.blobs.size(), 4);
  for (const auto& blob : envelope.blobs) cursor = writeLittleEndian(cursor, blob.size(), 8);
  cursor = std::copy(header.begin(), header.end(), cursor);
  for (const auto& blob : envelope.blobs) cursor = std::copy(blob.begin(), blob.end(), cursor);
  return out;
}

EnvelopeView decodeEnvelope(std::span<const uint8_t> bytes, const EnvelopeLimits& limits) {
  // The total size is checked first, so an oversized request gets its own sentence rather than a
  // framing refusal.
  if (bytes.size() > limits.maxTotalBytes) throw Error(requestTooLargeMessage(limits.maxTotalBytes));
  if (bytes.size() < ENVELOPE_FIXED_BYTES) refuse("it is shorter than its fixed fields");
  if (!std::equal(ENVELOPE_MAGIC.begin(), ENVELOPE_MAGIC.end(), bytes.begin())) refuse("the magic number is wrong");

  const uint64_t headerLength = readLittleEndian(bytes, 4, 4);
  const uint64_t blobCount = readLittleEndian(bytes, 8, 4);
  if (headerLength > limits.maxHeaderBytes) refuse("the header is longer than " + std::to_string(limits.maxHeaderBytes) + " bytes");
  if (blobCount > limits.maxBlobCount) refuse("it has more than " + std::to_string(limits.maxBlobCount) + " blobs");
  // The length table sits before the header; with 3 blobs the header starts at 12 + 24 = 36.
  // blobCount has already been capped, so this stays small.
  const uint64_t headerOffset = ENVELOPE_FIXED_BYTES + 8 * blobCount;
  // This also proves the whole length table lies inside bytes before it is read.
  if (headerOffset + headerLength > bytes.size()) refuse("the lengths exceed the data");

  // Every length is checked against what remains, so the sum can never overflow.
  uint64_t remaining = bytes.size() - headerOffset - headerLength;
  std::vector<uint64_t> blobLengths(blobCount);
  for (uint64_t i = 0; i < blobCount; ++i) {
    blobLengths[i] = readLittleEndian(bytes, ENVELOPE_FIXED_BYTES + 8 * i, 8);
    if (blobLengths[i] > remaining) refuse("the lengths exceed the data");
    remaining -= blobLengths[i];
  }
  // Trailing bytes after the last blob are refused, not ignored.
  if (remaining != 0) refuse("data follows the last blob");

  EnvelopeView view;
  const auto headerBytes = bytes.subspan(headerOffset, headerLength);
  // With exceptions off, invalid JSON yields a discarded value instead of throwing.
  view.header = nlohmann::json::parse(headerBytes.begin(), headerBytes.end(), nullptr, /*allow_exceptions=*/false);
  if (view.header.is_discarded()) refuse("the header is not JSON");
  if (!view.header.is_object()) refuse("the header is not a JSON object");
  // References are checked before the spans are built, so blob() on any reference found in this
  // header resolves.
  checkBlobReferences(view.header, blobCount);

  view.blobs.reserve(blobCount);
  std::size_t offset = headerOffset + headerLength;
  for (const uint64_t length : blobLengths) {
    // Each span borrows from bytes; nothing is copied.
    view.blobs.push_back(bytes.subspan(offset, length));
    offset += length;
  }
  return view;
}

}  // namespace corvex::service
