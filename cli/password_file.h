#pragma once

#include <string>

namespace corvex::cli {

// The first line of the file (standard input for "-"), without its line end: a password may hold
// spaces but no line break. A file that cannot be read throws "Could not read <path>: <reason>.".
std::string readPasswordFile(const std::string& path);

}  // namespace corvex::cli
