// Word export speed: a 100-page report (headings, paragraphs of TJ lines, numbered lists) built
// here, converted in process and by `corvex to-docx`; prints pages per second for both.
//
//   build/bench/corvex_docx_export_bench [pages]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert/docx/docx_export.h"
#include "core/util/file_io.h"

// Passed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Builds one text object in which the gaps between words are -278 adjustments in a TJ array rather
// than space characters. For example, ("F1", 11, 72, 700, "of seven") gives "BT /F1 11 Tf 72 700
// Td [(of)-278(seven)] TJ ET".
std::string tjLine(const char* font, double size, double x, double y, const std::string& words) {
  std::ostringstream out;
  out << "BT /" << font << " " << size << " Tf " << x << " " << y << " Td [";
  std::istringstream stream(words);
  bool first = true;
  // first is cleared in the loop increment, so only the word read first goes without the -278 in
  // front of it.
  for (std::string word; stream >> word; first = false) out << (first ? "" : "-278") << "(" << word << ")";
  out << "] TJ ET\n";
  return out.str();
}

std::vector<uint8_t> reportPdf(int pages) {
  static const char* const WORDS[] = {"the",     "annual", "budget", "was",     "reviewed", "by",    "a",       "committee",
                                      "of",      "seven",  "people", "who",     "agreed",   "on",    "several", "plans",
                                      "for",     "growth", "and",    "savings", "during",   "next",  "year",    "while",
                                      "keeping", "costs",  "under",  "control", "through",  "audits"};
  QPDF pdf;
  pdf.emptyPDF();
  // Each font gets an indirect FontDescriptor. The names use the six-letters-plus form that PDF
  // uses for subset fonts.
  auto font = [&pdf](const std::string& name) {
    QPDFObjectHandle dictionary =
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /Encoding /WinAnsiEncoding >>");
    dictionary.replaceKey(
        "/FontDescriptor",
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /" + name +
                                                       " /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 /Ascent 718 /Descent -207 "
                                                       "/CapHeight 718 /StemV 88 >>")));
    return pdf.makeIndirectObject(dictionary);
  };
  // One resources dictionary is shared by every page, so both fonts are written only once.
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
  resources.getKey("/Font").replaceKey("/F1", font("ABCDEF+Helvetica"));
  resources.getKey("/Font").replaceKey("/F2", font("ABCDEF+Helvetica-Bold"));
  size_t word = 0;
  // The counter is shared by every call, so the text runs through the 30 words across lines and
  // pages. The first words(11) ends at "people", and the next one starts at "who".
  auto words = [&word](int count) {
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(i ? " " : "") + WORDS[word++ % std::size(WORDS)];
    return line;
  };
  QPDFPageDocumentHelper helper(pdf);
  for (int page = 1; page <= pages; ++page) {
    std::string content = tjLine("F2", 16, 72, 740, "Section " + std::to_string(page));
    double y = 710;
    for (int paragraph = 0; paragraph < 5; ++paragraph) {
      for (int line = 0; line < 6; ++line, y -= 13.2) content += tjLine("F1", 11, 72, y, words(11));
      y -= 14;
      if (paragraph == 2)
        for (int item = 1; item <= 3; ++item, y -= 26) content += tjLine("F1", 11, 72, y, std::to_string(item) + ". " + words(5));
    }
    QPDFObjectHandle dictionary = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    dictionary.replaceKey("/Resources", resources);
    dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // Passing false appends each page after the ones already added, so pages keep their order.
    helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dictionary)), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // Copies the writer's buffer into the vector that is returned.
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

// The wall-clock seconds `arguments` takes; negative when it fails.
double timeProgram(const std::vector<std::string>& arguments) {
  // The pointers refer to the strings in arguments and stay valid only while it lives. const_cast
  // is needed because posix_spawn takes non-const char pointers.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the executable. The timing
  // includes process start-up.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A run that ends on a signal or with a non-zero status counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0, which max raises to 1 page. With no argument the
  // report has 100 pages.
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const auto pdf = reportPdf(pages);
  constexpr int RUNS = 3;

  // Keeps the fastest of the three runs. The paragraph count and .docx size printed below come
  // from the last run.
  double best = 1e9;
  corvex::convert::DocxExportResult result;
  for (int run = 0; run < RUNS; ++run) {
    const auto start = Clock::now();
    result = corvex::convert::convertPdfDataToDocx(pdf);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("Word export, %d pages (%zu bytes): %d paragraphs, %zu-byte .docx\n", pages, pdf.size(), result.paragraphs,
              result.docx.size());
  std::printf("  in process (best of %d): %.3f s, %.1f pages/s\n", RUNS, best, pages / best);

  // The process id in the folder name keeps runs that happen at the same time apart. The folder is
  // removed on both the failure and the success path.
  const auto folder = std::filesystem::temp_directory_path() / ("corvex-docx-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto input = (folder / "report.pdf").string();
  corvex::util::writeFileAtomically(input, pdf);
  double bestCommand = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    // The binary comes from CORVEX_BINARY, and --quiet keeps its progress output out of the
    // timing.
    const double seconds = timeProgram({CORVEX_BINARY, "to-docx", input, "-o", (folder / "report.docx").string(), "--quiet"});
    // A single failed run stops the benchmark with status 1 instead of reporting a partial best
    // time.
    if (seconds < 0) {
      std::fprintf(stderr, "corvex to-docx failed\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    bestCommand = std::min(bestCommand, seconds);
  }
  std::printf("  corvex to-docx (best of %d): %.3f s, %.1f pages/s\n", RUNS, bestCommand, pages / bestCommand);
  std::filesystem::remove_all(folder);
  return 0;
}
