// corvexpdf: the desktop program.
#include <cstring>
#include <iostream>
#include <optional>

#include "core/util/build_config.h"
#include "host/desktop_host.h"

namespace {

constexpr const char* USAGE =
    "Usage: corvexpdf [FILE]\n"
    "\n"
    "Opens the CorvexPDF editor, with FILE when one is given.\n"
    "\n"
    "Options:\n"
    "  --help         show this text\n"
    "  --version      print the version\n"
    "  --automation   let a WebDriver session drive the window (used by tests)\n";

}  // namespace

// Exits with 0 after help or version output, 2 for a usage error and 1 when the host fails.
int main(int argc, char** argv) {
  corvex::host::HostOptions options;
  // Arguments are read left to right, and --help or --version exits at once, so arguments after
  // them are never checked.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      std::cout << corvex::build::VERSION << "\n";
      return 0;
    }
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg.starts_with("-") && arg != "-") {
      std::cerr << "corvexpdf: unknown option " << arg << "\n" << USAGE;
      return 2;
    } else if (!options.launchFile) {
      // The path is resolved against the current directory at startup.
      options.launchFile = std::filesystem::absolute(arg);
    } else {
      std::cerr << "corvexpdf: one file at a time\n";
      return 2;
    }
  }
  try {
    corvex::host::runDesktopHost(options);
  } catch (const std::exception& e) {
    std::cerr << "failed to run " << corvex::build::PRODUCT_NAME << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
