#pragma once

// Putting a signature into a document: the signature dictionary with its Contents placeholder,
// the invisible signature field on page 1, the final ByteRange written in place, and later the
// CMS written over the placeholder without moving a byte.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::signing {

// Room for the CMS structure: the Contents placeholder holds twice as many hex digits.
inline constexpr size_t SIGNATURE_LENGTH = 16384;
inline constexpr const char* DEFAULT_SIGNING_REASON = "Signed with CorvexPDF";

struct SignatureFields {
  std::string signerName;   // /Name
  std::string reason;       // /Reason; "" writes DEFAULT_SIGNING_REASON
  std::string location;     // /Location, may be empty
  std::string signingTime;  // /M, a PDF date such as "D:20261215063000+01'00'"
};

enum class PlacementMode {
  wholeSave,          // the whole document rewritten without object streams
  incrementalUpdate,  // appended after the bytes as they are, so earlier signatures stay intact
};

struct PreparedSignature {
  std::vector<uint8_t> pdf;            // with the final ByteRange and an all-zero Contents
  std::array<int64_t, 4> byteRange{};  // [0, a, b, c]: everything but the Contents string
  std::vector<uint8_t> signedData;     // bytes [0, a) and [b, b + c)
};

// Adds the signature dictionary (Type, Filter /Adobe.PPKLite, SubFilter /adbe.pkcs7.detached,
// ByteRange, Contents, Reason, Location, M, Name, in that order) and its invisible widget
// "Signature1" (the next free "SignatureN" when that name is taken) to page 1's /Annots, and
// the field to /AcroForm with /SigFlags 3.
PreparedSignature prepareSignature(std::span<const uint8_t> pdf, const SignatureFields& fields,
                                   PlacementMode mode = PlacementMode::wholeSave);

// The last signature of a prepared document whose Contents are still the all-zero placeholder.
struct OpenPlaceholder {
  std::array<int64_t, 4> byteRange{};
};
OpenPlaceholder findOpenPlaceholder(std::span<const uint8_t> pdf);

// Writes the CMS bytes as lower-case hex into the placeholder, padded with "0"; the length of
// the file does not change. Refuses a CMS larger than SIGNATURE_LENGTH.
std::vector<uint8_t> fillSignatureContents(std::span<const uint8_t> pdf, const OpenPlaceholder& placeholder, std::span<const uint8_t> cms);

}  // namespace corvex::signing
