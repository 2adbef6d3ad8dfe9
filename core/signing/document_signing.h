#pragma once

// Signing a document: finishing one whose signature value was computed elsewhere (the page's
// crypto service holds the key), or signing with the key of a PKCS #12 certificate file.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::signing {

// Builds the CMS around `signature` (over the prepared document's signed ranges, by the key of
// `certificate`) and writes it into the placeholder. Refuses a signature that does not verify
// against the certificate's key and the signed ranges.
std::vector<uint8_t> finishExternalSignature(std::span<const uint8_t> preparedPdf, std::span<const uint8_t> certificate,
                                             std::span<const uint8_t> signature);

struct Pkcs12Signing {
  std::string reason;  // "" writes the default reason
  std::string location;
};

// Signs with the key and certificate of a PKCS #12 file: the signer's name is the certificate's
// common name, the time is now. A document that already carries signatures gets the new one as
// an incremental update, so the earlier ones stay intact; others are saved whole.
std::vector<uint8_t> signWithPkcs12(std::span<const uint8_t> pdf, std::span<const uint8_t> pkcs12, const std::string& password,
                                    const Pkcs12Signing& signing);

// "D:YYYYMMDDHHmmSS+HH'mm'" in local time with the offset from UTC ("+" when zero or east).
std::string formatPdfDate(std::chrono::system_clock::time_point moment);

}  // namespace corvex::signing
