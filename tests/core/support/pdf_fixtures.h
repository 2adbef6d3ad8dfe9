#pragma once

// Small PDFs built with qpdf so each test shows exactly one thing, and the qpdf --check oracle.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

std::shared_ptr<QPDF> newPdf();

// A document of text pages, each drawn in Helvetica near its top.
struct FixturePage {
  std::string text{};                // drawn in Helvetica near the top
  std::optional<int> rotate{};       // the page's own /Rotate
  double width = 612, height = 792;  // media box
};

struct FixtureDocument {
  std::vector<FixturePage> pages{};
  std::optional<int> inheritedRotate{};  // /Rotate on the page tree root, inherited by every page
  bool objectStreams = false;            // written with object streams (as many producers do)
  std::string subject{};                 // document information /Subject when non-empty
};

std::vector<uint8_t> buildPdf(const FixtureDocument& document);

// The text pdftotext reads from one page (1-based), white space trimmed at both ends.
std::string pageText(std::span<const uint8_t> pdf, int page);

// The words (split at white space) of what a reader printed, in reading order, without the lines
// of its own notes ("warning: …", "error: …", "Syntax Warning: …") that come with standard error.
std::vector<std::string> extractedWords(const std::string& text);

// Appends a page whose single Contents stream holds `content` uncompressed.
QPDFObjectHandle addPage(QPDF& qpdf, const std::string& content, QPDFObjectHandle resources = QPDFObjectHandle::newDictionary());

std::vector<uint8_t> writePdf(QPDF& qpdf);

// A file in the temporary directory with a unique name, removed when this goes out of scope.
class TempFile {
 public:
  explicit TempFile(std::span<const uint8_t> contents = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder in the temporary directory with a unique name, removed with its contents when this goes
// out of scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Text another reader extracts from the document: "pdftotext" or "mutool".
std::string extractTextWith(const std::string& tool, std::span<const uint8_t> pdf);

// Runs `qpdf --check` on the bytes; returns its exit status and fills `output`.
int runQpdfCheck(std::span<const uint8_t> pdf, std::string* output = nullptr);

// Runs a program with arguments (no shell) and returns its standard output, with its standard
// error merged in or discarded (a reader's notes on standard error are not its answer).
enum class StandardError { merged, discarded };
std::string runProgram(const std::vector<std::string>& arguments, int* exitStatus = nullptr,
                       StandardError standardError = StandardError::merged);

}  // namespace corvex::testing
