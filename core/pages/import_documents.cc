/*
 * Builds one PDF from a request of PDF and picture files, optionally placed after an existing
 * working document, and reads such requests from JSON arguments. Every PDF, the base included,
 * goes through openForImport. It tries qpdf first, retrying a refused password in its prepared
 * form, and falls back to render::repairPdfBytes only when qpdf throws, or reads with warnings and
 * finds no page. importDocuments appends the pages of each file in request order to one target and
 * keeps each source open until the target is saved. It stops at the first PDF that needs a
 * password, and decryptDocument reuses the same opening path for a single file.
 */
#include "core/pages/import_documents.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/pages/image_pages.h"
#include "core/pdf/pdf_document.h"
#include "core/protect/password_protection.h"
#include "core/render/pdf_repair.h"
#include "core/util/ascii_text.h"
#include "core/util/error.h"

namespace corvex::pages {

namespace {

// A loaded document, and whether its bytes came from the repair step rather than from the caller.
struct OpenedPdf {
  pdf::PdfDocument document;
  bool repaired = false;
};

// qpdf takes a password as given; readers prepare one for an AES-256 file (NFKC, UTF-8, 127
// bytes), so a password typed with a ligature or a decomposed accent opens what they open.
pdf::PdfDocument loadWithPassword(std::span<const uint8_t> bytes, const std::string& password) {
  try {
    return pdf::loadPdfDocument(bytes, password);
  } catch (const pdf::PasswordError&) {
    // Reached only when qpdf refused the password as given.
    std::string prepared;
    try {
      prepared = protect::preparePassword(password);
    } catch (const Error&) {
      // A password that cannot be prepared is reported as a missing password, not as the
      // preparation error.
      throw pdf::PasswordError("The document is encrypted and cannot be opened without its password.");
    }
    // When preparing changes nothing, a second attempt would fail the same way, so the first
    // PasswordError is rethrown.
    if (prepared == password) throw;
    return pdf::loadPdfDocument(bytes, prepared);
  }
}

// qpdf recovers many damaged files itself; only what it cannot read, or reads without any page,
// is rebuilt by MuPDF and read again from the rebuilt bytes.
OpenedPdf openForImport(std::span<const uint8_t> bytes, const std::string& password) {
  std::string failure;
  try {
    pdf::PdfDocument document = loadWithPassword(bytes, password);
    // A document read without warnings is used at once. One read with warnings is still used as it
    // is when it has at least one page.
    if (!document.qpdf->anyWarnings()) return {std::move(document), false};
    try {
      if (!document.qpdf->getAllPages().empty()) return {std::move(document), false};
      failure = "The PDF has no pages.";
    } catch (const std::exception& e) {
      failure = e.what();
    }
  } catch (const pdf::PasswordError&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::vector<uint8_t> rebuilt;
  try {
    rebuilt = render::repairPdfBytes(bytes);
  } catch (const Error&) {
    // When the repair itself fails, the caller sees qpdf's own failure message, or "The PDF has no
    // pages.", rather than the repair error.
    throw Error(failure);
  }
  // The rebuilt bytes are loaded without a password and marked as repaired.
  return {pdf::loadPdfDocument(rebuilt), true};
}

}  // namespace

ImportKind importKindOf(const std::string& name, const std::string& type) {
  const std::string lowerName = util::asciiLowerCase(name), lowerType = util::asciiLowerCase(type);
  // The PDF test comes first, so "scan.pdf" sent as image/png counts as a PDF. Letter case is
  // ignored in both the name and the type.
  if (lowerType == "application/pdf" || lowerName.ends_with(".pdf")) return ImportKind::Pdf;
  if (lowerType == "image/png" || lowerName.ends_with(".png")) return ImportKind::Image;
  if (lowerType == "image/jpeg" || lowerType == "image/jpg" || lowerName.ends_with(".jpg") || lowerName.ends_with(".jpeg"))
    return ImportKind::Image;
  return ImportKind::None;
}

ImportResult importDocuments(const ImportRequest& request) {
  ImportResult result;
  // Copied pages read their streams from the source documents when the result is written, so
  // every source stays open until then.
  std::vector<pdf::PdfDocument> sources;
  pdf::PdfDocument target;
  if (request.base) {
    // The base is opened with no password, so an encrypted base's PasswordError leaves this call
    // instead of becoming passwordRequired.
    OpenedPdf base = openForImport(*request.base, std::string());
    result.repaired = base.repaired;
    if (base.repaired) result.warnings.push_back("The working document was damaged and has been repaired.");
    target = std::move(base.document);
  } else {
    target.qpdf = QPDF::create();
    target.qpdf->emptyPDF();
  }
  QPDFPageDocumentHelper pages(*target.qpdf);
  // Counted before any file is added, so addedPages can start right after the base's last page.
  const size_t basePageCount = pages.getAllPages().size();
  // One PDF that qpdf reads without a warning, unencrypted, and nothing else is the document as it
  // is: writing it again would only cost time and change the bytes.
  std::optional<std::span<const uint8_t>> unchangedSource;

  for (size_t index = 0; index < request.files.size(); ++index) {
    const ImportFile& file = request.files[index];
    switch (importKindOf(file.name, file.type)) {
      case ImportKind::None:
        // A skipped file is reported by its name, or by its media type when it has no name.
        result.skipped.push_back(file.name.empty() ? file.type : file.name);
        break;
      case ImportKind::Image:
        // Picture errors are not caught here, so a picture that cannot be read ends the whole
        // call.
        addImagePage(*target.qpdf, file.data, file.name);
        break;
      case ImportKind::Pdf: {
        const auto password = request.passwords.find(index);
        // An empty password in the map counts as none given, which also makes a refusal report
        // incorrect = false.
        const bool given = password != request.passwords.end() && !password->second.empty();
        try {
          OpenedPdf source = openForImport(file.data, given ? password->second : std::string());
          if (source.repaired) {
            result.repaired = true;
            result.warnings.push_back(file.name + " was damaged and has been repaired.");
          }
          const bool sound = !source.repaired && !source.document.qpdf->anyWarnings() && !source.document.qpdf->isEncrypted();
          // Only with no base and exactly one file can the result be that file's own bytes.
          if (!request.base && request.files.size() == 1 && sound) unchangedSource = file.data;
          // Passing false appends each page of the other QPDF after the target's current last
          // page.
          for (auto& page : QPDFPageDocumentHelper(*source.document.qpdf).getAllPages()) pages.addPage(page, false);
          sources.push_back(std::move(source.document));
        } catch (const pdf::PasswordError&) {
          // The request ends at the first PDF that needs a password. Pages already appended and
          // warnings gathered are dropped, and only passwordRequired is set.
          ImportResult locked;
          locked.passwordRequired = PasswordRequired{.file = index, .name = file.name, .incorrect = given};
          return locked;
        }
        break;
      }
    }
  }

  // Example: a 3-page base plus a 2-page PDF gives pageCount 5 and addedPages {4, 5}. A base with
  // nothing added leaves addedPages empty.
  result.pageCount = pages.getAllPages().size();
  // Reached when every file was skipped or added no page, and there is no base page either.
  if (result.pageCount == 0) throw Error("None of the files could be combined: choose PDF files or PNG or JPEG images.");
  if (result.pageCount > basePageCount) result.addedPages = std::pair{basePageCount + 1, result.pageCount};
  // The target still received the pages but is not written; the caller gets the input bytes back.
  if (unchangedSource) {
    result.pdf.assign(unchangedSource->begin(), unchangedSource->end());
  } else {
    // The result is written with object streams turned off.
    result.pdf = pdf::saveZidOrozDocument(target, {.useObjectStreams = false});
  }
  return result;
}

std::vector<uint8_t> decryptDocument(std::span<const uint8_t> bytes, const std::string& password) {
  // Repair and password preparation work as they do for an import, so a repaired file is written
  // from its rebuilt bytes.
  OpenedPdf opened = openForImport(bytes, password);
  return pdf::saveZidOrozDocument(opened.document, {.useObjectStreams = false});
}

namespace {

std::span<const uint8_t> blobOf(const nlohmann::json& reference, std::span<const std::span<const uint8_t>> blobs,
                                const std::string& field) {
  // A reference is an object {"$blob": n}, where n is an unsigned index below blobs.size(). For
  // example, {"$blob": 2} with three blobs names the third.
  if (!reference.is_object() || !reference.contains("$blob") || !reference.at("$blob").is_number_unsigned() ||
      reference.at("$blob").get<size_t>() >= blobs.size())
    throw Error("Invalid arguments for import: " + field + " is not a blob reference.");
  return blobs[reference.at("$blob").get<size_t>()];
}

std::string stringField(const nlohmann::json& object, const char* key, const std::string& field) {
  // A missing or null field reads as empty text; any other value that is not a string is refused.
  if (!object.contains(key) || object.at(key).is_null()) return {};
  if (!object.at(key).is_string()) throw Error("Invalid arguments for import: " + field + "." + key + " is not text.");
  return object.at(key).get<std::string>();
}

}  // namespace

ImportRequest importRequestFromJson(const nlohmann::json& json, std::span<const std::span<const uint8_t>> blobs) {
  if (!json.is_object()) throw Error("Invalid arguments for import: not an object.");
  ImportRequest request;
  if (json.contains("base") && !json.at("base").is_null()) request.base = blobOf(json.at("base"), blobs, "base");
  if (!json.contains("files") || !json.at("files").is_array()) throw Error("Invalid arguments for import: files is not a list.");
  const nlohmann::json& files = json.at("files");
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string field = "files[" + std::to_string(k) + "]";
    if (!files[k].is_object()) throw Error("Invalid arguments for import: " + field + " is not an object.");
    request.files.push_back(ImportFile{.name = stringField(files[k], "name", field),
                                       .type = stringField(files[k], "type", field),
                                       .data = blobOf(files[k].value("data", nlohmann::json()), blobs, field + ".data")});
  }
  if (json.contains("passwords") && !json.at("passwords").is_null()) {
    const nlohmann::json& passwords = json.at("passwords");
    if (!passwords.is_object()) throw Error("Invalid arguments for import: passwords is not an object.");
    for (auto entry = passwords.begin(); entry != passwords.end(); ++entry) {
      const std::string& key = entry.key();
      // Keys must be all decimal digits, so "0" and "12" pass while "", "-1" and "a" are refused.
      // The value must be a string.
      if (key.empty() || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }) || !entry->is_string())
        throw Error("Invalid arguments for import: passwords." + key + " is not a password for a file index.");
      // Keys such as "1" and "01" name the same file, and the one read later wins. An index that
      // no file has is kept but never looked up.
      request.passwords[std::stoul(key)] = entry->get<std::string>();
    }
  }
  return request;
}

}  // namespace corvex::pages
