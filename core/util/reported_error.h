#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/util/error.h"

namespace corvex {

// A failure of an engine run that keeps the run's engine report (status "error"), so that a front
// can show the sentence and still store the report.
class ReportedError : public Error {
 public:
  ReportedError(const std::string& message, nlohmann::json report) : Error(message), report_(std::move(report)) {}
  const nlohmann::json& report() const { return report_; }

 private:
  nlohmann::json report_;
};

}  // namespace corvex
