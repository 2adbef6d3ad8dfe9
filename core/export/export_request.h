#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/export/element_records.h"
#include "core/render/text_items.h"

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

// A form value imported from a values file (the editor's `formFields` entry): written into the
// field `actualFieldName` at export, over what was typed into the form layer. `type` is the kind
// the field had when it was imported; the value is applied by the field's kind in the document.
struct FormValueRecord {
  std::string actualFieldName{};
  nlohmann::json value{};
  std::string type{};
};

// Everything the editor's state contributes to one export, besides the working bytes. Pages are
// keyed by their original page number (1-based index in the working document) everywhere, exactly
// as the editor keys its per-page maps. The editor, the service op `export` and the command line
// all read this one record from the same JSON (core/export/README.md); groups that later stages of
// the pipeline add (password) become further members read from their own keys.
struct ExportRequest {
  // Original page numbers in display order. A number above the working document's page count is a
  // page added during the session; it is written as an empty page of blankPageSizes[number].
  std::vector<int> pageOrder{};
  // User rotation in degrees per original page, added to the page's own rotation.
  std::map<int, int> pageRotations{};
  std::map<int, PageSize> blankPageSizes{};
  std::optional<DocumentInformation> storedMetadata{};
  // The page views' sizes at zoom 1, for the element mapping's kx, ky; a page without an entry is
  // taken as undistorted (3/4 point per base unit).
  std::map<int, PageViewSize> pageViews{};
  // The editor's zoom when the request was made: text boxes place their first baseline one screen
  // pixel below the ascent, and wrap inside their inner width less two screen pixels.
  double currentZoom = 1;
  ElementMaps elements{};
  std::map<int, CropMargins> cropSettings{};
  WatermarkSettings watermarkSettings{};
  PageNumberSettings pageNumberSettings{};
  // The download menu's compression level: "none" (no compression), "low", "medium", "high" or
  // "max"; any other text is compressed as "max".
  std::string compressionLevel = "none";
  // The working bytes are the untouched original (nothing was edited): with a compression level,
  // they are compressed as they are instead of being composed again.
  bool uneditedSource = false;
  // The document's own text to change before anything else (the edited spans, then the queued
  // sensitive-data redactions), run by the text rewrite over the working document's pages; a
  // record that cannot be done fails the export. Read from `editRecords`.
  std::vector<engine::TextMatchRequest> editRecords{};
  // The editor's text content ({items, styles}) of the pages its records' targets name, by
  // original page: the items the targets count in. Other pages' items are read from the document.
  std::map<int, render::PageTextContent> editTextItems{};
  // Imported form values by field name.
  std::map<std::string, FormValueRecord> formFields{};
  // The download menu's "Flatten PDF": form fields become page content.
  bool flatten = false;
  // The open password the output is encrypted with as the export's very last step (after
  // compression); empty: not protected. Never written into a warning, report or log.
  std::string password{};
  // Records skipped while reading, one sentence each; the export adds them to its warnings.
  std::vector<std::string> skipped{};
};

// Reads a request from its JSON form (see README.md). Unknown keys are ignored so that newer
// editors can send groups an older core does not know yet. Throws corvex::Error
// "Invalid export request: <reason>." when a known key has the wrong shape.
ExportRequest exportRequestFromJson(const nlohmann::json& json);

void from_json(const nlohmann::json& json, ExportRequest& request);

// The editor's `formFields` map ({name: {actualFieldName, value, type}}; null reads as empty); a
// record without a field name is kept but never written. Throws like exportRequestFromJson.
std::map<std::string, FormValueRecord> formValueRecordsFromJson(const nlohmann::json& json);
// The records as a form-values object ({actualFieldName: value}).
nlohmann::json formValuesOfRecords(const std::map<std::string, FormValueRecord>& records);

}  // namespace corvex::exporting
