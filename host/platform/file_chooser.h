#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_commands.h"

namespace corvex::host {

// What a dialog returned: a file-system path, or a location that is not one (nullopt).
using ChosenLocation = std::optional<std::filesystem::path>;

struct OpenChoice {
  FileFilter filter;
  bool multiple = false;
};

struct SaveChoice {
  FileFilter filter;
  std::string suggestedName;
  std::filesystem::path folder;  // where the dialog starts; the system's choice when empty
};

// The system's file dialogs. Each call returns at once; `done` runs later on the main thread.
// An empty list, or nullopt for a save, means the user cancelled.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual void chooseToOpen(const OpenChoice& choice, std::function<void(std::vector<ChosenLocation>)> done) = 0;
  virtual void chooseToSave(const SaveChoice& choice, std::function<void(std::optional<ChosenLocation>)> done) = 0;
};

// The desktop's own dialogs (through the desktop portal where one runs).
std::unique_ptr<FileChooser> makeSystemFileChooser(void* parentWindow);

// A chooser scripted through files in a folder, for tests that drive the real program: request N
// is written to "request-N.json" and answered by "answer-N.json" once that file exists, with
// {"paths": [...]}, {"uri": "..."} (a location that is not a path) or {"cancel": true}. A save
// request names the folder the dialog would start in as "initialFolder".
std::unique_ptr<FileChooser> makeScriptedFileChooser(std::filesystem::path folder);

}  // namespace corvex::host
