#pragma once

// The export's text edit step: the request's edit records (the user's edited spans, then the queued
// sensitive-data redactions) are run by the text rewrite engine over the working document, before
// redaction boxes and before the pages are arranged, since records name original pages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/export/export_request.h"
#include "core/fonts/font_manifest.h"

namespace corvex::exporting {

struct TextEditRun {
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
  nlohmann::json report;  // the text rewrite's engine report (operation "textRewrite")
};

// Nothing when the request has no edit records. A record the engine cannot do fails the whole
// export: corvex::ReportedError "Text redaction error: <the engine's sentence>" carrying the
// run's report; nothing is written.
std::optional<TextEditRun> rewriteEditedText(std::span<const uint8_t> pdf, const ExportRequest& request,
                                             const fonts::FontFileReader& fontFiles);

}  // namespace corvex::exporting
