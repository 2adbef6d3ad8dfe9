#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/envelope.h"
#include "service/operations.h"
#include "service/worker_pool.h"

namespace corvex::service {

struct ServiceOptions {
  std::size_t workerCount = 0;  // 0: one per hardware thread, at least 2
  EnvelopeLimits limits{};
  std::size_t finishedJobsKept = 64;  // finished background jobs whose result was not fetched yet
};

// What a front end sends back for one POST /api/core/<op>.
struct Reply {
  int status = 200;           // HTTP status: 200 (also for {ok:false} failures of the operation),
                              // 400 broken envelope, 404 unknown operation, 413 too large,
                              // 500 unexpected exception
  std::vector<uint8_t> body;  // always an encoded envelope
};

// A reply carrying {ok:false, error: message} and the members of `fields` (an object), if any.
Reply failureReply(int status, std::string_view message, const nlohmann::json& fields = nlohmann::json::object());

using JobId = std::string;
using ReplyCallback = std::function<void(Reply)>;
using ProgressCallback = std::function<void(const Progress&)>;

// The job-control operations, answered by the service itself (see service/README.md).
inline constexpr std::string_view JOB_START = "job-start";
inline constexpr std::string_view JOB_STATUS = "job-status";
inline constexpr std::string_view JOB_CANCEL = "job-cancel";
inline constexpr std::string_view JOB_RESULT = "job-result";
// A job-control request is small; a larger one is refused without being parsed.
inline constexpr std::size_t MAX_CONTROL_REQUEST_BYTES = 64 * 1024;

// Turns requests into core calls on a worker pool. Thread-safe; one per program.
class Service {
 public:
  explicit Service(ServiceOptions options = {}, std::vector<Operation> operations = coreOperations());
  // Cancels every unfinished job and delivers every outstanding reply before returning.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The entry point of the front ends: `op` is the text after /api/core/, `body` the request
  // envelope. Returns at once, with the id that cancel() takes. `onReply` is called exactly once:
  // on a worker thread when the operation ran, or before handleRequest returns when the reply
  // needs no work (job control, unknown operation, oversized request). `onProgress` is called on
  // the worker thread for each progress report. A GUI host marshals both to its main thread.
  JobId handleRequest(std::string_view op, std::vector<uint8_t> body, ReplyCallback onReply, ProgressCallback onProgress = {});

  // handleRequest with the reply delivered through a future.
  std::future<Reply> call(std::string_view op, std::vector<uint8_t> body);

  // Asks a job to stop: a queued job is answered at once with CANCELLED_MESSAGE, a running one at
  // its next progress report. Returns false when the job is unknown or already finished.
  bool cancel(const JobId& id);

  const EnvelopeLimits& limits() const { return options_.limits; }

 private:
  struct Job;

  struct Outcome;

  std::shared_ptr<Job> enqueue(std::string op, std::vector<uint8_t> body, ReplyCallback onReply, ProgressCallback onProgress);
  void runJob(const std::shared_ptr<Job>& job);
  Outcome execute(Job& job);
  void finish(const std::shared_ptr<Job>& job, Outcome outcome);
  Reply control(std::string_view op, std::span<const uint8_t> body);
  const Operation* findOperation(std::string_view name) const;

  ServiceOptions options_;
  std::vector<Operation> operations_;
  std::mutex mutex_;
  std::map<JobId, std::shared_ptr<Job>> jobs_;
  std::deque<JobId> finishedBackgroundJobs_;  // oldest first
  uint64_t nextJobNumber_ = 0;
  WorkerPool pool_;  // last: destroyed first, so every task ends before the state above goes
};

}  // namespace corvex::service
