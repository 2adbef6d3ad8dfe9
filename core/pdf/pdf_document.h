#pragma once

// Opening and writing documents in the object-model library (qpdf).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/util/error.h"

namespace corvex::pdf {

// The document needs an open password that was not given, or the given one does not open it.
class PasswordError : public Error {
 public:
  using Error::Error;
};

// qpdf reads from the bytes it was opened on, so the document owns them.
struct PdfDocument {
  std::unique_ptr<std::vector<uint8_t>> bytes;
  std::shared_ptr<QPDF> qpdf;
};

// Opens a private copy of the bytes. Damaged files are repaired as qpdf does; warnings are kept
// in qpdf, not printed. An encrypted document whose user password is empty is decrypted on
// reading (qpdf cannot leave strings and streams as stored); one that needs a password raises
// "The document is encrypted and cannot be opened without its password."; bytes qpdf cannot read
// raise corvex::Error with qpdf's description of the damage.
PdfDocument loadPdfDocument(std::span<const uint8_t> bytes);

// As above, opening an encrypted document with `password` (as its user or owner password, as qpdf
// tries them); raises PasswordError when the document needs one and this one does not open it.
PdfDocument loadPdfDocument(std::span<const uint8_t> bytes, const std::string& password);

struct SaveOptions {
  bool useObjectStreams = true;  // object streams with a cross-reference stream
  // Settings for the writer beyond these, applied last (the password protection's encryption).
  std::function<void(QPDFWriter&)> configureWriter{};
};

// Streams are written as stored (no re-encoding); the output is not encrypted unless
// `configureWriter` asks for it. The form is
// written as it is: field appearances are left alone and NeedAppearances is kept, so readers
// show the fields' values as they did before (appearances are written by the export, which has
// the fonts for every script and masks password fields).
std::vector<uint8_t> saveZidOrozDocument(PdfDocument& document, const SaveOptions& options = {});

}  // namespace corvex::pdf
