#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvex::service {

// The binary envelope that carries every core-service request and reply: a JSON header plus raw
// byte blobs, so documents never travel as Base64. All integers are little-endian.
//
//   offset          size      field
//   0               4         magic "CVX1" (43 56 58 31)
//   4               4         header length H in bytes (uint32)
//   8               4         blob count N (uint32)
//   12              8 * N     blob lengths (uint64 each, in blob order)
//   12 + 8N         H         header: one JSON object, UTF-8
//   12 + 8N + H     sum(len)  the blobs, back to back, in order
//
// Nothing may follow the last blob. The header refers to blob i with the object {"$blob": i};
// every such reference must name an existing blob. A request header is the operation's argument
// object (the operation itself is named by the URL, /api/core/<op>); a reply header is
// {"ok": true, ...result} or {"ok": false, "error": "<sentence>"}.
inline constexpr std::string_view ENVELOPE_MAGIC = "CVX1";
inline constexpr std::size_t ENVELOPE_FIXED_BYTES = 12;
inline constexpr std::string_view ENVELOPE_MEDIA_TYPE = "application/x-corvex-envelope";
inline constexpr std::string_view BLOB_KEY = "$blob";

// Upper bounds a decoder enforces before it trusts any length in the framing.
struct EnvelopeLimits {
  std::size_t maxTotalBytes = std::size_t{512} << 20;
  std::size_t maxHeaderBytes = std::size_t{16} << 20;
  std::size_t maxBlobCount = 4096;
};

// An envelope being built (a reply, or a request in tests and clients): owns its blobs.
struct Envelope {
  nlohmann::json header = nlohmann::json::object();
  std::vector<std::vector<uint8_t>> blobs;

  // Appends a blob and returns the reference to store in the header.
  nlohmann::json addBlob(std::vector<uint8_t> bytes);
};

// A decoded envelope that borrows its blobs from the bytes it was decoded from.
struct EnvelopeView {
  nlohmann::json header;
  std::vector<std::span<const uint8_t>> blobs;

  // The blob a header reference {"$blob": i} names; throws corvex::Error if it is not one.
  std::span<const uint8_t> blob(const nlohmann::json& reference) const;
};

std::vector<uint8_t> encodeEnvelope(const Envelope& envelope);

// Throws corvex::Error "The request is larger than the limit of <n> bytes." when the bytes exceed
// limits.maxTotalBytes, and "The request is not a valid envelope: <reason>." for broken framing.
EnvelopeView decodeEnvelope(std::span<const uint8_t> bytes, const EnvelopeLimits& limits);

// The sentence decodeEnvelope and the front ends use for an oversized request.
std::string requestTooLargeMessage(std::size_t limit);

}  // namespace corvex::service
