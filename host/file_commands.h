#pragma once

// The file-dialog commands' work that needs no window: dialog settings, reading chosen files into
// file records, and writing save records. The dialogs themselves live in platform/.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogSettings {
  std::string_view command;
  FileFilter filter;
  bool multiple = false;
  std::string_view fallbackName;
  bool opensDocument = false;  // the chosen files become the document (not a picture or a certificate)
};

// Where the save dialog starts: the folder of the document opened last (the launch file or files
// chosen in an open dialog), or the user's documents folder while none was opened.
struct DialogFolders {
  std::filesystem::path documents;
  std::optional<std::filesystem::path> lastDocument;
};

std::filesystem::path saveDialogFolder(const DialogFolders& folders);

// Remembers the folder of the first PDF among the opened files, or of the first file when none is a
// PDF. An empty list changes nothing.
void rememberOpenedDocument(DialogFolders& folders, const std::vector<std::filesystem::path>& opened);

// Settings of the four open commands; nullptr for any other name.
const OpenDialogSettings* openDialogSettings(std::string_view command);

// The filter of save_pdf_dialog or save_file_dialog for the command's arguments.
FileFilter saveDialogFilter(std::string_view command, const nlohmann::json& args);

// The text argument `key`; throws corvex::Error when it is missing or not text.
std::string requireTextArgument(std::string_view command, const nlohmann::json& args, std::string_view key);

// A file record {path, name, data}. Throws corvex::Error "Failed to read file: " + system error.
nlohmann::json readFileRecord(const std::filesystem::path& path, std::string_view fallbackName);

// File records in the given order; the first unreadable file fails the whole list.
nlohmann::json readFileRecords(const std::vector<std::filesystem::path>& paths, std::string_view fallbackName);

// Decodes the Base64 data and writes them atomically; returns the save record {success, path}.
// Throws corvex::Error "Failed to decode base64: …" or "Failed to write file: …".
nlohmann::json writeSaveRecord(const std::filesystem::path& path, std::string_view base64Data);

}  // namespace corvex::host
