/*
 * Reads a password from a file or standard input, keeping only the first line.
 */
#include "cli/password_file.h"

#include <iostream>

#include "cli/export_command.h"
#include "core/util/file_io.h"

namespace corvex::cli {

std::string readPasswordFile(const std::string& path) {
  std::string text;
  if (path == "-") {
    std::getline(std::cin, text);
  } else {
    const auto bytes = withPath("read", path, [&] { return util::readWholeFile(path); });
    text.assign(bytes.begin(), bytes.end());
    text = text.substr(0, text.find('\n'));
  }
  // Drops a trailing carriage return so files with CRLF line ends give the same password.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace corvex::cli
