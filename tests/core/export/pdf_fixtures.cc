/*
 * Builds small PDFs with qpdf and runs outside command-line programs on PDF bytes as test oracles.
 * buildPdf creates one Helvetica font object and adds one page per FixturePage, each with a single
 * line of text. It then sets an optional inherited /Rotate and /Info subject and writes the result
 * to memory. runProgram spawns a program from an argument vector and collects stdout and stderr
 * from one pipe. TemporaryPdf gives each call a uniquely named file that lives only while
 * qpdfCheck or pageText runs its program.
 */
#include "tests/core/export/pdf_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace corvex::testing {

std::vector<uint8_t> buildPdf(const FixtureDocument& document) {
  QPDF pdf;
  pdf.emptyPDF();
  auto font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFPageDocumentHelper pages(pdf);
  for (const auto& spec : document.pages) {
    auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, spec.width, spec.height}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                     &pdf, "BT /F1 24 Tf 72 " + std::to_string(spec.height - 100) + " Td (" + spec.text + ") Tj ET"));
    if (spec.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
    // Passing false appends the page after those already added, keeping the order of
    // document.pages.
    pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  if (document.inheritedRotate)
    pdf.getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(*document.inheritedRotate));
  if (!document.subject.empty()) {
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(document.subject));
    pdf.getTrailer().replaceKey("/Info", info);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(document.objectStreams ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // Copies the writer's buffer into the returned vector.
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

ProgramResult runProgram(const std::vector<std::string>& args) {
  // argv needs mutable char pointers, so it points into this local copy, which outlives the spawn.
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps the raw pipe ends out of the child; only the dup2'd stdout and stderr reach
  // it.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number rather than setting errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end; otherwise read below would never see end of file.
  close(fds[1]);
  ProgramResult result;
  char chunk[4096];
  // Reads until end of file, that is, until every holder of the write end has closed it. If the
  // spawn failed, the loop ends at once.
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) result.output.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  // Thrown only after both pipe ends are closed, so a failed start leaks no descriptor.
  if (spawned != 0) throw std::runtime_error("could not start " + args.front());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TemporaryPdf::TemporaryPdf(std::span<const uint8_t> bytes) {
  // The process id plus a per-process counter keeps names distinct across parallel test processes
  // and between calls.
  static std::atomic<int> counter = 0;
  path_ = std::filesystem::temp_directory_path() /
          ("corvex-export-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pdf");
  // The unnamed stream is flushed and closed at the end of this statement, before the path is
  // used.
  std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TemporaryPdf::~TemporaryPdf() { std::filesystem::remove(path_); }

ProgramResult qpdfCheck(std::span<const uint8_t> bytes) {
  TemporaryPdf file(bytes);
  return runProgram({"qpdf", "--check", file.path().string()});
}

std::string pageText(std::span<const uint8_t> bytes, int page) {
  TemporaryPdf file(bytes);
  const auto number = std::to_string(page);
  // -f and -l both name the one page, and "-" sends text to stdout. Any stderr text is merged into
  // the result too.
  auto text = runProgram({"pdftotext", "-q", "-f", number, "-l", number, file.path().string(), "-"}).output;
  const auto first = text.find_first_not_of(" \t\r\n\f");
  // Output that is all white space gives an empty string.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

}  // namespace corvex::testing
