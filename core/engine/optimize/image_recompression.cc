#include "core/engine/optimize/image_recompression.h"

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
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
  size_t raster = 0;  // index into the distinct sizes
  int quality = 0;
};

// An encoded candidate and the raster it was encoded from (for measuring it later).
struct Encoded {
  JpegCandidate candidate;
  size_t raster = 0;
  bool measured = false;
};

bool needsCarefulSelection(const ImageTraits& image) {
  if (image.softMasked || image.fourChannels) return true;
  return image.jpegSource && image.storedSize >= 150'000;
}

bool better(const JpegCandidate& a, const JpegCandidate& b) {
  const long long areaA = static_cast<long long>(a.width) * a.height, areaB = static_cast<long long>(b.width) * b.height;
  return std::make_tuple(a.jpeg.size(), a.difference, -areaA, -a.quality) <
         std::make_tuple(b.jpeg.size(), b.difference, -areaB, -b.quality);
}

// Careful selection: the candidates that save enough and stay faithful enough, else those that
// save enough, else all; the smallest of them, ties to the more faithful, larger, better one.
// Only candidates that can still win are measured (decoded and compared), smallest first.
const JpegCandidate* chooseCarefully(std::vector<Encoded>& encoded, const ImageTraits& image,
                                     const std::function<void(Encoded&)>& measure) {
  if (encoded.empty()) return nullptr;
  const double ratio = image.softMasked || image.fourChannels ? 0.08 : 0.12;
  const long long required = std::max(4096LL, std::llround(static_cast<double>(image.storedSize) * ratio));
  const double limit = image.softMasked || image.fourChannels ? 5 : 4;
  const auto savesEnough = [&](const Encoded& e) {
    return static_cast<long long>(image.storedSize) - static_cast<long long>(e.candidate.jpeg.size()) >= required;
  };
  std::vector<Encoded*> order;
  for (Encoded& e : encoded) order.push_back(&e);
  std::ranges::stable_sort(order, [](const Encoded* a, const Encoded* b) { return a->candidate.jpeg.size() < b->candidate.jpeg.size(); });
  const size_t batch = std::max(1u, std::thread::hardware_concurrency());
  // Measures order[first, last) (and, to keep every core busy, a few more that save enough).
  const auto measureFrom = [&](size_t first, size_t last) {
    while (last < order.size() && last - first < batch && savesEnough(*order[last])) ++last;
    std::vector<Encoded*> pending;
    for (size_t i = first; i < last; ++i)
      if (!order[i]->measured) pending.push_back(order[i]);
    parallelFor(pending.size(), [&](size_t i) { measure(*pending[i]); });
  };
  const auto sameSizeEnd = [&](size_t first) {
    size_t last = first;
    while (last < order.size() && order[last]->candidate.jpeg.size() == order[first]->candidate.jpeg.size()) ++last;
    return last;
  };
  const auto bestOf = [&](size_t first, size_t last, bool faithfulOnly) {
    const JpegCandidate* winner = nullptr;
    for (size_t i = first; i < last; ++i) {
      const JpegCandidate& c = order[i]->candidate;
      if (faithfulOnly && c.difference > limit) continue;
      if (!winner || better(c, *winner)) winner = &c;
    }
    return winner;
  };
  for (size_t first = 0; first < order.size() && savesEnough(*order[first]);) {
    const size_t last = sameSizeEnd(first);
    measureFrom(first, last);
    if (const JpegCandidate* winner = bestOf(first, last, true)) return winner;
    first = last;
  }
  // No faithful candidate saves enough: the smallest that saves enough, else the smallest of all.
  const size_t last = sameSizeEnd(0);
  measureFrom(0, last);
  return bestOf(0, last, false);
}

const JpegCandidate* chooseSmallest(const std::vector<Encoded>& encoded) {
  const JpegCandidate* winner = nullptr;
  for (const Encoded& e : encoded)
    if (!winner || e.candidate.jpeg.size() < winner->jpeg.size()) winner = &e.candidate;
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

// One image on its way through recompression. The main thread reads it (and its soft mask) from
// the document; the candidates are made and chosen on a worker from these samples alone; the main
// thread writes the winner back. No qpdf object is used off the main thread.
struct PendingImage {
  OptimizableImage image;
  ImageTraits traits;
  std::vector<TargetSize> sizes;
  std::vector<EncodeJob> jobs;
  std::optional<std::vector<uint8_t>> softMaskSamples;  // decoded when a smaller size needs them
  std::optional<JpegCandidate> winner;
  bool decoded = false;      // the samples were decoded before the plan was made
  bool undecodable = false;  // the stored bytes did not give the image's samples
};

// Plans the candidates of an image of at least the profile's area; nothing when no size can be made.
std::unique_ptr<PendingImage> planImage(OptimizableImage&& image, const JpegProfile& profile) {
  const long long area = static_cast<long long>(image.width) * image.height;
  auto pending = std::make_unique<PendingImage>();
  ImageTraits& traits = pending->traits;
  traits = {.jpegSource = image.jpegSource,
            .softMasked = !image.softMask.isNull(),
            .fourChannels = image.channels == 4,
            .area = area,
            .storedSize = image.encodedSize};
  traits.mayDownsample = traits.jpegSource && (traits.softMasked || profile.allowOpaqueDctDownsample);
  const CandidatePlan plan = planCandidates(profile, traits);
  bool maskTried = false;
  for (double scale : plan.scales) {
    const TargetSize size = targetSizeFor(image.width, image.height, profile.maxDimension, scale);
    if (size.downsampled && traits.softMasked) {
      if (!maskTried) pending->softMaskSamples = decodeSoftMaskSamples(image.softMask, image.width, image.height);
      maskTried = true;
      if (!pending->softMaskSamples) continue;
    }
    auto& sizes = pending->sizes;
    if (std::none_of(sizes.begin(), sizes.end(), [&](const TargetSize& s) { return s.width == size.width && s.height == size.height; }))
      sizes.push_back(size);
  }
  if (pending->sizes.empty()) return nullptr;
  for (size_t s = 0; s < pending->sizes.size(); ++s)
    for (int offset : plan.qualityOffsets) {
      const int quality = std::clamp(profile.quality + offset, 35, 95);
      auto& jobs = pending->jobs;
      if (std::none_of(jobs.begin(), jobs.end(), [&](const EncodeJob& job) { return job.raster == s && job.quality == quality; }))
        jobs.push_back({s, quality});
    }
  pending->image = std::move(image);
  return pending;
}

// Encodes the candidates and keeps the chosen one when it is smaller than the stored image.
void chooseReplacement(PendingImage& pending) {
  if (!pending.decoded && !decodeImageSamples(pending.image)) {
    pending.undecodable = true;
    return;
  }
  const std::vector<TargetSize>& sizes = pending.sizes;
  // One raster a size: the full one holds the RGB samples themselves, each smaller one is
  // averaged from it once.
  std::vector<image::Raster> rasters(sizes.size());
  const image::Raster full{pending.image.width, pending.image.height, 3, toRgbBytes(pending.image)};
  std::vector<size_t> smaller;
  for (size_t s = 0; s < sizes.size(); ++s)
    if (sizes[s].downsampled) smaller.push_back(s);
  parallelFor(smaller.size(),
              [&](size_t i) { rasters[smaller[i]] = downsampleRaster(full, sizes[smaller[i]].width, sizes[smaller[i]].height); });
  const auto rasterOf = [&](size_t s) -> const image::Raster& { return sizes[s].downsampled ? rasters[s] : full; };

  const std::vector<EncodeJob>& jobs = pending.jobs;
  std::vector<std::optional<JpegCandidate>> made(jobs.size());
  parallelFor(jobs.size(), [&](size_t j) { made[j] = encodeJpegCandidate(rasterOf(jobs[j].raster), jobs[j].quality, false); });
  std::vector<Encoded> encoded;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!made[j]) continue;
    made[j]->downsampled = sizes[jobs[j].raster].downsampled;
    encoded.push_back({std::move(*made[j]), jobs[j].raster, false});
  }
  const auto measure = [&](Encoded& e) {
    const auto decoded = image::decodeJpegRaster(e.candidate.jpeg);
    const image::Raster& source = rasterOf(e.raster);
    // A candidate that does not decode to its own size can never be faithful.
    e.candidate.difference = decoded && decoded->width == source.width && decoded->height == source.height && decoded->components == 3
                                 ? meanAbsoluteChannelDifference(source, *decoded)
                                 : 255;
    e.measured = true;
  };
  const JpegCandidate* winner =
      needsCarefulSelection(pending.traits) ? chooseCarefully(encoded, pending.traits, measure) : chooseSmallest(encoded);
  if (winner && winner->jpeg.size() < pending.image.encodedSize) pending.winner = *winner;
}

void applyReplacement(PendingImage& pending, int flate, ImageRecompressionCounts& counts) {
  if (pending.undecodable && pending.traits.softMasked) ++counts.skippedMasked;
  if (!pending.winner) return;
  const JpegCandidate& winner = *pending.winner;
  if (winner.downsampled && pending.traits.softMasked)
    writeDownsampledSoftMask(pending.image, std::move(*pending.softMaskSamples), winner, flate);
  writeReplacementImage(pending.image, winner);
  ++counts.recompressed;
  if (winner.downsampled) ++counts.downsampled;
  if (pending.traits.softMasked) ++counts.preservedSoftMasks;
}

}  // namespace

ImageRecompressionCounts recompressImageStreams(QPDF& qpdf, OptimizationLevel level, const StepCallback& step) {
  ImageRecompressionCounts counts;
  const std::optional<JpegProfile> profile = jpegProfileFor(level);
  if (!profile) return counts;
  const int flate = flateLevel(level).value_or(-1);
  // While a worker makes one image's candidates, the main thread reads and decodes the next.
  std::unique_ptr<PendingImage> inFlight;
  std::future<void> working;
  const auto finishInFlight = [&] {
    if (!inFlight) return;
    working.get();
    applyReplacement(*inFlight, flate, counts);
    inFlight.reset();
  };
  try {
    collectOptimizableImageStreams(qpdf, [&](ImageEligibility& eligibility, size_t done, size_t total) {
      if (eligibility.verdict == ImageVerdict::SkippedMasked) ++counts.skippedMasked;
      if (eligibility.image) {
        OptimizableImage& image = *eligibility.image;
        // An image too small to recompress is still decoded (damaged data ends the run either
        // way). JPEG sources are decoded here, beside the worker's encoding; Flate data on the worker.
        const bool tooSmall = static_cast<long long>(image.width) * image.height < profile->minArea;
        const bool decodeHere = tooSmall || image.jpegSource;
        const bool decoded = decodeHere && decodeImageSamples(image);
        if (decodeHere && !decoded && !image.softMask.isNull()) ++counts.skippedMasked;
        if (auto pending = tooSmall || (decodeHere && !decoded) ? nullptr : planImage(std::move(image), *profile)) {
          pending->decoded = decoded;
          finishInFlight();
          inFlight = std::move(pending);
          working = std::async(std::launch::async, [image = inFlight.get()] { chooseReplacement(*image); });
        }
      }
      if (step) step(done, total);
    });
    finishInFlight();
  } catch (...) {
    // The worker must stop using the samples before they go.
    if (working.valid()) working.wait();
    throw;
  }
  return counts;
}

}  // namespace corvex::engine::optimize
