#pragma once

#include <filesystem>
#include <optional>

namespace corvex::host {

struct HostOptions {
  std::optional<std::filesystem::path> launchFile;  // opened in the editor once it has loaded
  bool automation = false;                          // let a WebDriver session drive the window
};

// Creates the window, serves the editor and runs until the window closes. Throws corvex::Error
// when the host cannot be created.
void runDesktopHost(const HostOptions& options);

}  // namespace corvex::host
