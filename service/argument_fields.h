#pragma once

// Reading the fields of an operation's argument record, with failures that name the operation
// and the field: "Invalid arguments for <op>: <field> must be text.".

#include <nlohmann/json.hpp>

#include <string>

namespace corvex::service {

[[noreturn]] void refuseArguments(const std::string& op, const std::string& reason);

void requireObject(const nlohmann::json& json, const std::string& op);

// The text of `key`; absent or null gives "" unless `required`.
std::string textField(const nlohmann::json& json, const std::string& op, const char* key, bool required);

// A whole number 0..INT_MAX.
int wholeNumberField(const nlohmann::json& json, const std::string& op, const char* key);

// The blob reference of a required bytes field such as "pdf" (the envelope checks the reference
// itself when the handler reads the blob): absent or null is refused as "<key> is missing".
nlohmann::json blobField(const nlohmann::json& json, const std::string& op, const char* key);

// true/false; absent or null gives `fallback`.
bool flagField(const nlohmann::json& json, const std::string& op, const char* key, bool fallback);

}  // namespace corvex::service
