#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/platform/file_chooser.h"

namespace corvex::host {

// The result of one command: a JSON result, or the failure text the editor receives.
struct CommandOutcome {
  bool ok = true;
  nlohmann::json result;
  std::string error;
};

using CommandDone = std::function<void(CommandOutcome)>;

// What commands may use. The one thing kept between calls is the folder of the document opened
// last, where the save dialog starts.
struct CommandEnvironment {
  FileChooser& fileChooser;
  DialogFolders dialogFolders;
};

// Runs the named native command; `done` is called exactly once, on the main thread. A name that
// is not in the command table is refused with "Unknown command: " + name.
void runNativeCommand(CommandEnvironment& environment, std::string_view name, const nlohmann::json& args, CommandDone done);

}  // namespace corvex::host
