/*
 * Loads a PDF from memory into qpdf over a heap copy of the input, turning qpdf's errors into
 * corvex errors, and writes a loaded document back to a byte vector through QPDFWriter.
 * saveZidOrozDocument dereferences the document's qpdf pointer, so it needs a document that
 * loadPdfDocument returned.
 */
#include "core/pdf/pdf_document.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/util/error.h"

namespace corvex::pdf {

PdfDocument loadPdfDocument(std::span<const uint8_t> bytes) { return loadPdfDocument(bytes, std::string()); }

PdfDocument loadPdfDocument(std::span<const uint8_t> bytes, const std::string& password) {
  PdfDocument document;
  document.bytes = std::make_unique<std::vector<uint8_t>>(bytes.begin(), bytes.end());
  document.qpdf = QPDF::create();
  document.qpdf->setSuppressWarnings(true);
  try {
    // An empty password passes null, so qpdf opens the file with no password supplied. Only
    // QPDFExc is translated here; other exceptions pass through unchanged.
    document.qpdf->processMemoryFile("document.pdf", reinterpret_cast<const char*>(document.bytes->data()), document.bytes->size(),
                                     password.empty() ? nullptr : password.c_str());
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      throw PasswordError("The document is encrypted and cannot be opened without its password.");
    }
    throw Error(e.getMessageDetail());
  }
  return document;
}

std::vector<uint8_t> saveZidOrozDocument(PdfDocument& document, const SaveOptions& options) {
  // qpdf writes /Size only into a trailer that has one; a repaired file may have lost it.
  document.qpdf->getTrailer().replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  QPDFWriter writer(*document.qpdf);
  writer.setOutputMemory();
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.setPreserveEncryption(false);
  writer.setObjectStreamMode(options.useObjectStreams ? qpdf_o_generate : qpdf_o_disable);
  // Applied after the settings above, so it can override any of them, encryption included.
  if (options.configureWriter) options.configureWriter(writer);
  writer.write();
  // getBuffer gives the caller ownership of the buffer; the bytes are copied out before it is
  // freed.
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  const uint8_t* data = buffer->getBuffer();
  return std::vector<uint8_t>(data, data + buffer->getSize());
}

}  // namespace corvex::pdf
