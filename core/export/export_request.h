#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvex::exporting {

// Size of a page added during the session (blank page), in points.
struct PageSize {
  double width = 0;
  double height = 0;
};

// The document information the user edited. Empty entries leave the document's own value.
struct DocumentInformation {
  std::string title{};
  std::string author{};
  std::string subject{};
  std::vector<std::string> keywords{};
};

// Everything the editor's state contributes to one export, besides the working bytes. Pages are
// keyed by their original page number (1-based index in the working document) everywhere, exactly
// as the editor keys its per-page maps. Groups that later stages of the pipeline add (edit records,
// redaction rectangles, element maps, page views, crops, watermark, page numbers, form values,
// flatten, compression, password) become further members read from their own JSON keys; see
// core/export/README.md.
struct ExportRequest {
  // Original page numbers in display order. A number above the working document's page count is a
  // page added during the session; it is written as an empty page of blankPageSizes[number].
  std::vector<int> pageOrder{};
  // User rotation in degrees per original page, added to the page's own rotation.
  std::map<int, int> pageRotations{};
  std::map<int, PageSize> blankPageSizes{};
  std::optional<DocumentInformation> storedMetadata{};
};

// Reads a request from its JSON form (see README.md). Unknown keys are ignored so that newer
// editors can send groups an older core does not know yet. Throws corvex::Error
// "Invalid export request: <reason>." when a known key has the wrong shape.
ExportRequest exportRequestFromJson(const nlohmann::json& json);

void from_json(const nlohmann::json& json, ExportRequest& request);

}  // namespace corvex::exporting
