/*
 * Checks single fields of an operation's JSON arguments. Every failure goes through
 * refuseArguments, which throws an Error naming the operation, so callers get either a usable
 * value or an exception.
 */
#include "service/argument_fields.h"

#include <limits>

#include "core/util/error.h"

namespace corvex::service {

void refuseArguments(const std::string& op, const std::string& reason) { throw Error("Invalid arguments for " + op + ": " + reason + "."); }

void requireObject(const nlohmann::json& json, const std::string& op) {
  if (!json.is_object()) refuseArguments(op, "not an object");
}

// The reference is returned unchecked; only absence or null is refused here.
nlohmann::json blobField(const nlohmann::json& json, const std::string& op, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) refuseArguments(op, std::string(key) + " is missing");
  return *it;
}

std::string textField(const nlohmann::json& json, const std::string& op, const char* key, bool required) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    if (required) refuseArguments(op, std::string(key) + " is missing");
    return {};
  }
  if (!it->is_string()) refuseArguments(op, std::string(key) + " must be text");
  return it->get<std::string>();
}

int wholeNumberField(const nlohmann::json& json, const std::string& op, const char* key) {
  const auto it = json.find(key);
  // Unlike text and flag fields, null is not treated as absent here; it fails the integer check
  // below.
  if (it == json.end()) refuseArguments(op, std::string(key) + " is missing");
  // The range is checked as long long before narrowing to int; for example, 3000000000 or -1 is
  // refused.
  if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > std::numeric_limits<int>::max())
    refuseArguments(op, std::string(key) + " must be a whole number, 0 or more");
  return it->get<int>();
}

bool flagField(const nlohmann::json& json, const std::string& op, const char* key, bool fallback) {
  const auto it = json.find(key);
  // Absent and null both give the fallback; any value that is not a boolean is refused.
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) refuseArguments(op, std::string(key) + " must be true or false");
  return it->get<bool>();
}

}  // namespace corvex::service
