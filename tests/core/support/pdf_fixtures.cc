/*
 * Builds small PDFs in memory with qpdf and runs outside command-line programs on their bytes.
 * Functions that produce bytes (buildPdf, writePdf) hand them to TempFile, which writes them to a
 * uniquely named temporary file. runProgram then passes that file's path to pdftotext, mutool or
 * qpdf and returns the child's standard output as a string. newPdf and addPage build a document
 * step by step before writePdf serializes it, while buildPdf makes a whole document from a
 * FixtureDocument in one call. TempFile and TempFolder delete what they created when they are
 * destroyed, ignoring errors.
 */
#include "tests/core/support/pdf_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/util/file_io.h"

namespace corvex::testing {

// emptyPDF gives the document a catalog and an empty page tree, which addPage needs before it can
// append pages.
std::shared_ptr<QPDF> newPdf() {
  auto qpdf = QPDF::create();
  qpdf->emptyPDF();
  return qpdf;
}

QPDFObjectHandle addPage(QPDF& qpdf, const std::string& content, QPDFObjectHandle resources) {
  // Every page made here gets a US Letter media box of 612 by 792 points, whatever its content.
  QPDFObjectHandle page = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Contents", qpdf.newStream(content));
  page.replaceKey("/Resources", resources);
  QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(page), false);
  // The `false` argument to addPage appends at the end, so the last page in the document's list is
  // the one just added.
  return qpdf.getAllPages().back();
}

std::vector<uint8_t> writePdf(QPDF& qpdf) {
  QPDFWriter writer(qpdf);
  // Writes into memory. getBuffer hands the caller a buffer it must free, so the unique_ptr owns
  // it while its bytes are copied into the vector.
  writer.setOutputMemory();
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return std::vector<uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

std::string runProgram(const std::vector<std::string>& arguments, int* exitStatus, StandardError standardError) {
  // pipeEnds[0] is the read end and pipeEnds[1] the write end. The child writes into the write end
  // and the parent reads from the read end.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    // In the child, standard output goes to the pipe. Standard error also goes to the pipe,
    // interleaved in write order, or to /dev/null. If /dev/null cannot be opened, standard error
    // stays as inherited.
    dup2(pipeEnds[1], STDOUT_FILENO);
    if (standardError == StandardError::merged) {
      dup2(pipeEnds[1], STDERR_FILENO);
    } else if (const int nowhere = open("/dev/null", O_WRONLY); nowhere >= 0) {
      dup2(nowhere, STDERR_FILENO);
    }
    // The original pipe descriptors are no longer needed once they have been duplicated onto the
    // standard ones.
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which outlive execvp. argv[0] is both the
    // program, which execvp looks up on PATH, and its first argument. The list ends with the null
    // entry that execvp requires.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp failed. 127 is the shell's usual status for a command not found, and
    // _exit skips the atexit handlers and stdio buffers the child inherited from the parent.
    _exit(127);
  }
  // The parent closes its write end first. read returns 0 only when every write end is closed, so
  // leaving this one open would keep the loop below waiting forever.
  close(pipeEnds[1]);
  std::string output;
  std::array<char, 4096> chunk;
  // Reads 4096-byte chunks until end of file (0) or an error (-1). Either one ends the loop, so a
  // read error returns the output gathered so far.
  ssize_t count;
  while ((count = read(pipeEnds[0], chunk.data(), chunk.size())) > 0) output.append(chunk.data(), static_cast<size_t>(count));
  close(pipeEnds[0]);
  int status = 0;
  // The wait comes after the pipe has been drained, so a child that writes more than the pipe
  // holds is never blocked while the parent waits for it.
  waitpid(child, &status, 0);
  // A child ended by a signal reports -1, and a failed exec reports 127.
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TempFile::TempFile(std::span<const uint8_t> contents) {
  // mkstemp replaces the trailing XXXXXX in place and creates the file, which reserves the unique
  // name. The descriptor is closed because the contents are written through the path instead.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvex-test-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  path_ = pattern;
  util::writeFileAtomically(path_, contents);
}

TempFile::~TempFile() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws, and a file that is already gone is not an
  // error.
  std::filesystem::remove(path_, ignored);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // remove_all also deletes everything created inside the folder.
  std::filesystem::remove_all(path_, ignored);
}

std::string extractTextWith(const std::string& tool, std::span<const uint8_t> pdf) {
  TempFile file(pdf);
  // Any tool name other than "mutool" falls back to pdftotext, which writes to standard output
  // because of "-". Standard error is merged by default, so a reader's warnings can appear in the
  // text.
  if (tool == "mutool") return runProgram({"mutool", "draw", "-F", "txt", file.path()});
  return runProgram({"pdftotext", file.path(), "-"});
}

int runQpdfCheck(std::span<const uint8_t> pdf, std::string* output) {
  TempFile file(pdf);
  int status = -1;
  std::string text = runProgram({"qpdf", "--check", file.path()}, &status);
  // The output is copied out only when the caller asked for it. The exit status is returned either
  // way.
  if (output) *output = text;
  return status;
}

std::vector<uint8_t> buildPdf(const FixtureDocument& document) {
  QPDF pdf;
  pdf.emptyPDF();
  // A single font object is shared as /F1 by the resources of every page.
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
    // Draws the text at 24 points, 72 points from the left edge and 100 points below the top. On a
    // default 792-point page the baseline is therefore at y = 692.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                     &pdf, "BT /F1 24 Tf 72 " + std::to_string(spec.height - 100) + " Td (" + spec.text + ") Tj ET"));
    // /Rotate is set only when given, so a page without one inherits the value from the page tree
    // root, if any.
    if (spec.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
    pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  if (document.inheritedRotate)
    pdf.getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(*document.inheritedRotate));
  if (!document.subject.empty()) {
    // The information dictionary is made only when a subject is given. newUnicodeString stores it
    // in an encoding that can hold non-ASCII text.
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(document.subject));
    pdf.getTrailer().replaceKey("/Info", info);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // qpdf_o_generate packs objects into object streams; qpdf_o_disable writes each object on its
  // own.
  writer.setObjectStreamMode(document.objectStreams ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

std::string pageText(std::span<const uint8_t> pdf, int page) {
  TempFile file(pdf);
  const auto number = std::to_string(page);
  // -q silences pdftotext's messages. Giving the same number to -f and -l limits extraction to
  // that one page.
  const auto text = runProgram({"pdftotext", "-q", "-f", number, "-l", number, file.path(), "-"});
  // Trims spaces, tabs, carriage returns, newlines and form feeds, including the form feed
  // pdftotext ends each page with. For example, "\n Alpha\n\f" becomes "Alpha", and output that is
  // all white space gives an empty string.
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

std::vector<std::string> extractedWords(const std::string& text) {
  static const std::array<std::string_view, 4> notes{"warning:", "error:", "Syntax Warning", "Syntax Error"};
  std::istringstream lines(text);
  std::vector<std::string> words;
  for (std::string line; std::getline(lines, line);) {
    // A line is dropped only if it starts with one of the notes. A note in the middle of a line is
    // kept as words.
    if (std::any_of(notes.begin(), notes.end(), [&](std::string_view note) { return line.starts_with(note); })) continue;
    std::istringstream stream(line);
    // >> splits at any white space, so the words of all kept lines go into one list in reading
    // order.
    for (std::string word; stream >> word;) words.push_back(word);
  }
  return words;
}

}  // namespace corvex::testing
