#pragma once

// The compression levels: what each engine level does, the JPEG profile of image recompression,
// and the names the download menu and the service use for them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::engine::optimize {

enum class OptimizationLevel { None, Low, Medium, High, Max };

// "none", "low", "medium", "high", "max".
std::string_view levelName(OptimizationLevel level);
// The engine level of that name; nothing for any other text.
std::optional<OptimizationLevel> levelNamed(std::string_view name);

// The service's level names: prepress → low, printer → medium, ebook → high, screen → max; any
// other name is treated as "ebook".
OptimizationLevel levelForWorkerName(std::string_view workerName);
// The download menu's values: "none" → nothing (compression is not run); low → prepress,
// medium → printer, high → ebook, max → screen; any other value → screen.
std::optional<std::string> workerNameForMenuValue(std::string_view menuValue);

// zlib level of content and form recompression: low 4, medium 6, high and max 9; none for None.
std::optional<int> flateLevel(OptimizationLevel level);
bool stripsMetadata(OptimizationLevel level);       // high, max
bool reducesPrecision(OptimizationLevel level);     // high, max
bool worksOnVectors(OptimizationLevel level);       // motif promotion and rasterization: high, max
bool writesObjectStreams(OptimizationLevel level);  // medium, high, max

// How images are recompressed at a level (nothing for None). Offsets are added to `quality`.
struct JpegProfile {
  int quality = 0;
  std::optional<int> maxDimension;
  long long minArea = 16384;
  bool allowOpaqueDctDownsample = false;
  std::vector<int> dctQualityOffsets;
  std::vector<double> dctMaxDimensionScales;
  std::optional<long long> largeAreaThreshold;
  std::vector<int> largeAreaQualityOffsets;
  std::vector<double> largeAreaMaxDimensionScales;
  std::optional<long long> veryLargeAreaThreshold;
  std::vector<int> veryLargeAreaQualityOffsets;
  std::vector<double> veryLargeAreaMaxDimensionScales;
};

std::optional<JpegProfile> jpegProfileFor(OptimizationLevel level);

}  // namespace corvex::engine::optimize
