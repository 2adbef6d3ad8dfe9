#include "core/protect/password_protection.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/pdf/pdf_document.h"
#include "core/util/error.h"

namespace corvex::protect {
namespace {

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string failure(const ProtectionOptions& options, const std::string& reason) {
  return "Could not password-protect the PDF (" + options.debugLabel + "): " + reason;
}

std::string withoutFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

std::string preparePassword(std::string_view password) {
  if (password.size() > static_cast<std::size_t>(INT32_MAX) || !isValidUtf8(password)) throw Error("The password is not valid UTF-8 text.");
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw Error(std::string("Unicode normalisation is not available: ") + u_errorName(status) + ".");
  const icu::UnicodeString normalized =
      nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(password.data(), static_cast<int32_t>(password.size()))), status);
  if (U_FAILURE(status)) throw Error(std::string("The password could not be normalised: ") + u_errorName(status) + ".");
  std::string prepared;
  normalized.toUTF8String(prepared);
  // The handler reads bytes, not characters: a character may be cut in two, as every reader cuts it.
  if (prepared.size() > MAX_PASSWORD_BYTES) prepared.resize(MAX_PASSWORD_BYTES);
  return prepared;
}

std::vector<uint8_t> applyPasswordProtectionToBytes(std::span<const uint8_t> pdf, const std::string& password,
                                                    const ProtectionOptions& options) {
  if (password.empty()) throw Error(failure(options, "no password was given."));
  const std::string prepared = preparePassword(password);
  try {
    pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
    // Salts, the file key and every initialisation vector come from qpdf's random source on each
    // write; the password reaches the hashes as prepared above (qpdf only cuts it to 127 bytes).
    // Revision 6 is read by 1.7 readers through Adobe's extension level 8, which qpdf declares in
    // the catalog; the header stays %PDF-1.7 even for an input that declared another version.
    return pdf::saveZidOrozDocument(document, {.useObjectStreams = false, .configureWriter = [&prepared](QPDFWriter& writer) {
                                                 writer.setR6EncryptionParameters(prepared.c_str(), prepared.c_str(), true, true, true,
                                                                                  true, true, true, qpdf_r3p_full, true);
                                                 writer.forcePDFVersion("1.7", 8);
                                               }});
  } catch (const std::exception& e) {
    throw Error(failure(options, withoutFinalStop(e.what()) + "."));
  }
}

}  // namespace corvex::protect
