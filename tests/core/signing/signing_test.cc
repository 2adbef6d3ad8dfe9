// Signing a document and checking its signatures: the in-editor sequence (the key stays with
// the signer, the core places and assembles), PKCS #12 signing, and what pdfsig, qpdf --check and
// our own verification say of the results.

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <string_view>

#include "core/pdf/pdf_document.h"
#include "core/signing/certificate.h"
#include "core/signing/document_signing.h"
#include "core/signing/signature_placement.h"
#include "core/signing/signature_verification.h"
#include "core/util/error.h"
#include "tests/core/signing/signing_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::signing {
namespace {

// A PDF date with a +01:00 offset. It is the same instant as the certificate start time of
// 05:30:00Z used below, and verification reports it back verbatim.
constexpr const char* SIGNING_TIME = "D:20261215063000+01'00'";

// Returns the message of the Error an action throws, or "no refusal" if it returns. Exceptions of
// other types propagate.
std::string refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "no refusal";
}

// A view over the bytes, not a copy, so it stays valid only while `bytes` lives unchanged.
std::string_view textOf(const std::vector<uint8_t>& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The in-editor sequence: the core writes, the key's owner signs what it is handed.
std::vector<uint8_t> signInEditor(std::span<const uint8_t> pdf, EVP_PKEY* key, const std::string& name,
                                  const std::string& reason = "Approved", const std::string& location = "Vienna") {
  // The certificate is made first, signed by the same key that will sign the document, so
  // finishExternalSignature can check one against the other.
  const auto tbs = buildCertificateTbs(name, testing::publicKeyInfo(key), "2026-12-15T05:30:00.000Z");
  const auto certificate = assembleCertificate(tbs, testing::signSha256(key, tbs));
  const PreparedSignature prepared =
      prepareSignature(pdf, {.signerName = name, .reason = reason, .location = location, .signingTime = SIGNING_TIME});
  // prepareSignature returns the document with room reserved for the signature, together with the
  // bytes to be signed. The key signs exactly those bytes, and the core writes the certificate and
  // the signature into the reserved room.
  return finishExternalSignature(prepared.pdf, certificate, testing::signSha256(key, prepared.signedData));
}

std::vector<uint8_t> twoPages() { return testing::buildPdf({.pages = {{.text = "Alpha page"}, {.text = "Bravo page"}}}); }

TEST(InEditorSignature, IsValidForPdfsigAndOurCheckAndCoversAllButItsContents) {
  KeyHandle key = testing::makeRsaKey();
  const auto signedPdf = signInEditor(twoPages(), key.get(), "Ada Lovelace");
  // A result of 0 from the qpdf check is required before the signature itself is examined.
  EXPECT_EQ(testing::runQpdfCheck(signedPdf), 0);

  const auto pdfsig = testing::pdfsigSignatures(signedPdf);
  ASSERT_EQ(pdfsig.size(), 1u);
  EXPECT_TRUE(pdfsig[0].valid);
  // pdfsig must report that the signed ranges reach the end of the file.
  EXPECT_TRUE(pdfsig[0].wholeDocument);
  EXPECT_EQ(pdfsig[0].commonName, "Ada Lovelace");

  const SignatureReport report = verifySignatures(signedPdf);
  ASSERT_EQ(report.signatures.size(), 1u);
  const SignatureCheck& check = report.signatures[0];
  EXPECT_TRUE(report.allValid);
  EXPECT_TRUE(check.integrityValid);
  EXPECT_TRUE(check.coversWholeFile);
  EXPECT_TRUE(check.errors.empty());
  ASSERT_TRUE(check.certificate);
  EXPECT_EQ(check.certificate->subject, "2.5.4.3=Ada Lovelace, 2.5.4.10=CorvexPDF");
  EXPECT_EQ(check.certificate->commonName, "Ada Lovelace");
  EXPECT_TRUE(check.certificate->selfSigned);
  EXPECT_EQ(check.signedAt, SIGNING_TIME);
  // The warnings come in this order: the local-check note first, then the self-signed one.
  EXPECT_EQ(report.warnings, (std::vector<std::string>{LOCAL_CHECK_WARNING, SELF_SIGNED_WARNING}));

  // The gap is exactly the Contents string with its delimiters; the ranges reach the end.
  const auto [o1, a, b, c] = check.byteRange;
  // byteRange is [0, a, b, c]. Bytes 0..a and b..b+c are signed, and a..b is the gap that holds
  // the signature.
  EXPECT_EQ(o1, 0);
  EXPECT_EQ(signedPdf[a], '<');
  EXPECT_EQ(signedPdf[b - 1], '>');
  // The gap holds two hex digits per reserved byte plus < and >. For 16384 reserved bytes that
  // would be 32770.
  EXPECT_EQ(b - a, static_cast<int64_t>(2 * SIGNATURE_LENGTH + 2));
  EXPECT_EQ(b + c, static_cast<int64_t>(signedPdf.size()));
  // The 10 bytes before the gap spell "/Contents ", so the gap starts right at the Contents value.
  EXPECT_EQ(textOf(signedPdf).substr(a - 10, 10), "/Contents ");
  // The signature dictionary must appear as one run, in this key order and with this spacing, with
  // ByteRange last.
  const std::string dictionary = "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 " + std::to_string(a) +
                                 " " + std::to_string(b) + " " + std::to_string(c) + "]";
  EXPECT_NE(textOf(signedPdf).find(dictionary), std::string_view::npos);
}

TEST(InEditorSignature, WritesTheFieldsAndTheInvisibleWidgetOnPageOne) {
  KeyHandle key = testing::makeRsaKey();
  struct Case {
    std::string reason, location;
    std::string expectedReason;
  };
  // An empty reason is replaced by DEFAULT_SIGNING_REASON, while an empty location stays empty.
  // Zürich checks that non-ASCII text is kept.
  const Case cases[] = {{"", "", DEFAULT_SIGNING_REASON}, {"Approved", "Zürich", "Approved"}};
  for (const auto& c : cases) {
    const auto signedPdf = signInEditor(twoPages(), key.get(), "Ada", c.reason, c.location);
    pdf::PdfDocument document = pdf::loadPdfDocument(signedPdf);
    QPDFObjectHandle page = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getObjectHandle();
    QPDFObjectHandle annots = page.getKey("/Annots");
    // Page 1 had no annotations, so it ends up with only the signature widget.
    ASSERT_EQ(annots.getArrayNItems(), 1);
    QPDFObjectHandle widget = annots.getArrayItem(0);
    EXPECT_EQ(widget.getKey("/FT").getName(), "/Sig");
    EXPECT_EQ(widget.getKey("/T").getUTF8Value(), "Signature1");
    EXPECT_EQ(widget.getKey("/F").getIntValue(), 132);
    // /P points back to page 1 by object number and generation.
    EXPECT_EQ(widget.getKey("/P").getObjGen(), page.getObjGen());
    // A zero-size /Rect is what keeps the widget invisible.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(widget.getKey("/Rect").getArrayItem(k).getNumericValue(), 0);
    QPDFObjectHandle signature = widget.getKey("/V");
    EXPECT_EQ(signature.getKey("/Reason").getUTF8Value(), c.expectedReason);
    EXPECT_EQ(signature.getKey("/Location").getUTF8Value(), c.location);
    EXPECT_EQ(signature.getKey("/Name").getUTF8Value(), "Ada");
    // /M holds SIGNING_TIME unchanged, offset notation included.
    EXPECT_EQ(signature.getKey("/M").getUTF8Value(), SIGNING_TIME);
    QPDFObjectHandle form = document.qpdf->getRoot().getKey("/AcroForm");
    EXPECT_EQ(form.getKey("/SigFlags").getIntValue(), 3);
    ASSERT_EQ(form.getKey("/Fields").getArrayNItems(), 1);
    // The field and the widget are one object, listed once in /Fields.
    EXPECT_EQ(form.getKey("/Fields").getArrayItem(0).getObjGen(), widget.getObjGen());
  }
}

// A page 1 with its own annotation, and a form dictionary with or without /Fields.
std::vector<uint8_t> documentWith(bool pageAnnotation, bool formWithoutFields) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
  if (pageAnnotation) {
    // The link is stored as an indirect object, so /Annots references it instead of holding it
    // inline.
    auto link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [ 10 10 50 50 ] /Border [ 0 0 0 ] >>");
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({qpdf->makeIndirectObject(link)}));
  }
  // The form dictionary has only a default appearance and no /Fields.
  if (formWithoutFields) qpdf->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) >>"));
  return testing::writePdf(*qpdf);
}

TEST(InEditorSignature, KeepsPageAnnotationsAndAFormWithoutFields) {
  KeyHandle key = testing::makeRsaKey();
  struct Case {
    std::string name;
    bool pageAnnotation, formWithoutFields;
    int annotations;
    bool fields;
  };
  const Case cases[] = {
      {"page annotation kept, widget last", true, false, 2, true},
      {"form without fields gets the flags only", false, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signedPdf = signInEditor(documentWith(c.pageAnnotation, c.formWithoutFields), key.get(), "Ada");
    EXPECT_EQ(testing::runQpdfCheck(signedPdf), 0);
    EXPECT_TRUE(verifySignatures(signedPdf).allValid);
    pdf::PdfDocument document = pdf::loadPdfDocument(signedPdf);
    QPDFObjectHandle annots = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getObjectHandle().getKey("/Annots");
    // The existing link stays first, and the widget is appended after it.
    ASSERT_EQ(annots.getArrayNItems(), c.annotations);
    if (c.pageAnnotation) {
      EXPECT_EQ(annots.getArrayItem(0).getKey("/Subtype").getName(), "/Link");
    }
    EXPECT_EQ(annots.getArrayItem(c.annotations - 1).getKey("/FT").getName(), "/Sig");
    QPDFObjectHandle form = document.qpdf->getRoot().getKey("/AcroForm");
    EXPECT_EQ(form.getKey("/SigFlags").getIntValue(), 3);
    // A form that had no /Fields still has none after signing. It gains /SigFlags, and its /DA is
    // kept.
    EXPECT_EQ(form.hasKey("/Fields"), c.fields);
    if (c.formWithoutFields) {
      EXPECT_EQ(form.getKey("/DA").getUTF8Value(), "/Helv 0 Tf 0 g");
    }
  }
}

// Replaces the first `from` at or after `start` with `to` (the same length).
std::vector<uint8_t> replaced(std::vector<uint8_t> pdf, std::string_view from, std::string_view to, size_t start = 0) {
  // The replacement must have the same length, so every byte offset, the ByteRange included, still
  // points where it did.
  const size_t at = textOf(pdf).find(from, start);
  // Throws when the text is missing or the lengths differ, so a case can never quietly test an
  // unchanged file.
  if (at == std::string_view::npos || from.size() != to.size()) throw std::runtime_error("no such text");
  std::copy(to.begin(), to.end(), pdf.begin() + static_cast<std::ptrdiff_t>(at));
  return pdf;
}

TEST(SignatureCheck, AChangedByteInEitherRangeBreaksTheSignatureForPdfsigAndUs) {
  KeyHandle key = testing::makeRsaKey();
  const auto signedPdf = signInEditor(documentWith(false, false), key.get(), "Ada", "Approved by Ada");
  const auto range = verifySignatures(signedPdf).signatures.at(0).byteRange;
  struct Case {
    std::string name;
    std::vector<uint8_t> pdf;
  };
  // Changing 612 to 611 alters one byte inside the first signed range; the assertion below makes
  // sure that text lies before the gap. The second case searches from range[2], the end of the
  // gap, so only the reason after the signature changes, to a name of the same length.
  const Case cases[] = {
      {"page size before the signature", replaced(signedPdf, "612 792", "611 792")},
      {"reason after the signature", replaced(signedPdf, "Approved by Ada", "Approved by Bob", static_cast<size_t>(range[2]))},
  };
  ASSERT_LT(textOf(signedPdf).find("612 792"), static_cast<size_t>(range[1]));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pdfsig = testing::pdfsigSignatures(c.pdf);
    ASSERT_EQ(pdfsig.size(), 1u);
    EXPECT_FALSE(pdfsig[0].valid);
    const SignatureReport report = verifySignatures(c.pdf);
    ASSERT_EQ(report.signatures.size(), 1u);
    EXPECT_FALSE(report.allValid);
    EXPECT_FALSE(report.signatures[0].integrityValid);
    ASSERT_FALSE(report.signatures[0].errors.empty());
    // Only the start of the first error message is matched.
    EXPECT_NE(report.signatures[0].errors[0].find("The signed bytes do not match the signature"), std::string::npos);
  }
}

TEST(SignatureCheck, NamesWhatIsWrongWithAStoredSignature) {
  KeyHandle key = testing::makeRsaKey();
  const auto signedPdf = signInEditor(twoPages(), key.get(), "Ada");
  const auto [o1, a, b, tail] = verifySignatures(signedPdf).signatures.at(0).byteRange;
  // written is the ByteRange array exactly as stored. Both broken versions are padded with spaces
  // to its length plus one, so they replace it and the space after it without moving any later
  // byte.
  const std::string written = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(tail) + "]";
  // Raising the last length by one makes the second range end one byte past the file.
  std::string pastTheEnd = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(tail + 1) + "]";
  // Putting a where b was closes the gap, so no Contents lie between the ranges. a has no more
  // digits than b, so the text can only shrink, and the padding fills it back.
  std::string noGap = "[0 " + std::to_string(a) + " " + std::to_string(a) + " " + std::to_string(tail) + "]";
  pastTheEnd.resize(written.size() + 1, ' ');
  noGap.resize(written.size() + 1, ' ');
  struct Case {
    std::string name;
    std::vector<uint8_t> pdf;
    std::string error;
  };
  // Changing the first hex byte of Contents, and separately the second byte while keeping the
  // first, gives two different parse failures.
  const Case cases[] = {
      {"second range past the end", replaced(signedPdf, written + " ", pastTheEnd), "Invalid PDF ByteRange."},
      {"no contents in the gap", replaced(signedPdf, written + " ", noGap), "Signature Contents were not found in the ByteRange gap."},
      {"not a DER sequence", replaced(signedPdf, "/Contents <30", "/Contents <31"), "CMS signature data is not a DER sequence."},
      {"not CMS", replaced(signedPdf, "/Contents <3082", "/Contents <3002"), "Unable to parse CMS signature data."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SignatureReport report = verifySignatures(c.pdf);
    ASSERT_EQ(report.signatures.size(), 1u);
    EXPECT_FALSE(report.signatures[0].integrityValid);
    EXPECT_EQ(report.signatures[0].errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(report.allValid);
  }
  // A document without signatures reports none, is not allValid, and carries only the
  // no-signatures warning.
  const SignatureReport none = verifySignatures(twoPages());
  EXPECT_TRUE(none.signatures.empty());
  EXPECT_FALSE(none.allValid);
  EXPECT_EQ(none.warnings, std::vector<std::string>{NO_SIGNATURES_WARNING});
}

TEST(DocumentSigning, ASecondSignatureIsAppendedAndEachIsReportedOnItsOwn) {
  KeyHandle key = testing::makeRsaKey();
  const auto once = signInEditor(twoPages(), key.get(), "Ada Lovelace");
  // The second signature, made through PKCS #12 with a non-ASCII password, is added on top of the
  // already signed file.
  const auto twice =
      signWithPkcs12(once, testing::makePkcs12("Grace Hopper", "pässword"), "pässword", {.reason = "Countersigned", .location = ""});
  EXPECT_EQ(testing::runQpdfCheck(twice), 0);
  ASSERT_GT(twice.size(), once.size());
  // The first file is a byte-for-byte prefix of the second, so the first signature's ranges still
  // hold.
  EXPECT_TRUE(std::equal(once.begin(), once.end(), twice.begin()));  // appended, nothing rewritten

  const auto pdfsig = testing::pdfsigSignatures(twice);
  ASSERT_EQ(pdfsig.size(), 2u);
  EXPECT_TRUE(pdfsig[0].valid);
  // The first signature's ranges end where the first file ended, so they no longer reach the end.
  EXPECT_FALSE(pdfsig[0].wholeDocument);
  EXPECT_TRUE(pdfsig[1].valid);
  EXPECT_TRUE(pdfsig[1].wholeDocument);
  EXPECT_EQ(pdfsig[1].commonName, "Grace Hopper");

  const SignatureReport report = verifySignatures(twice);
  ASSERT_EQ(report.signatures.size(), 2u);
  EXPECT_TRUE(report.allValid);
  EXPECT_EQ(report.signatures[0].certificate->commonName, "Ada Lovelace");
  EXPECT_FALSE(report.signatures[0].coversWholeFile);
  EXPECT_EQ(report.signatures[1].certificate->commonName, "Grace Hopper");
  EXPECT_TRUE(report.signatures[1].coversWholeFile);
  // index counts signatures from 1.
  EXPECT_EQ(report.signatures[1].index, 2);
  // The first signature covers exactly the old file, so the note's span runs from 0 to the old
  // size, out of the new size.
  const std::string note = "Signature 1 covers bytes 0 to " + std::to_string(once.size()) + " of " + std::to_string(twice.size()) +
                           ", not the whole file: what follows was added after it was signed.";
  EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), note), report.warnings.end());

  pdf::PdfDocument document = pdf::loadPdfDocument(twice);
  QPDFObjectHandle fields = document.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_EQ(fields.getArrayNItems(), 2);
  // The new field is named Signature2 and comes second in /Fields.
  EXPECT_EQ(fields.getArrayItem(1).getKey("/T").getUTF8Value(), "Signature2");
  EXPECT_EQ(fields.getArrayItem(1).getKey("/V").getKey("/Reason").getUTF8Value(), "Countersigned");
}

TEST(DocumentSigning, Pkcs12SignatureOfAPlainDocumentCoversTheWholeFile) {
  const auto signedPdf = signWithPkcs12(twoPages(), testing::makePkcs12("Grace Hopper", "secret"), "secret", {});
  EXPECT_EQ(testing::runQpdfCheck(signedPdf), 0);
  const auto pdfsig = testing::pdfsigSignatures(signedPdf);
  ASSERT_EQ(pdfsig.size(), 1u);
  EXPECT_TRUE(pdfsig[0].valid);
  EXPECT_TRUE(pdfsig[0].wholeDocument);
  const SignatureReport report = verifySignatures(signedPdf);
  ASSERT_EQ(report.signatures.size(), 1u);
  EXPECT_TRUE(report.signatures[0].integrityValid);
  EXPECT_TRUE(report.signatures[0].coversWholeFile);
  // makePkcs12 sets only a common name, so the subject has no organization part.
  EXPECT_EQ(report.signatures[0].certificate->subject, "2.5.4.3=Grace Hopper");
}

TEST(DocumentSigning, RefusesWithASentenceTheUserCanActOn) {
  const auto pkcs12 = testing::makePkcs12("Grace", "secret");
  // Half of a valid PKCS #12 file, used to tell a damaged file apart from a wrong password.
  const std::vector<uint8_t> truncated(pkcs12.begin(), pkcs12.begin() + static_cast<std::ptrdiff_t>(pkcs12.size() / 2));
  const std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o'};
  KeyHandle key = testing::makeRsaKey();
  KeyHandle otherKey = testing::makeRsaKey();
  const auto tbs = buildCertificateTbs("Ada", testing::publicKeyInfo(key.get()), "2026-12-15T05:30:00.000Z");
  const auto certificate = assembleCertificate(tbs, testing::signSha256(key.get(), tbs));
  const PreparedSignature prepared =
      prepareSignature(twoPages(), {.signerName = "Ada", .reason = "", .location = "", .signingTime = SIGNING_TIME});
  struct Case {
    std::string name;
    std::function<void()> action;
    std::string refusal;
  };
  // Secret differs from the real password only in case and is still refused. Signing the
  // certificate's to-be-signed part instead of signedData gives a genuine signature over the wrong
  // bytes. An unprepared document has no placeholder to fill. 16385 bytes is one more than the
  // 16384 reserved.
  const std::vector<Case> cases = {
      {"wrong password", [&] { signWithPkcs12(twoPages(), pkcs12, "Secret", {}); }, "The certificate password is incorrect."},
      {"damaged file", [&] { signWithPkcs12(twoPages(), truncated, "secret", {}); },
       "The certificate file is damaged or is not a PKCS #12 (.p12 or .pfx) file."},
      {"not a certificate file", [&] { signWithPkcs12(twoPages(), text, "secret", {}); },
       "The certificate file is damaged or is not a PKCS #12 (.p12 or .pfx) file."},
      {"signature by another key",
       [&] { finishExternalSignature(prepared.pdf, certificate, testing::signSha256(otherKey.get(), prepared.signedData)); },
       "The signature does not verify against the certificate's key and the signed bytes of the document."},
      {"signature over other bytes", [&] { finishExternalSignature(prepared.pdf, certificate, testing::signSha256(key.get(), tbs)); },
       "The signature does not verify against the certificate's key and the signed bytes of the document."},
      {"no placeholder", [&] { finishExternalSignature(twoPages(), certificate, testing::signSha256(key.get(), tbs)); },
       "Could not find signature Contents placeholder"},
      {"too large", [&] { fillSignatureContents(prepared.pdf, {.byteRange = prepared.byteRange}, std::vector<uint8_t>(16385, 1)); },
       "The signature takes 16385 bytes, more than the 16384 bytes reserved for it."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.action), c.refusal) << c.name;
}

}  // namespace
}  // namespace corvex::signing
