/*
 * Reads the export request's JSON and reports every problem through refuse, which throws Error in
 * the form "Invalid export request: <reason>." ObjectReader keeps a reference to one JSON object
 * and its path. Its find treats absent and null members alike, and the typed readers build on
 * find. As a result, a null member falls back to the default just as an absent one does, while a
 * member of the wrong kind is refused and named as path.key.
 */
#include "core/export/json_reading.h"

#include <charconv>

#include "core/util/error.h"

namespace corvex::exporting::json_reading {

void refuse(const std::string& reason) { throw Error("Invalid export request: " + reason + "."); }

// from_chars must consume the whole key, so "3" gives 3 and "03" also gives 3. "3a", "+3", " 3",
// "0" and "-1" are refused.
int pageNumberOf(std::string_view key, std::string_view field) {
  int number = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
  if (ec != std::errc() || end != key.data() + key.size() || number < 1)
    refuse(std::string(field) + " has a key that is not a page number: \"" + std::string(key) + "\"");
  return number;
}

const nlohmann::json* pageMap(const nlohmann::json& json, std::string_view field) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return nullptr;
  if (!it->is_object()) refuse(std::string(field) + " must be an object keyed by page number");
  return &*it;
}

// Only a reference to the object is stored, so the JSON must outlive the reader.
ObjectReader::ObjectReader(const nlohmann::json& object, std::string path) : object_(object), path_(std::move(path)) {
  if (!object_.is_object()) refuse(path_ + " must be an object");
}

const nlohmann::json* ObjectReader::find(std::string_view key) const {
  const auto it = object_.find(key);
  return it == object_.end() || it->is_null() ? nullptr : &*it;
}

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_number()) refuse(fieldPath(key) + " must be a number");
  // get<double> also accepts integer members, so 2 and 2.0 read the same.
  return value->get<double>();
}

std::optional<std::string> ObjectReader::optionalText(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) refuse(fieldPath(key) + " must be text");
  return value->get<std::string>();
}

bool ObjectReader::flag(std::string_view key, bool fallback) const {
  const auto* value = find(key);
  if (!value) return fallback;
  if (!value->is_boolean()) refuse(fieldPath(key) + " must be true or false");
  return value->get<bool>();
}

const nlohmann::json* ObjectReader::list(std::string_view key) const {
  const auto* value = find(key);
  // Absent or null members come back as nullptr; only a present non-array member is refused.
  if (value && !value->is_array()) refuse(fieldPath(key) + " must be a list");
  return value;
}

}  // namespace corvex::exporting::json_reading
