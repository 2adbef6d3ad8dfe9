#pragma once

// Password protection: the finished bytes of an output file encrypted with one open password, as
// the last step of every writer that offers it (export, split parts, `corvex encrypt`).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::protect {

// A prepared password is cut to this many bytes: the standard security handler reads no more.
inline constexpr std::size_t MAX_PASSWORD_BYTES = 127;

struct ProtectionOptions {
  // Names the caller in a failure sentence ("editor-download", "split-export", "encrypt-command"),
  // so a report says which output could not be protected.
  std::string debugLabel = "password-protect";
};

// The password as the security handler hashes it: normalised to NFKC, encoded as UTF-8 and cut to
// its first MAX_PASSWORD_BYTES bytes. Throws corvex::Error when the text is not valid UTF-8.
std::string preparePassword(std::string_view password);

// Encrypts a copy loaded from `pdf` (the caller's bytes and documents are never touched) with the
// standard security handler, AES-256 revision 6: user and owner password both `password`
// (prepared as above), every permission granted (/P -4), fresh random salts, file key and
// initialisation vectors on every call, a trailer /ID, the header %PDF-1.7 whatever the input
// declared (the catalog gets qpdf's /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>,
// the marker of revision 6 for 1.7 readers), written without object streams, streams as stored.
// Throws corvex::Error naming the caller when the password is empty or the bytes cannot be read
// or written; the sentence never holds the password.
std::vector<uint8_t> applyPasswordProtectionToBytes(std::span<const uint8_t> pdf, const std::string& password,
                                                    const ProtectionOptions& options = {});

}  // namespace corvex::protect
