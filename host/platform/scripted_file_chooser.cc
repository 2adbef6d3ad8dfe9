/*
 * Answers file-chooser requests through files in a folder instead of a dialog. Each request is
 * written as request-N.json, then a GLib timer polls every 25 ms for the matching answer-N.json.
 * When that answer parses, the timer passes it to the request's callback and stops. N counts up
 * from 1 for each chooser, so requests and answers pair by number. The open and save choosers turn
 * an answer's "uri" and "paths" into chosen locations.
 */
#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/util/file_io.h"
#include "host/platform/file_chooser.h"

namespace corvex::host {
namespace {

constexpr guint POLL_MILLISECONDS = 25;

struct Wait {
  std::filesystem::path answer;
  std::function<void(const nlohmann::json&)> done;
};

// A missing or half-written answer keeps the timer running. Once it parses, the Wait is owned here
// and deleted after its callback, and G_SOURCE_REMOVE ends the polling.
gboolean pollAnswer(gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  nlohmann::json answer;
  try {
    std::ifstream in(wait->answer);
    if (!in) return G_SOURCE_CONTINUE;
    answer = nlohmann::json::parse(in);
  } catch (const std::exception&) {
    return G_SOURCE_CONTINUE;  // still being written
  }
  std::unique_ptr<Wait> owned(wait);
  owned->done(answer);
  return G_SOURCE_REMOVE;
}

// Throws if a path entry is not a string.
ChosenLocation toLocation(const nlohmann::json& path) { return std::filesystem::path(path.get<std::string>()); }

class ScriptedFileChooser final : public FileChooser {
 public:
  explicit ScriptedFileChooser(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void chooseToOpen(const OpenChoice& choice, std::function<void(std::vector<ChosenLocation>)> done) override {
    ask({{"kind", "open"}, {"filterName", choice.filter.name}, {"extensions", choice.filter.extensions}, {"multiple", choice.multiple}},
        [done = std::move(done)](const nlohmann::json& answer) {
          std::vector<ChosenLocation> chosen;
          // An answer with a "uri" adds one location holding no path (nullopt), ahead of any
          // paths.
          if (answer.contains("uri")) chosen.push_back(std::nullopt);
          for (const auto& path : answer.value("paths", nlohmann::json::array())) chosen.push_back(toLocation(path));
          done(std::move(chosen));
        });
  }

  void chooseToSave(const SaveChoice& choice, std::function<void(std::optional<ChosenLocation>)> done) override {
    ask({{"kind", "save"},
         {"filterName", choice.filter.name},
         {"extensions", choice.filter.extensions},
         {"suggestedName", choice.suggestedName},
         {"initialFolder", choice.folder.string()}},
        [done = std::move(done)](const nlohmann::json& answer) {
          // A "uri" gives a default-built location and ignores any paths. Otherwise the first path
          // is used, and an empty or absent "paths" gives nullopt.
          if (answer.contains("uri")) return done(ChosenLocation{});
          const auto paths = answer.value("paths", nlohmann::json::array());
          std::optional<ChosenLocation> chosen;
          if (!paths.empty()) chosen = toLocation(paths.front());
          done(std::move(chosen));
        });
  }

 private:
  void ask(const nlohmann::json& request, std::function<void(const nlohmann::json&)> done) {
    // Pre-increment, so the first request is number 1.
    const std::string number = std::to_string(++requests_);
    const std::string text = request.dump();
    util::writeFileAtomically(folder_ / ("request-" + number + ".json"),
                              std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // The answer name uses the same number as the request just written.
    auto wait = std::make_unique<Wait>(Wait{folder_ / ("answer-" + number + ".json"), std::move(done)});
    // The timer owns the Wait until pollAnswer deletes it.
    g_timeout_add(POLL_MILLISECONDS, pollAnswer, wait.release());
  }

  std::filesystem::path folder_;
  unsigned requests_ = 0;
};

}  // namespace

std::unique_ptr<FileChooser> makeScriptedFileChooser(std::filesystem::path folder) {
  return std::make_unique<ScriptedFileChooser>(std::move(folder));
}

}  // namespace corvex::host
