/*
 * Handles the parts of the file-dialog commands that need no window. It looks up open-dialog
 * settings by command name in a fixed four-entry table, validates JSON arguments, derives the save
 * filter and tracks the folder of the last opened document. It also turns chosen files into JSON
 * records with Base64 data and writes Base64 data back to disk. Every argument or I/O failure is
 * thrown as corvex::Error with a message prefix, which the command layer turns into failure text.
 */
#include "host/file_commands.h"

#include <algorithm>
#include <array>

#include "core/util/ascii_text.h"
#include "core/util/base64.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::host {
namespace {

// A function-local static, so the table is built once on first use and lives for the whole
// program; the fields are command, filter, multiple, fallbackName and opensDocument, in that
// order.
const std::array<OpenDialogSettings, 4>& openDialogs() {
  static const std::array<OpenDialogSettings, 4> table{{
      {"open_pdf_dialog", {"PDF Files", {"pdf"}}, false, "document.pdf", true},
      {"open_files_dialog", {"PDF and Images", {"pdf", "png", "jpg", "jpeg", "gif", "webp", "bmp"}}, true, "file", true},
      {"open_image_dialog", {"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}, false, "image.png", false},
      {"open_certificate_dialog", {"Certificates", {"p12", "pfx"}}, false, "certificate.p12", false},
  }};
  return table;
}

// For example, ("save_file_dialog", "extensions", "a list of text") gives "invalid args
// `extensions` for command `save_file_dialog`: expected a list of text".
[[noreturn]] void failArgument(std::string_view command, std::string_view key, std::string_view expected) {
  throw Error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " + std::string(expected));
}

// The comparison ignores case, so "Report.PDF" counts as a PDF.
bool isPdfName(const std::filesystem::path& path) { return util::asciiLowerCase(path.extension().string()) == ".pdf"; }

// An explicit null counts the same as a missing key.
bool isAbsent(const nlohmann::json& args, std::string_view key) {
  const auto it = args.find(key);
  return it == args.end() || it->is_null();
}

}  // namespace

// The returned pointer points into the static table, so callers may keep it, or capture the
// reference, past this call.
const OpenDialogSettings* openDialogSettings(std::string_view command) {
  for (const auto& settings : openDialogs()) {
    if (settings.command == command) return &settings;
  }
  return nullptr;
}

std::string requireTextArgument(std::string_view command, const nlohmann::json& args, std::string_view key) {
  const auto it = args.find(key);
  // A key that is present but holds a number, list or null fails the same way as a missing key.
  if (it == args.end() || !it->is_string()) failArgument(command, key, "text");
  return it->get<std::string>();
}

FileFilter saveDialogFilter(std::string_view command, const nlohmann::json& args) {
  // save_pdf_dialog ignores its arguments entirely; for other commands the filter name defaults to
  // "Files".
  if (command == "save_pdf_dialog") return {"PDF Files", {"pdf"}};
  FileFilter filter{"Files", {}};
  if (!isAbsent(args, "filterName")) filter.name = requireTextArgument(command, args, "filterName");
  // Given extensions win over suggestedName. An empty list yields a filter with no extensions, and
  // the first non-text element throws and discards the partly built filter.
  if (!isAbsent(args, "extensions")) {
    const auto& list = args.at("extensions");
    if (!list.is_array()) failArgument(command, "extensions", "a list of text");
    for (const auto& extension : list) {
      if (!extension.is_string()) failArgument(command, "extensions", "a list of text");
      filter.extensions.push_back(extension.get<std::string>());
    }
  } else {
    // The text after the last "." of the proposed name, or the whole name when it has none.
    const std::string suggested = requireTextArgument(command, args, "suggestedName");
    // For example, "scan.tar.gz" gives "gz", and "archive." gives an empty extension.
    const size_t dot = suggested.rfind('.');
    filter.extensions.push_back(dot == std::string::npos ? suggested : suggested.substr(dot + 1));
  }
  return filter;
}

std::filesystem::path saveDialogFolder(const DialogFolders& folders) { return folders.lastDocument.value_or(folders.documents); }

void rememberOpenedDocument(DialogFolders& folders, const std::vector<std::filesystem::path>& opened) {
  if (opened.empty()) return;
  const auto pdf = std::ranges::find_if(opened, isPdfName);
  const std::filesystem::path& document = pdf != opened.end() ? *pdf : opened.front();
  // A bare file name has an empty parent path, which the save dialog then treats as "let the
  // system choose".
  folders.lastDocument = document.parent_path();
}

nlohmann::json readFileRecord(const std::filesystem::path& path, std::string_view fallbackName) {
  std::vector<uint8_t> bytes;
  try {
    bytes = util::readWholeFile(path);
  } catch (const Error& e) {
    // Only corvex::Error is re-wrapped; any other exception passes through with its own message.
    throw Error(std::string("Failed to read file: ") + e.what());
  }
  // The fallback is used when the path has no file-name part, such as a path ending in a
  // separator.
  const std::string name = path.filename().empty() ? std::string(fallbackName) : path.filename().string();
  return {{"path", path.string()}, {"name", name}, {"data", util::encodeBase64(bytes)}};
}

nlohmann::json readFileRecords(const std::vector<std::filesystem::path>& paths, std::string_view fallbackName) {
  auto records = nlohmann::json::array();
  // No partial list is returned: an exception from one file leaves this loop and discards the
  // records already read.
  for (const auto& path : paths) records.push_back(readFileRecord(path, fallbackName));
  return records;
}

nlohmann::json writeSaveRecord(const std::filesystem::path& path, std::string_view base64Data) {
  std::vector<uint8_t> bytes;
  try {
    // Decoding happens before any write, so bad Base64 leaves the target file untouched.
    bytes = util::decodeBase64(base64Data);
  } catch (const Error& e) {
    throw Error(std::string("Failed to decode base64: ") + e.what());
  }
  try {
    util::writeFileAtomically(path, bytes);
  } catch (const Error& e) {
    throw Error(std::string("Failed to write file: ") + e.what());
  }
  return {{"success", true}, {"path", path.string()}};
}

}  // namespace corvex::host
