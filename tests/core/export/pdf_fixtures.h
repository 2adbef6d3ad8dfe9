#pragma once

// Small PDFs built with qpdf for the export tests, and the outside readers used as oracles.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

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

struct ProgramResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs a program by argument vector (no shell) and collects what it prints.
ProgramResult runProgram(const std::vector<std::string>& args);

// Writes bytes to a fresh file under the temporary directory and removes it on destruction.
class TemporaryPdf {
 public:
  explicit TemporaryPdf(std::span<const uint8_t> bytes);
  ~TemporaryPdf();
  TemporaryPdf(const TemporaryPdf&) = delete;
  TemporaryPdf& operator=(const TemporaryPdf&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// `qpdf --check` on the bytes; exit code 0 means valid without warnings.
ProgramResult qpdfCheck(std::span<const uint8_t> bytes);

// The text pdftotext reads from one page (1-based), white space trimmed at both ends.
std::string pageText(std::span<const uint8_t> bytes, int page);

}  // namespace corvex::testing
