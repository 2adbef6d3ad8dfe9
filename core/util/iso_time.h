#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace corvex::util {

// The current time as ISO 8601 in UTC with milliseconds ("2026-10-16T09:30:00.123Z"), the form
// JavaScript's Date.toISOString writes.
inline std::string isoTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(millis));
  return text;
}

}  // namespace corvex::util
