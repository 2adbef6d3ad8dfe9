#include "core/engine/optimize/image_recompression.h"

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/optimize/image_eligibility.h"
#include "core/engine/optimize/image_fidelity.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine::optimize {

namespace {

// What the candidate lists depend on.
struct ImageTraits {
  bool jpegSource = false;
  bool softMasked = false;
  bool fourChannels = false;
  long long area = 0;
  size_t storedSize = 0;
  bool mayDownsample = false;  // a JPEG source that may be made smaller in pixels
};

struct CandidatePlan {
  std::vector<int> qualityOffsets;
  std::vector<double> scales;
};

template <typename T>
void appendNew(std::vector<T>& list, const std::vector<T>& values) {
  for (const T& value : values)
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void appendSteps(CandidatePlan& plan, bool when, const std::vector<int>& offsets, const std::vector<double>& scales) {
  if (!when) return;
  appendNew(plan.qualityOffsets, offsets);
  appendNew(plan.scales, scales);
}

bool atLeast(long long value, const std::optional<long long>& threshold) { return threshold && value >= *threshold; }

// A JPEG source is recompressed harder the larger it is stored; soft-masked and CMYK sources get
// smaller sizes too, since their careful selection still guards their fidelity.
void appendJpegSourceCandidates(const JpegProfile& profile, const ImageTraits& image, CandidatePlan& plan) {
  auto& offsets = plan.qualityOffsets;
  auto& scales = plan.scales;
  const bool mayDownsample = image.mayDownsample;
  if (atLeast(image.area, profile.largeAreaThreshold)) {
    appendNew(offsets, profile.largeAreaQualityOffsets);
    if (mayDownsample) appendNew(scales, profile.largeAreaMaxDimensionScales);
  }
  if (atLeast(image.area, profile.veryLargeAreaThreshold)) {
    appendNew(offsets, profile.veryLargeAreaQualityOffsets);
    if (mayDownsample) appendNew(scales, profile.veryLargeAreaMaxDimensionScales);
  }
  if (image.storedSize >= 100'000) appendNew(offsets, {-24});
  if (image.storedSize >= 200'000) {
    appendNew(offsets, {-30, -36});
    if (mayDownsample && profile.largeAreaThreshold && image.area < *profile.largeAreaThreshold) appendNew(scales, {0.3});
  }
  if (mayDownsample && image.storedSize >= 500'000) {
    appendNew(offsets, {-40});
    if (!image.softMasked) appendNew(scales, {0.38});
  }
  if (mayDownsample && !image.softMasked && image.storedSize >= 200'000) {
    appendNew(offsets, {-42});
    appendNew(scales, {0.25});
  }
  if (image.fourChannels) {
    appendNew(offsets, {-20});
    if (mayDownsample) appendNew(scales, {0.82});
    if (image.area >= 1'000'000) {
      appendNew(offsets, {-26, -32});
      if (mayDownsample) appendNew(scales, {0.68, 0.58});
    }
    if (mayDownsample && image.storedSize >= 300'000) {
      appendNew(offsets, {-38, -44});
      appendNew(scales, {0.22});
    }
  }
  if (image.softMasked) {
    appendSteps(plan, image.area >= 500'000, {-30}, {0.4});
    appendSteps(plan, image.area >= 1'000'000, {-36}, {0.3});
    appendSteps(plan, image.storedSize >= 150'000, {-40}, {0.25});
    appendSteps(plan, image.fourChannels && image.storedSize >= 250'000, {-44}, {0.2});
  }
}

void appendDecodedSourceCandidates(const JpegProfile& profile, const ImageTraits& image, CandidatePlan& plan) {
  if (!profile.maxDimension || !(image.softMasked || image.fourChannels)) return;
  appendSteps(plan, atLeast(image.area, profile.largeAreaThreshold), {-8, -14}, {0.82, 0.5});
  appendSteps(plan, atLeast(image.area, profile.veryLargeAreaThreshold), {-20, -26, -32}, {0.42, 0.32});
  appendSteps(plan, image.storedSize >= 150'000, {-18, -24, -30}, {0.4});
}

CandidatePlan planCandidates(const JpegProfile& profile, const ImageTraits& image) {
  CandidatePlan plan;
  plan.qualityOffsets = image.jpegSource ? profile.dctQualityOffsets : std::vector<int>{0};
  plan.scales = image.jpegSource && image.mayDownsample && profile.maxDimension ? profile.dctMaxDimensionScales : std::vector<double>{1};
  if (image.jpegSource)
    appendJpegSourceCandidates(profile, image, plan);
  else
    appendDecodedSourceCandidates(profile, image, plan);
  return plan;
}

struct TargetSize {
  int width = 0;
  int height = 0;
  bool downsampled = false;
};

TargetSize targetSizeFor(int width, int height, const std::optional<int>& maxDimension, double scale) {
  if (!maxDimension) return {width, height, false};
  const long long limit = std::max(64LL, std::llround(*maxDimension * scale));
  const int larger = std::max(width, height);
  if (larger <= limit) return {width, height, false};
  const double factor = static_cast<double>(limit) / larger;
  const auto side = [&](int length) { return std::max(1, static_cast<int>(std::lround(length * factor))); };
  return {side(width), side(height), true};
}

// Runs work(i) for every i below `count` on up to the machine's hardware threads; the first
// exception any of them threw is thrown again once all have stopped.
void parallelFor(size_t count, const std::function<void(size_t)>& work) {
  const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  {
    std::vector<std::jthread> workers;
    for (size_t t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (size_t i = next++; i < count; i = next++) {
          try {
            work(i);
          } catch (...) {
            const std::scoped_lock lock(failureLock);
            if (!failure) failure = std::current_exception();
          }
        }
      });
  }
  if (failure) std::rethrow_exception(failure);
}

struct EncodeJob {
  size_t raster = 0;  // index into the rasters of the distinct sizes
  int quality = 0;
};

// The soft mask's samples, decoded the first time a downsampled size needs them.
struct SoftMaskSamples {
  bool tried = false;
  std::optional<std::vector<uint8_t>> samples;
};

bool softMaskDecodes(const OptimizableImage& image, SoftMaskSamples& softMask) {
  if (!softMask.tried) {
    softMask.samples = decodeSoftMaskSamples(image.softMask, image.width, image.height);
    softMask.tried = true;
  }
  return softMask.samples.has_value();
}

bool needsCarefulSelection(const ImageTraits& image) {
  if (image.softMasked || image.fourChannels) return true;
  return image.jpegSource && image.storedSize >= 150'000;
}

// Careful selection: the candidates that save enough and stay faithful enough, else those that
// save enough, else all; the smallest of them, ties to the more faithful, larger, better one.
const JpegCandidate* chooseCarefully(const std::vector<JpegCandidate>& candidates, const ImageTraits& image) {
  const double ratio = image.softMasked || image.fourChannels ? 0.08 : 0.12;
  const long long required = std::max(4096LL, std::llround(static_cast<double>(image.storedSize) * ratio));
  const double limit = image.softMasked || image.fourChannels ? 5 : 4;
  const auto savesEnough = [&](const JpegCandidate& c) {
    return static_cast<long long>(image.storedSize) - static_cast<long long>(c.jpeg.size()) >= required;
  };
  const auto faithful = [&](const JpegCandidate& c) { return c.difference <= limit; };
  const std::array<std::function<bool(const JpegCandidate&)>, 3> pools{
      [&](const JpegCandidate& c) { return savesEnough(c) && faithful(c); }, savesEnough, [](const JpegCandidate&) { return true; }};
  const auto better = [](const JpegCandidate& a, const JpegCandidate& b) {
    const long long areaA = static_cast<long long>(a.width) * a.height, areaB = static_cast<long long>(b.width) * b.height;
    return std::make_tuple(a.jpeg.size(), a.difference, -areaA, -a.quality) <
           std::make_tuple(b.jpeg.size(), b.difference, -areaB, -b.quality);
  };
  for (const auto& inPool : pools) {
    const JpegCandidate* winner = nullptr;
    for (const JpegCandidate& candidate : candidates)
      if (inPool(candidate) && (!winner || better(candidate, *winner))) winner = &candidate;
    if (winner) return winner;
  }
  return nullptr;
}

const JpegCandidate* chooseSmallest(const std::vector<JpegCandidate>& candidates) {
  const JpegCandidate* winner = nullptr;
  for (const JpegCandidate& candidate : candidates)
    if (!winner || candidate.jpeg.size() < winner->jpeg.size()) winner = &candidate;
  return winner;
}

constexpr std::array<std::string_view, 7> REENCODED_KEYS{"/Length", "/Filter",           "/DecodeParms", "/Width",
                                                         "/Height", "/BitsPerComponent", "/ColorSpace"};

void replaceImageDictionaryBasics(QPDFObjectHandle dictionary, int width, int height, QPDFObjectHandle colorSpace) {
  for (std::string_view key : REENCODED_KEYS) dictionary.removeKey(std::string(key));
  dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dictionary.replaceKey("/ColorSpace", colorSpace);
  dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
}

void replaceStream(QPDFObjectHandle stream, std::span<const uint8_t> data, const std::string& filter) {
  auto buffer = std::make_shared<Buffer>(data.size());
  std::copy(data.begin(), data.end(), buffer->getBuffer());
  stream.replaceStreamData(buffer, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
}

void writeDownsampledSoftMask(const OptimizableImage& image, std::vector<uint8_t> samples, const JpegCandidate& winner, int flate) {
  const image::Raster mask = downsampleRaster(image::Raster{image.width, image.height, 1, std::move(samples)}, winner.width, winner.height);
  QPDFObjectHandle stream = image.softMask;
  replaceStream(stream, pdf::deflateBytes(mask.samples, flate), "/FlateDecode");
  replaceImageDictionaryBasics(stream.getDict(), winner.width, winner.height, QPDFObjectHandle::newName("/DeviceGray"));
  stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
}

void writeReplacementImage(const OptimizableImage& image, const JpegCandidate& winner) {
  QPDFObjectHandle stream = image.stream;
  replaceStream(stream, winner.jpeg, "/DCTDecode");
  QPDFObjectHandle dictionary = stream.getDict();
  // The samples show the image as it appears: an inversion or a per-channel mapping of the old
  // samples has nothing left to apply to.
  if (!image.keepsDecode) dictionary.removeKey("/Decode");
  QPDFObjectHandle colorSpace = image.replacementColorSpace;
  if (colorSpace.isNull()) colorSpace = QPDFObjectHandle::newName("/DeviceRGB");
  replaceImageDictionaryBasics(dictionary, winner.width, winner.height, colorSpace);
  dictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
}

// Encodes the candidates of one image and replaces it by the chosen one when that is smaller than
// what it is stored in now. True when the image was replaced.
bool recompressImageStream(OptimizableImage& image, const JpegProfile& profile, int flate, ImageRecompressionCounts& counts) {
  const long long area = static_cast<long long>(image.width) * image.height;
  if (area < profile.minArea) return false;
  ImageTraits traits{.jpegSource = image.jpegSource,
                     .softMasked = !image.softMask.isNull(),
                     .fourChannels = image.channels == 4,
                     .area = area,
                     .storedSize = image.encodedSize};
  traits.mayDownsample = traits.jpegSource && (traits.softMasked || profile.allowOpaqueDctDownsample);
  const CandidatePlan plan = planCandidates(profile, traits);

  SoftMaskSamples softMask;
  std::vector<TargetSize> sizes;
  for (double scale : plan.scales) {
    const TargetSize size = targetSizeFor(image.width, image.height, profile.maxDimension, scale);
    if (size.downsampled && traits.softMasked && !softMaskDecodes(image, softMask)) continue;
    if (std::none_of(sizes.begin(), sizes.end(), [&](const TargetSize& s) { return s.width == size.width && s.height == size.height; }))
      sizes.push_back(size);
  }
  if (sizes.empty()) return false;

  std::vector<EncodeJob> jobs;
  for (size_t s = 0; s < sizes.size(); ++s)
    for (int offset : plan.qualityOffsets) {
      const int quality = std::clamp(profile.quality + offset, 35, 95);
      if (std::none_of(jobs.begin(), jobs.end(), [&](const EncodeJob& job) { return job.raster == s && job.quality == quality; }))
        jobs.push_back({s, quality});
    }

  // One raster a size: the full one holds the RGB samples themselves, each smaller one is
  // averaged from it once.
  std::vector<image::Raster> rasters(sizes.size());
  image::Raster full{image.width, image.height, 3, toRgbBytes(image)};
  std::vector<size_t> smaller;
  for (size_t s = 0; s < sizes.size(); ++s)
    if (sizes[s].downsampled) smaller.push_back(s);
  parallelFor(smaller.size(),
              [&](size_t i) { rasters[smaller[i]] = downsampleRaster(full, sizes[smaller[i]].width, sizes[smaller[i]].height); });
  const auto rasterOf = [&](size_t s) -> const image::Raster& { return sizes[s].downsampled ? rasters[s] : full; };

  const bool careful = needsCarefulSelection(traits);
  std::vector<std::optional<JpegCandidate>> encoded(jobs.size());
  parallelFor(jobs.size(), [&](size_t j) { encoded[j] = encodeJpegCandidate(rasterOf(jobs[j].raster), jobs[j].quality, careful); });
  std::vector<JpegCandidate> candidates;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!encoded[j]) continue;
    encoded[j]->downsampled = sizes[jobs[j].raster].downsampled;
    candidates.push_back(std::move(*encoded[j]));
  }

  const JpegCandidate* winner = careful ? chooseCarefully(candidates, traits) : chooseSmallest(candidates);
  if (!winner || winner->jpeg.size() >= image.encodedSize) return false;
  if (winner->downsampled && traits.softMasked) writeDownsampledSoftMask(image, std::move(*softMask.samples), *winner, flate);
  writeReplacementImage(image, *winner);
  ++counts.recompressed;
  if (winner->downsampled) ++counts.downsampled;
  if (traits.softMasked) ++counts.preservedSoftMasks;
  return true;
}

}  // namespace

ImageRecompressionCounts recompressImageStreams(QPDF& qpdf, OptimizationLevel level, const StepCallback& step) {
  ImageRecompressionCounts counts;
  const std::optional<JpegProfile> profile = jpegProfileFor(level);
  if (!profile) return counts;
  const int flate = flateLevel(level).value_or(-1);
  collectOptimizableImageStreams(qpdf, [&](ImageEligibility& eligibility, size_t done, size_t total) {
    if (eligibility.verdict == ImageVerdict::SkippedMasked) ++counts.skippedMasked;
    if (eligibility.image) recompressImageStream(*eligibility.image, *profile, flate, counts);
    if (step) step(done, total);
  });
  return counts;
}

}  // namespace corvex::engine::optimize
