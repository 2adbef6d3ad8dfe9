#pragma once

#include <stdexcept>
#include <string>

namespace corvex {

// A refusal or failure meant for the user: what() is the exact sentence shown or returned.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace corvex
