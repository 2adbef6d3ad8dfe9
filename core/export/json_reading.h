#pragma once

// Reading helpers shared by the export request's JSON readers. Every refusal throws corvex::Error
// "Invalid export request: <reason>." naming the path of the offending value.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvex::exporting::json_reading {

[[noreturn]] void refuse(const std::string& reason);

// An original page number from an object key ("3"); refuses anything else, naming `field`.
int pageNumberOf(std::string_view key, std::string_view field);

// The member `field` of `json` as an object keyed by page number; null or absent reads as nullptr.
const nlohmann::json* pageMap(const nlohmann::json& json, std::string_view field);

// The fields of one JSON object. A null member reads as absent (the editor's NaN becomes null in
// JSON, and an absent field is how older records leave it out); a member of the wrong kind is
// refused with its path.
class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& object, std::string path);

  const nlohmann::json* find(std::string_view key) const;
  std::string fieldPath(std::string_view key) const { return path_ + "." + std::string(key); }
  const std::string& path() const { return path_; }

  std::optional<double> optionalNumber(std::string_view key) const;
  double number(std::string_view key, double fallback) const { return optionalNumber(key).value_or(fallback); }
  std::optional<std::string> optionalText(std::string_view key) const;
  std::string text(std::string_view key, std::string fallback = {}) const { return optionalText(key).value_or(std::move(fallback)); }
  bool flag(std::string_view key, bool fallback) const;
  // A list member (absent or null reads as nullptr).
  const nlohmann::json* list(std::string_view key) const;

 private:
  const nlohmann::json& object_;
  std::string path_;
};

}  // namespace corvex::exporting::json_reading
