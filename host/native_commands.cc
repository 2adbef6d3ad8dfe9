/*
 * Dispatches the editor's native commands by name through a constant table of handler functions.
 * Each handler first checks its arguments; the dialog handlers also ask environment.fileChooser
 * for a location. Reading, writing, recognition and signing then run through completeInBackground,
 * and the outcome is reported to `done` from the main-context callback. Errors reach the editor as
 * a CommandOutcome with ok set to false and text, never as an exception.
 */
#include "host/native_commands.h"

#include <array>
#include <memory>
#include <optional>

#include "core/ocr/recognition.h"
#include "core/util/error.h"
#include "host/platform/background.h"
#include "host/signing_commands.h"

namespace corvex::host {
namespace {

constexpr std::string_view INVALID_PATH_TYPE = "Invalid path type";

CommandOutcome failure(std::string text) { return {.ok = false, .result = {}, .error = std::move(text)}; }

// Runs `work` off the main thread and reports its result or its corvex::Error to `done`.
void completeInBackground(std::function<nlohmann::json()> work, CommandDone done) {
  // One outcome is shared by both callbacks: the worker fills it, and runInBackground runs the
  // second callback only after the worker has finished.
  auto outcome = std::make_shared<CommandOutcome>();
  runInBackground(
      [work = std::move(work), outcome] {
        try {
          // Any std::exception is caught here, including JSON type errors, not only corvex::Error.
          outcome->result = work();
        } catch (const std::exception& e) {
          *outcome = failure(e.what());
        }
      },
      [outcome, done = std::move(done)] { done(std::move(*outcome)); });
}

void openDialog(std::string_view command, CommandEnvironment& environment, const nlohmann::json&, CommandDone done) {
  // The reference points into the static settings table, so the lambdas below can capture it by
  // reference; `environment` must outlive the dialog and the background read.
  const OpenDialogSettings& settings = *openDialogSettings(command);
  environment.fileChooser.chooseToOpen(
      {.filter = settings.filter, .multiple = settings.multiple},
      [&settings, &environment, done = std::move(done)](std::vector<ChosenLocation> chosen) {
        // A cancel is a success: an empty array for multi-file dialogs and null for single-file
        // ones.
        if (chosen.empty())
          return done({.ok = true, .result = settings.multiple ? nlohmann::json::array() : nlohmann::json(nullptr), .error = {}});
        std::vector<std::filesystem::path> paths;
        for (const auto& location : chosen) {
          // In a multi-file dialog a location that is not a path is skipped; if every location is
          // skipped, the result is an empty array.
          if (location) {
            paths.push_back(*location);
          } else if (!settings.multiple) {
            return done(failure(std::string(INVALID_PATH_TYPE)));
          }
        }
        completeInBackground(
            [&settings, paths]() -> nlohmann::json {
              if (settings.multiple) return readFileRecords(paths, settings.fallbackName);
              return readFileRecord(paths.front(), settings.fallbackName);
            },
            [&settings, &environment, paths, done = std::move(done)](CommandOutcome outcome) {
              // Only a successful read from a document dialog moves the save folder, so picking an
              // image or a certificate leaves it where it was.
              if (outcome.ok && settings.opensDocument) rememberOpenedDocument(environment.dialogFolders, paths);
              done(std::move(outcome));
            });
      });
}

void saveDialog(std::string_view command, CommandEnvironment& environment, const nlohmann::json& args, CommandDone done) {
  SaveChoice choice;
  std::string data;
  // All arguments are checked before any dialog shows; suggestedName is required even when
  // extensions are given.
  try {
    data = requireTextArgument(command, args, "data");
    choice = {.filter = saveDialogFilter(command, args),
              .suggestedName = requireTextArgument(command, args, "suggestedName"),
              .folder = saveDialogFolder(environment.dialogFolders)};
  } catch (const Error& e) {
    return done(failure(e.what()));
  }
  environment.fileChooser.chooseToSave(
      choice, [data = std::move(data), done = std::move(done)](std::optional<ChosenLocation> chosen) mutable {
        // A cancelled save is still ok, with success false and an empty path.
        if (!chosen) return done({.ok = true, .result = {{"success", false}, {"path", ""}}, .error = {}});
        // `chosen` nests two optionals: an empty outer one means cancelled, an empty inner one
        // means the location is not a path.
        if (!*chosen) return done(failure(std::string(INVALID_PATH_TYPE)));
        // The data are decoded only once the user has chosen where they go.
        completeInBackground([path = **chosen, data = std::move(data)] { return writeSaveRecord(path, data); }, std::move(done));
      });
}

// The image and language of a recognition call; a language that is absent, null or empty lets the
// engine choose the user's own.
void performOcr(std::string_view, CommandEnvironment&, const nlohmann::json& args, CommandDone done) {
  const auto image = args.find("imageData");
  // Only presence and type are checked here; decoding errors come later from ocr::performOcr on
  // the worker thread.
  if (image == args.end() || !image->is_string()) return done(failure("Failed to decode image: imageData is missing"));
  std::optional<std::string> language;
  // A language that is not text is ignored rather than refused.
  if (const auto tag = args.find("language"); tag != args.end() && tag->is_string() && !tag->get<std::string>().empty())
    language = tag->get<std::string>();
  completeInBackground([data = image->get<std::string>(), language] { return ocr::performOcr(data, language); }, std::move(done));
}

void isOcrAvailable(std::string_view, CommandEnvironment&, const nlohmann::json&, CommandDone done) {
  completeInBackground([] { return ocr::ocrAvailability(); }, std::move(done));
}

void signPdfCommand(std::string_view, CommandEnvironment&, const nlohmann::json& args, CommandDone done) {
  // The arguments are copied into the worker, so nothing refers to the caller's JSON after this
  // returns.
  completeInBackground([args] { return signPdf(args, signingHelperLocations()); }, std::move(done));
}

void verifySignatureCommand(std::string_view, CommandEnvironment&, const nlohmann::json& args, CommandDone done) {
  completeInBackground([args] { return verifySignature(args); }, std::move(done));
}

struct NativeCommand {
  std::string_view name;
  // The command name is passed along so that openDialog and saveDialog, which serve several names,
  // can tell which one was called.
  void (*run)(std::string_view, CommandEnvironment&, const nlohmann::json&, CommandDone);
};

constexpr std::array NATIVE_COMMANDS{
    NativeCommand{"open_pdf_dialog", openDialog},   NativeCommand{"open_files_dialog", openDialog},
    NativeCommand{"save_pdf_dialog", saveDialog},   NativeCommand{"save_file_dialog", saveDialog},
    NativeCommand{"open_image_dialog", openDialog}, NativeCommand{"open_certificate_dialog", openDialog},
    NativeCommand{"perform_ocr", performOcr},       NativeCommand{"is_ocr_available", isOcrAvailable},
    NativeCommand{"sign_pdf", signPdfCommand},      NativeCommand{"verify_signature", verifySignatureCommand},
};

}  // namespace

void runNativeCommand(CommandEnvironment& environment, std::string_view name, const nlohmann::json& args, CommandDone done) {
  for (const auto& command : NATIVE_COMMANDS) {
    if (command.name == name)
      return command.run(command.name, environment, args.is_object() ? args : nlohmann::json::object(), std::move(done));
  }
  // Even an unknown name reaches `done`, once, as a failure.
  done(failure("Unknown command: " + std::string(name)));
}

}  // namespace corvex::host
