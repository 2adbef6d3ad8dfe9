/*
 * Maps between the five engine levels, their text names and the service's worker names. It also
 * fixes, per level, the zlib level, the feature switches and the JPEG recompression profile.
 * Lookups are linear scans over small constant tables, and unknown input falls back to a fixed
 * default instead of failing.
 */
#include "core/engine/optimize/optimize_levels.h"

#include <array>
#include <utility>

namespace corvex::engine::optimize {
namespace {

// Each level appears exactly once, so levelName's reverse scan has a single match.
constexpr std::array<std::pair<std::string_view, OptimizationLevel>, 5> LEVEL_NAMES = {{
    {"none", OptimizationLevel::None},
    {"low", OptimizationLevel::Low},
    {"medium", OptimizationLevel::Medium},
    {"high", OptimizationLevel::High},
    {"max", OptimizationLevel::Max},
}};

// Worker name → engine level, in the download menu's order.
constexpr std::array<std::pair<std::string_view, OptimizationLevel>, 4> WORKER_NAMES = {{
    {"prepress", OptimizationLevel::Low},
    {"printer", OptimizationLevel::Medium},
    {"ebook", OptimizationLevel::High},
    {"screen", OptimizationLevel::Max},
}};

}  // namespace

// The final "none" is reached only for a value outside the enumerators.
std::string_view levelName(OptimizationLevel level) {
  for (const auto& [name, value] : LEVEL_NAMES)
    if (value == level) return name;
  return "none";
}

std::optional<OptimizationLevel> levelNamed(std::string_view name) {
  for (const auto& [candidate, value] : LEVEL_NAMES)
    if (candidate == name) return value;
  return std::nullopt;
}

// Any name missing from WORKER_NAMES, the empty string included, gives High.
OptimizationLevel levelForWorkerName(std::string_view workerName) {
  for (const auto& [name, value] : WORKER_NAMES)
    if (name == workerName) return value;
  return OptimizationLevel::High;
}

// "none" is handled before the lookup because None has no worker name. An unknown value becomes
// Max through value_or, so "extreme" maps to Max and then to "screen".
std::optional<std::string> workerNameForMenuValue(std::string_view menuValue) {
  if (menuValue == "none") return std::nullopt;
  const auto level = levelNamed(menuValue).value_or(OptimizationLevel::Max);
  for (const auto& [name, value] : WORKER_NAMES)
    if (value == level) return std::string(name);
  return std::string("screen");
}

// The return after the switch covers values outside the enumerators.
std::optional<int> flateLevel(OptimizationLevel level) {
  switch (level) {
    case OptimizationLevel::None:
      return std::nullopt;
    case OptimizationLevel::Low:
      return 4;
    case OptimizationLevel::Medium:
      return 6;
    case OptimizationLevel::High:
    case OptimizationLevel::Max:
      return 9;
  }
  return std::nullopt;
}

// reducesPrecision and worksOnVectors are defined through stripsMetadata, so changing its levels
// changes all three.
bool stripsMetadata(OptimizationLevel level) { return level == OptimizationLevel::High || level == OptimizationLevel::Max; }
bool reducesPrecision(OptimizationLevel level) { return stripsMetadata(level); }
bool worksOnVectors(OptimizationLevel level) { return stripsMetadata(level); }
// None and Low write no object streams.
bool writesObjectStreams(OptimizationLevel level) { return level != OptimizationLevel::None && level != OptimizationLevel::Low; }

// Each case starts from the JpegProfile defaults (minArea 16384, no maxDimension, no area tiers)
// and sets only what differs. Offsets are added to quality: High's large-area offsets give
// 78−18=60 and 78−24=54 for areas above 500000. Low sets neither a maxDimension nor any area tier.
std::optional<JpegProfile> jpegProfileFor(OptimizationLevel level) {
  JpegProfile profile;
  switch (level) {
    case OptimizationLevel::None:
      return std::nullopt;
    case OptimizationLevel::Low:
      profile.quality = 92;
      profile.dctQualityOffsets = {0, -4};
      profile.dctMaxDimensionScales = {1};
      return profile;
    case OptimizationLevel::Medium:
      profile.quality = 86;
      profile.maxDimension = 2200;
      profile.dctQualityOffsets = {0, -6, -10};
      profile.dctMaxDimensionScales = {1};
      profile.largeAreaThreshold = 900000;
      profile.largeAreaQualityOffsets = {-14};
      profile.largeAreaMaxDimensionScales = {0.88};
      return profile;
    case OptimizationLevel::High:
      profile.quality = 78;
      profile.maxDimension = 1800;
      profile.dctQualityOffsets = {0, -8, -14};
      profile.dctMaxDimensionScales = {1, 0.9};
      profile.largeAreaThreshold = 500000;
      profile.largeAreaQualityOffsets = {-18, -24};
      profile.largeAreaMaxDimensionScales = {0.82, 0.5};
      profile.veryLargeAreaThreshold = 1500000;
      profile.veryLargeAreaQualityOffsets = {-28, -34};
      profile.veryLargeAreaMaxDimensionScales = {0.72, 0.42};
      return profile;
    case OptimizationLevel::Max:
      profile.quality = 68;
      profile.maxDimension = 1400;
      // Max is the only level that allows opaque DCT downsampling.
      profile.allowOpaqueDctDownsample = true;
      profile.dctQualityOffsets = {0, -10, -16, -22};
      profile.dctMaxDimensionScales = {1, 0.85};
      profile.largeAreaThreshold = 500000;
      profile.largeAreaQualityOffsets = {-20, -26};
      profile.largeAreaMaxDimensionScales = {0.78, 0.7};
      profile.veryLargeAreaThreshold = 1500000;
      profile.veryLargeAreaQualityOffsets = {-30};
      profile.veryLargeAreaMaxDimensionScales = {0.62};
      return profile;
  }
  return std::nullopt;
}

}  // namespace corvex::engine::optimize
