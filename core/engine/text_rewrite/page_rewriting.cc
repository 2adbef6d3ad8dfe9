// Planning and writing the pages. Each page is planned and rewritten on its own (its groups, its
// mutations, its stream plans), so pages are shared between this thread and one more, each
// measuring with its own context. Refusals and warnings are kept per page and added as one
// thread planning every page and then writing every page would add them.
//
// The codecs of simple fonts never change once built, so two threads may measure and encode with
// them. A composite font's codec may read its embedded program (a FreeType face, which serves one
// thread at a time) or extend the font (a qpdf object): a run in which a page that changes sets
// such a font plans and writes on this thread alone.

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {
namespace {

constexpr size_t REWRITING_THREADS = 2;

struct PageRewrite {
  std::vector<size_t> occurrences;  // into the run's occurrences, in order
  std::vector<std::string> planReasons, writeReasons, warnings;
  std::exception_ptr planFailure, writeFailure;
};

void rewritePage(const RewriteRun& run, PageRun& page, PageRewrite& work, MeasureContext& measure) {
  try {
    for (size_t k : work.occurrences) planOccurrence(run, run.occurrences[k], page, measure, work.planReasons);
  } catch (...) {
    work.planFailure = std::current_exception();
    return;
  }
  try {
    applyPage(page, work.writeReasons, work.warnings);
  } catch (...) {
    work.writeFailure = std::current_exception();
  }
}

}  // namespace

void planAndRewritePages(RewriteRun& run) {
  std::vector<PageRewrite> work(run.pages.size());
  for (size_t k = 0; k < run.occurrences.size(); ++k) work[run.occurrences[k].pageIndex].occurrences.push_back(k);
  std::vector<size_t> aligned;
  bool sharedSafely = true;
  for (size_t p = 0; p < run.pages.size(); ++p) {
    if (!run.pages[p].aligned) continue;
    aligned.push_back(p);
    sharedSafely = sharedSafely && !run.pages[p].collection.compositeFonts;
  }

  std::atomic<size_t> next{0};
  auto workThrough = [&](MeasureContext& measure) {
    for (size_t k = next++; k < aligned.size(); k = next++) rewritePage(run, run.pages[aligned[k]], work[aligned[k]], measure);
  };
  if (sharedSafely && aligned.size() > 1) {
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < REWRITING_THREADS; ++t)
      helpers.emplace_back([&] {
        MeasureContext measure(run.environment.fontFiles);
        workThrough(measure);
      });
    workThrough(run.measure);
  } else {
    workThrough(run.measure);
  }

  for (PageRewrite& page : work)
    if (page.planFailure) std::rethrow_exception(page.planFailure);
  for (PageRewrite& page : work) run.reasons.insert(run.reasons.end(), page.planReasons.begin(), page.planReasons.end());
  for (PageRewrite& page : work)
    if (page.writeFailure) std::rethrow_exception(page.writeFailure);
  for (PageRewrite& page : work) {
    run.reasons.insert(run.reasons.end(), page.writeReasons.begin(), page.writeReasons.end());
    run.warnings.insert(run.warnings.end(), page.warnings.begin(), page.warnings.end());
  }
}

}  // namespace corvex::engine::text_rewrite
