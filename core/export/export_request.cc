/*
 * Turns the export request's JSON into an ExportRequest, handing each malformed value to
 * json_reading::refuse with a message that names the offending key. Each read helper handles one
 * key, and most of them treat an absent or null key as the default. exportRequestFromJson calls
 * the helpers in the order of the struct's fields. It then adds page views, crop settings and
 * elements, and only after the elements are read does it apply the text overrides to their text
 * boxes. formValueRecordsFromJson and formValuesOfRecords convert between the editor's form field
 * JSON and the field values keyed by actual field name.
 */
#include "core/export/export_request.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/engine/text_rewrite/rewrite_request.h"
#include "core/export/json_reading.h"

namespace corvex::exporting {
namespace {

using json_reading::pageMap;
using json_reading::pageNumberOf;
using json_reading::refuse;

// pageOrder is the only required key: it must be a non-empty list of whole numbers from 1 to
// 1,000,000 with no repeats. Numbers above the loaded page count become blank pages when the pages
// are arranged.
std::vector<int> readPageOrder(const nlohmann::json& json) {
  const auto it = json.find("pageOrder");
  if (it == json.end() || !it->is_array()) refuse("pageOrder must be a list of page numbers");
  std::vector<int> order;
  order.reserve(it->size());
  std::set<int> seen;
  for (const auto& entry : *it) {
    // The range is checked on the long long value before get<int>() narrows it, so a value such as
    // 2^40 is refused instead of being wrapped into an int.
    if (!entry.is_number_integer() || entry.get<long long>() < 1 || entry.get<long long>() > 1'000'000)
      refuse("pageOrder holds something that is not a page number: " + entry.dump());
    order.push_back(entry.get<int>());
    // The set's insert reports a repeat: for [1, 3, 1] the third entry is refused as naming page 1
    // twice.
    if (!seen.insert(order.back()).second) refuse("pageOrder names page " + std::to_string(order.back()) + " twice");
  }
  if (order.empty()) refuse("pageOrder is empty");
  return order;
}

std::map<int, int> readRotations(const nlohmann::json& json) {
  std::map<int, int> rotations;
  const auto* map = pageMap(json, "pageRotations");
  if (!map) return rotations;
  for (const auto& [key, value] : map->items()) {
    if (!value.is_number_integer()) refuse("pageRotations[" + key + "] must be a whole number of degrees");
    // C++'s % keeps the sign of the dividend: 450 becomes 90 and -90 stays -90. finalRotation
    // later reduces the sum into 0, 90, 180 or 270.
    rotations[pageNumberOf(key, "pageRotations")] = static_cast<int>(value.get<long long>() % 360);
  }
  return rotations;
}

std::map<int, PageSize> readBlankPageSizes(const nlohmann::json& json) {
  std::map<int, PageSize> sizes;
  const auto* map = pageMap(json, "blankPageSizes");
  if (!map) return sizes;
  for (const auto& [key, value] : map->items()) {
    // A value that is not an object, or that lacks width or height, reads as 0 and so fails the
    // check below.
    const auto width = value.is_object() ? value.value("width", 0.0) : 0.0;
    const auto height = value.is_object() ? value.value("height", 0.0) : 0.0;
    // The check is written as a negation so that NaN fails it as well. 14400 points is the largest
    // side allowed.
    if (!(width > 0 && height > 0 && width <= 14400 && height <= 14400))
      refuse("blankPageSizes[" + key + "] must be {width, height} in points, each above 0 and at most 14400");
    sizes[pageNumberOf(key, "blankPageSizes")] = PageSize{.width = width, .height = height};
  }
  return sizes;
}

std::string readText(const nlohmann::json& metadata, const char* key) {
  const auto it = metadata.find(key);
  // Absent or null gives empty text, which writeDocumentInformation skips, so the document's
  // existing entry for that key stays.
  if (it == metadata.end() || it->is_null()) return {};
  if (!it->is_string()) refuse(std::string("storedMetadata.") + key + " must be text");
  return it->get<std::string>();
}

// Keywords come as a list (the editor's form) or as one text.
std::vector<std::string> readKeywords(const nlohmann::json& metadata) {
  const auto it = metadata.find("keywords");
  if (it == metadata.end() || it->is_null()) return {};
  // A single text counts as one keyword, and an empty text counts as none. Empty entries in a list
  // are dropped, so the written keywords hold no doubled spaces.
  if (it->is_string()) return it->get<std::string>().empty() ? std::vector<std::string>{} : std::vector{it->get<std::string>()};
  if (!it->is_array()) refuse("storedMetadata.keywords must be a list of texts");
  std::vector<std::string> keywords;
  for (const auto& keyword : *it) {
    if (!keyword.is_string()) refuse("storedMetadata.keywords must be a list of texts");
    if (!keyword.get<std::string>().empty()) keywords.push_back(keyword.get<std::string>());
  }
  return keywords;
}

std::optional<DocumentInformation> readMetadata(const nlohmann::json& json) {
  const auto it = json.find("storedMetadata");
  // Without storedMetadata, the document information is left as the document has it.
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) refuse("storedMetadata must be an object or null");
  return DocumentInformation{.title = readText(*it, "title"),
                             .author = readText(*it, "author"),
                             .subject = readText(*it, "subject"),
                             .keywords = readKeywords(*it)};
}

double readZoom(const nlohmann::json& json) {
  const auto it = json.find("currentZoom");
  if (it == json.end() || it->is_null()) return 1;
  // The negated comparison refuses 0, negative numbers and NaN.
  if (!it->is_number() || !(it->get<double>() > 0)) refuse("currentZoom must be a number above 0");
  return it->get<double>();
}

// A settings record: absent or null keeps the editor's defaults.
template <typename Settings>
Settings readSettings(const nlohmann::json& json, const char* key, Settings (*read)(const nlohmann::json&)) {
  const auto it = json.find(key);
  // The parser runs only for a present, non-null value; otherwise the default-constructed settings
  // are used.
  return it == json.end() || it->is_null() ? Settings{} : read(*it);
}

std::string readCompressionLevel(const nlohmann::json& json) {
  const auto it = json.find("compressionLevel");
  // "none" turns compression off in exportDocument. Any other text is passed on as the level
  // without being checked here.
  if (it == json.end() || it->is_null()) return "none";
  if (!it->is_string()) refuse("compressionLevel must be text");
  return it->get<std::string>();
}

bool readUneditedSource(const nlohmann::json& json) {
  const auto it = json.find("uneditedSource");
  // exportDocument uses the source bytes unchanged only when this flag is true, compression is
  // asked for and there are no edit records.
  if (it == json.end() || it->is_null()) return false;
  if (!it->is_boolean()) refuse("uneditedSource must be true or false");
  return it->get<bool>();
}

bool readFlatten(const nlohmann::json& json) {
  const auto it = json.find("flatten");
  if (it == json.end() || it->is_null()) return false;
  if (!it->is_boolean()) refuse("flatten must be true or false");
  return it->get<bool>();
}

std::string readPassword(const nlohmann::json& json) {
  const auto it = json.find("password");
  // An empty password means the output is not encrypted.
  if (it == json.end() || it->is_null()) return {};
  if (!it->is_string()) refuse("password must be text");
  return it->get<std::string>();
}

std::map<std::string, FormValueRecord> readFormFields(const nlohmann::json& json) {
  const auto it = json.find("formFields");
  if (it == json.end() || it->is_null()) return {};
  return formValueRecordsFromJson(*it);
}

std::vector<engine::TextMatchRequest> readEditRecords(const nlohmann::json& json) {
  std::vector<engine::TextMatchRequest> records;
  const auto it = json.find("editRecords");
  if (it == json.end() || it->is_null()) return records;
  if (!it->is_array()) refuse("editRecords must be a list");
  for (size_t k = 0; k < it->size(); ++k)
    records.push_back(engine::textMatchRequestFromRecord((*it)[k], "editRecords[" + std::to_string(k) + "]", "export"));
  return records;
}

std::map<int, render::PageTextContent> readEditTextItems(const nlohmann::json& json) {
  std::map<int, render::PageTextContent> pages;
  const auto* map = pageMap(json, "editTextItems");
  if (!map) return pages;
  for (const auto& [key, value] : map->items())
    pages[pageNumberOf(key, "editTextItems")] = engine::pageTextContentFromJson(value, "editTextItems[" + key + "]", "export");
  return pages;
}

// `annotationTextOverrides` ({text box id: text}): the text a box is drawn with, when a queued
// sensitive-data redaction cut something out of it. The lines the view measured belong to the
// old text, so the box is wrapped again.
void applyTextOverrides(const nlohmann::json& json, PageRecords<TextBox>& boxes) {
  const auto it = json.find("annotationTextOverrides");
  if (it == json.end() || it->is_null()) return;
  if (!it->is_object()) refuse("annotationTextOverrides must be an object keyed by text box id");
  // Every override is checked before any box changes, so a single bad value leaves all boxes as
  // they were.
  for (const auto& [id, text] : it->items())
    if (!text.is_string()) refuse("annotationTextOverrides[" + id + "] must be text");
  for (auto& [page, records] : boxes) {
    for (auto& box : records) {
      const auto override = it->find(box.id);
      // A box with an empty id is never overridden, even if the object has an empty key.
      if (box.id.empty() || override == it->end()) continue;
      box.text = override->get<std::string>();
      // The measured lines belong to the old text; clearing them makes the drawing wrap the box
      // again.
      box.visualLines.reset();
    }
  }
}

}  // namespace

std::map<std::string, FormValueRecord> formValueRecordsFromJson(const nlohmann::json& json) {
  std::map<std::string, FormValueRecord> records;
  if (json.is_null()) return records;
  if (!json.is_object()) refuse("formFields must be an object keyed by field name");
  for (const auto& [name, entry] : json.items()) {
    // Only the entry's shape is enforced: a missing actualFieldName stays empty, and a non-text
    // type is ignored without refusal.
    if (!entry.is_object()) refuse("formFields[" + name + "] must be {actualFieldName, value, type}");
    FormValueRecord record;
    if (const auto field = entry.find("actualFieldName"); field != entry.end() && !field->is_null()) {
      if (!field->is_string()) refuse("formFields[" + name + "].actualFieldName must be text");
      record.actualFieldName = field->get<std::string>();
    }
    // The value is kept as any JSON, null included, for the form step to interpret.
    if (const auto value = entry.find("value"); value != entry.end()) record.value = *value;
    if (const auto type = entry.find("type"); type != entry.end() && type->is_string()) record.type = type->get<std::string>();
    records.emplace(name, std::move(record));
  }
  return records;
}

nlohmann::json formValuesOfRecords(const std::map<std::string, FormValueRecord>& records) {
  auto values = nlohmann::json::object();
  for (const auto& [name, record] : records)
    if (!record.actualFieldName.empty()) values[record.actualFieldName] = record.value;
  return values;
}

ExportRequest exportRequestFromJson(const nlohmann::json& json) {
  if (!json.is_object()) refuse("the request must be an object");
  // Designated initializers are evaluated in order, so the first refusal comes from the earliest
  // field, beginning with pageOrder.
  ExportRequest request{.pageOrder = readPageOrder(json),
                        .pageRotations = readRotations(json),
                        .blankPageSizes = readBlankPageSizes(json),
                        .storedMetadata = readMetadata(json),
                        .currentZoom = readZoom(json),
                        .watermarkSettings = readSettings(json, "watermarkSettings", watermarkSettingsFromJson),
                        .pageNumberSettings = readSettings(json, "pageNumberSettings", pageNumberSettingsFromJson),
                        .compressionLevel = readCompressionLevel(json),
                        .uneditedSource = readUneditedSource(json),
                        .editRecords = readEditRecords(json),
                        .editTextItems = readEditTextItems(json),
                        .formFields = readFormFields(json),
                        .flatten = readFlatten(json),
                        .password = readPassword(json)};
  // Without pageViews or cropSettings the maps stay empty; drawing then uses PageViewSize{} and
  // cropping skips every page.
  if (const auto* views = pageMap(json, "pageViews")) request.pageViews = pageViewsFromJson(*views);
  if (const auto* crops = pageMap(json, "cropSettings")) request.cropSettings = cropSettingsFromJson(*crops);
  if (const auto it = json.find("elements"); it != json.end() && !it->is_null())
    request.elements = elementMapsFromJson(*it, request.skipped);
  // This must follow the elements: the overrides apply only to text boxes already read into
  // request.elements.
  applyTextOverrides(json, request.elements.annotations);
  return request;
}

// Lets nlohmann's get<ExportRequest>() take the same path, refusals included.
void from_json(const nlohmann::json& json, ExportRequest& request) { request = exportRequestFromJson(json); }

}  // namespace corvex::exporting
