#pragma once

// Combining PDFs and pictures into one document, or appending them after the working document's
// last page: encrypted PDFs are opened with their password and come out plain, damaged ones the
// object model cannot read are rebuilt by the rendering library first.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvex::pages {

enum class ImportKind { Pdf, Image, None };

struct ImportFile {
  std::string name;
  std::string type;  // media type, may be empty
  std::span<const uint8_t> data;
};

struct ImportRequest {
  std::optional<std::span<const uint8_t>> base;  // the working document; files go after its last page
  std::vector<ImportFile> files;
  std::map<size_t, std::string> passwords;  // by index into files
};

// A PDF that could not be opened: it needs a password, or the one given is wrong.
struct PasswordRequired {
  size_t file = 0;
  std::string name;
  bool incorrect = false;
};

struct ImportResult {
  std::optional<PasswordRequired> passwordRequired;  // when set, nothing else is filled in
  std::vector<uint8_t> pdf;
  size_t pageCount = 0;
  std::optional<std::pair<size_t, size_t>> addedPages;  // first and last page number this call added
  bool repaired = false;                                // some PDF was rebuilt by the rendering library
  std::vector<std::string> skipped;                     // files that are neither PDF nor PNG/JPEG
  std::vector<std::string> warnings;
};

// PDF by media type application/pdf or a ".pdf" name; image for PNG and JPEG (by media type or
// name); anything else is none and skipped.
ImportKind importKindOf(const std::string& name, const std::string& type);

// Throws corvex::Error with the sentence for a file that is a PDF or image but cannot be read.
ImportResult importDocuments(const ImportRequest& request);

// The document without its encryption, everything else as stored; damaged files are repaired as
// for importing. Throws pdf::PasswordError when `password` does not open it.
std::vector<uint8_t> decryptDocument(std::span<const uint8_t> bytes, const std::string& password);

// The request from the operation's arguments {base?, files: [{name, type, data}], passwords?},
// whose blob references name entries of `blobs`; errors name the bad field.
ImportRequest importRequestFromJson(const nlohmann::json& json, std::span<const std::span<const uint8_t>> blobs);

}  // namespace corvex::pages
