/*
 * Checks loadPdfDocument and saveZidOrozDocument against PDFs built with qpdf: saving with and
 * without object streams, independence from the caller's bytes, encrypted inputs, and
 * pruneUnreachablePdfObjects. Results are judged by qpdf --check, by pdftotext and by qpdf reading
 * the saved bytes back.
 */
#include "core/pdf/pdf_document.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>

#include "core/pdf/object_pruning.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::pdf {
namespace {

// A content stream that writes "Hello qpdf" in font /F1, which helveticaResources maps to
// Helvetica; pdftotext finds the phrase only if the stream and the font both survive a save.
const std::string HELLO = "BT /F1 24 Tf 72 700 Td (Hello qpdf) Tj ET";

QPDFObjectHandle helveticaResources() {
  return QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

std::vector<uint8_t> helloPdf() {
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, HELLO, helveticaResources());
  return testing::writePdf(*qpdf);
}

std::string pdftotext(std::span<const uint8_t> pdf) { return testing::extractTextWith("pdftotext", pdf); }

TEST(PdfDocument, LoadsAndSavesWithAndWithoutObjectStreams) {
  PdfDocument document = loadPdfDocument(helloPdf());
  ASSERT_EQ(document.qpdf->getAllPages().size(), 1u);
  std::vector<uint8_t> packed = saveZidOrozDocument(document);
  std::vector<uint8_t> classic = saveZidOrozDocument(document, {.useObjectStreams = false});
  for (const auto* bytes : {&packed, &classic}) {
    std::string check;
    EXPECT_EQ(testing::runQpdfCheck(*bytes, &check), 0) << check;
    EXPECT_NE(pdftotext(*bytes).find("Hello qpdf"), std::string::npos);
  }
  std::string packedText(packed.begin(), packed.end());
  std::string classicText(classic.begin(), classic.end());
  // With object streams the objects are packed into /ObjStm and the cross-reference is a stream,
  // so no classic trailer keyword appears; without them the file has a classic xref table.
  EXPECT_NE(packedText.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(packedText.find("\ntrailer"), std::string::npos);
  EXPECT_EQ(classicText.find("/ObjStm"), std::string::npos);
  EXPECT_NE(classicText.find("\nxref\n"), std::string::npos);
}

TEST(PdfDocument, OpensItsOwnCopyOfTheBytes) {
  std::vector<uint8_t> bytes = helloPdf();
  PdfDocument document = loadPdfDocument(bytes);
  // Zeroing the caller's vector after loading must not affect the save, which shows that the
  // document holds its own copy.
  std::fill(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(testing::runQpdfCheck(saveZidOrozDocument(document)), 0);
}

TEST(PdfDocument, BytesThatAreNoPdfRaiseAnError) {
  std::vector<uint8_t> garbage(64, 'x');
  EXPECT_THROW(loadPdfDocument(garbage), Error);
}

TEST(PdfDocument, EncryptedDocuments) {
  testing::TempFile plain(helloPdf());
  testing::TempFile withUser;
  testing::TempFile ownerOnly;
  testing::runProgram({"qpdf", "--encrypt", "secret", "owner", "256", "--", plain.path(), withUser.path()});
  // An empty user password with an owner password makes a file that opens without a password,
  // unlike withUser.
  testing::runProgram({"qpdf", "--encrypt", "", "owner", "256", "--", plain.path(), ownerOnly.path()});
  try {
    loadPdfDocument(util::readWholeFile(withUser.path()));
    ADD_FAILURE() << "opened without the password";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The document is encrypted and cannot be opened without its password.");
  }
  PdfDocument document = loadPdfDocument(util::readWholeFile(ownerOnly.path()));
  std::vector<uint8_t> saved = saveZidOrozDocument(document);
  EXPECT_EQ(testing::runQpdfCheck(saved), 0);
  // The saved copy of the owner-only file is written with no encryption left.
  EXPECT_EQ(std::string(saved.begin(), saved.end()).find("/Encrypt"), std::string::npos);
  EXPECT_NE(pdftotext(saved).find("Hello qpdf"), std::string::npos);
}

TEST(PdfDocument, PruningKeepsWhatRootInfoAndEncryptReach) {
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, HELLO, helveticaResources());
  QPDFObjectHandle infoOnly = qpdf->makeIndirectObject(QPDFObjectHandle::newUnicodeString("kept through Info"));
  QPDFObjectHandle info = qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
  info.replaceKey("/Title", infoOnly);
  qpdf->getTrailer().replaceKey("/Info", info);
  // The orphan dictionary and its stream are reachable from neither the root, /Info nor /Encrypt.
  // setPreserveUnreferencedObjects makes qpdf write them anyway, so the loaded document holds
  // exactly these two extra objects.
  QPDFObjectHandle orphanStream = qpdf->newStream(std::string("0 0 m S"));
  QPDFObjectHandle orphan = qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
  orphan.replaceKey("/Child", orphanStream);
  QPDFWriter writer(*qpdf);
  writer.setOutputMemory();
  writer.setPreserveUnreferencedObjects(true);
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());

  PdfDocument document = loadPdfDocument({buffer->getBuffer(), buffer->getSize()});
  EXPECT_EQ(pruneUnreachablePdfObjects(*document.qpdf), 2u);
  // A second pass finds nothing left to remove, and the title, reachable only through /Info, must
  // survive the save and the reload.
  EXPECT_EQ(pruneUnreachablePdfObjects(*document.qpdf), 0u);
  std::vector<uint8_t> saved = saveZidOrozDocument(document, {.useObjectStreams = false});
  EXPECT_EQ(testing::runQpdfCheck(saved), 0);
  PdfDocument reloaded = loadPdfDocument(saved);
  EXPECT_EQ(reloaded.qpdf->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "kept through Info");
  EXPECT_EQ(pruneUnreachablePdfObjects(*reloaded.qpdf), 0u);
}

}  // namespace
}  // namespace corvex::pdf
