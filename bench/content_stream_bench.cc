// Throughput of the content-stream passes on large decoded streams:
//   build/bench/corvex_content_stream_bench --benchmark_counters_tabular=true
// bytes_per_second is the decoded source size over the time of one pass, after a warm-up: the
// first pass over a fresh 50 MB buffer also pays for faulting its memory in.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/engine/content_stream/canonical_numbers.h"
#include "core/engine/content_stream/content_stream.h"
#include "core/engine/content_stream/operation_splice.h"

namespace corvex::engine {
namespace {

// A page-like mix: text objects with kerned arrays, paths with fractional coordinates, colour and
// state operators, now and then a small inline image.
std::string makeContentStream(size_t targetBytes) {
  // The fixed seed gives every run the same stream, so timings from different runs measure the
  // same input.
  std::mt19937 random(42);
  std::uniform_real_distribution<double> coordinate(0, 800);
  std::string out;
  // The loop checks the size only before each block, so the last block can run past targetBytes;
  // the extra 4096 bytes of reserve keep that tail from forcing a reallocation.
  out.reserve(targetBytes + 4096);
  char line[256];
  size_t block = 0;
  while (out.size() < targetBytes) {
    ++block;
    // Each block saves the graphics state and opens with a cm and an rg. Its path line closes the
    // block with Q, so q and Q stay balanced across the whole stream.
    std::snprintf(line, sizeof line, "q 1 0 0 1 %.2f %.2f cm 0.25 0.5 0.75 rg\n", coordinate(random), coordinate(random));
    out += line;
    // The doubled backslashes reach the stream as escaped parentheses inside a string, so the
    // tokenizer also meets string escapes and not only plain literals.
    std::snprintf(line, sizeof line, "BT /F1 11.5 Tf 14.2 TL %.3f %.3f Td [(Hello) -120 (World) 33.5 (\\(x\\))] TJ (line) Tj T* ET\n",
                  coordinate(random), coordinate(random));
    out += line;
    std::snprintf(line, sizeof line, "%.4f %.4f m %.4f %.4f l %.4f %.4f %.4f %.4f %.4f %.4f c h S Q\n", coordinate(random),
                  coordinate(random), coordinate(random), coordinate(random), coordinate(random), coordinate(random), coordinate(random),
                  coordinate(random), coordinate(random), coordinate(random));
    out += line;
    // Every 64th block adds an inline image with four raw data bytes between ID and EI. The passes
    // have to get through binary data that is not made of tokens.
    if (block % 64 == 0) out += "BI /W 4 /H 1 /BPC 8 /CS /G ID \x01\x80\x9f\xff EI\n";
  }
  return out;
}

// Both statics are built on the first call, whatever its argument, so that call pays for
// generating 60 MB. Any argument other than 10 returns the 50 MB stream.
const std::string& streamOf(size_t megabytes) {
  static std::string ten = makeContentStream(10u << 20);
  static std::string fifty = makeContentStream(50u << 20);
  return megabytes == 10 ? ten : fifty;
}

void BM_TokenizeAndParse(benchmark::State& state) {
  const std::string& source = streamOf(static_cast<size_t>(state.range(0)));
  size_t operations = 0;
  for (auto _ : state) {
    ParsedContentStream parsed = parseContentStreamOperations(source);
    // Only the count from the last iteration is kept; every pass parses the same source, so it is
    // the same each time.
    operations = parsed.operations.size();
    benchmark::DoNotOptimize(parsed.operations.data());
  }
  // The rate counts the source size once for each timed pass, so the reported rate is decoded
  // megabytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["operations"] = static_cast<double>(operations);
}

void BM_Canonicalize(benchmark::State& state) {
  const std::string& source = streamOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto canonical = canonicalizePdfContentStream(source);
    benchmark::DoNotOptimize(canonical->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_Splice10000Edits(benchmark::State& state) {
  const std::string& source = streamOf(static_cast<size_t>(state.range(0)));
  // Parsing happens once, outside the timed loop, so only rewriteContentStream is measured.
  ParsedContentStream parsed = parseContentStreamOperations(source);
  OperationEdits edits;
  // The 10000 edits are spread evenly. With 250000 operations, for example, step is 25 and the
  // edits fall on indexes 0, 25, …, 249975. Odd i removes the operation and even i replaces it,
  // which gives 5000 of each.
  const size_t step = parsed.operations.size() / 10000;
  for (size_t i = 0; i < 10000; ++i) {
    if (i % 2) {
      edits.operationIndexesToRemove.insert(i * step);
    } else {
      edits.operationReplacements[i * step] = "(replacement) Tj";
    }
  }
  for (auto _ : state) {
    std::string spliced = rewriteContentStream(source, parsed.operations, edits);
    benchmark::DoNotOptimize(spliced.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The argument is the stream size in megabytes that streamOf takes.
BENCHMARK(BM_TokenizeAndParse)->Arg(10)->Arg(50)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Canonicalize)->Arg(10)->Arg(50)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Splice10000Edits)->Arg(10)->Arg(50)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvex::engine
