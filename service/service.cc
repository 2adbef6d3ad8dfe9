/*
 * Runs operation requests as jobs on a worker pool and answers the four job-control operations
 * directly. handleRequest answers control requests inline and refuses oversized or unknown ones.
 * Other requests go to enqueue, which registers a Job under mutex_ and posts runJob. runJob marks
 * the job running; execute decodes the envelope, calls the handler and turns exceptions into
 * failure replies; finish records the state and either delivers the reply or stores it. mutex_
 * guards jobs_, finishedBackgroundJobs_, the job counter and each Job's state, progress, op and
 * reply, and every callback runs outside it.
 */
#include "service/service.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "core/util/error.h"

namespace corvex::service {
namespace {

enum class JobState { queued, running, done, failed, cancelled };

std::string_view stateName(JobState state) {
  switch (state) {
    case JobState::queued:
      return "queued";
    case JobState::running:
      return "running";
    case JobState::done:
      return "done";
    case JobState::failed:
      return "failed";
    case JobState::cancelled:
      return "cancelled";
  }
  // Reached only for a value outside the enumerators.
  return "failed";
}

bool isFinished(JobState state) { return state == JobState::done || state == JobState::failed || state == JobState::cancelled; }

// ok is written last, so it overrides any ok the handler put in its header.
Reply success(Envelope envelope) {
  envelope.header["ok"] = true;
  return Reply{.status = 200, .body = encodeEnvelope(envelope)};
}

std::string unknownOperationMessage(std::string_view op) { return "Unknown operation: " + std::string(op) + "."; }

// The argument records of the job-control operations.
struct JobStartArgs {
  std::string op;
  nlohmann::json args = nlohmann::json::object();
};

// A missing op makes at() throw a JSON exception, which parseArguments rewraps. A missing args
// defaults to {}, while e.g. "args": [1] is refused.
void from_json(const nlohmann::json& json, JobStartArgs& start) {
  json.at("op").get_to(start.op);
  if (json.contains("args")) start.args = json.at("args");
  if (!start.args.is_object()) throw Error("Invalid arguments for job-start: \"args\" is not an object");
}

struct JobArgs {
  std::string jobId;
};

void from_json(const nlohmann::json& json, JobArgs& args) { json.at("jobId").get_to(args.jobId); }

}  // namespace

// fields is copied first and ok and error are written after, so a field named ok or error cannot
// override them.
Reply failureReply(int status, std::string_view message, const nlohmann::json& fields) {
  Envelope envelope;
  if (fields.is_object()) envelope.header = fields;
  envelope.header["ok"] = false;
  envelope.header["error"] = message;
  return Reply{.status = status, .body = encodeEnvelope(envelope)};
}

struct Service::Job {
  JobId id;
  std::string op;  // empty for a started job until its envelope is read on the pool
  bool background = false;
  // The encoded request; finish frees it once the job ends.
  std::vector<uint8_t> body;
  // Set by cancel; read without the lock by execute and by JobControl.
  std::atomic<bool> cancelRequested{false};
  // finish moves this callback out, so it runs at most once. It is empty for job-start jobs.
  ReplyCallback onReply;
  ProgressCallback onProgress;
  // Guarded by Service::mutex_.
  JobState state = JobState::queued;
  Progress progress;
  std::optional<Reply> reply;  // a background job's reply, until job-result fetches it
};

// What execute produced, applied by finish: the reply and the terminal state.
struct Service::Outcome {
  Reply reply;
  JobState state;
};

// A workerCount of 0 uses max(2, hardware_concurrency). A one-core machine, or a
// hardware_concurrency of 0, gets 2 workers.
Service::Service(ServiceOptions options, std::vector<Operation> operations)
    : options_(options),
      operations_(std::move(operations)),
      pool_(options.workerCount != 0 ? options.workerCount : std::max<std::size_t>(2, std::thread::hardware_concurrency())) {}

Service::~Service() {
  std::vector<JobId> unfinished;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, job] : jobs_) {
      if (!isFinished(job->state)) unfinished.push_back(id);
    }
  }
  for (const auto& id : unfinished) cancel(id);
  // pool_ goes next: it lets running jobs reach their next progress report and joins.
}

const Operation* Service::findOperation(std::string_view name) const {
  const auto found = std::find_if(operations_.begin(), operations_.end(), [&](const Operation& op) { return op.name == name; });
  return found == operations_.end() ? nullptr : &*found;
}

JobId Service::handleRequest(std::string_view op, std::vector<uint8_t> body, ReplyCallback onReply, ProgressCallback onProgress) {
  // Control requests skip the maxTotalBytes check; control() applies its own 64 KiB limit.
  if (op == JOB_STATUS || op == JOB_CANCEL || op == JOB_RESULT) {
    onReply(control(op, body));
    return {};
  }
  // Checked before job-start, so an oversized job-start is refused with 413 and no job is created.
  if (body.size() > options_.limits.maxTotalBytes) {
    onReply(failureReply(413, requestTooLargeMessage(options_.limits.maxTotalBytes)));
    return {};
  }
  if (op == JOB_START) {
    // The envelope names the operation; it is read on the pool like any request, so the caller
    // gets the job id at once and a bad request shows as a failed job.
    const auto job = enqueue({}, std::move(body), {}, std::move(onProgress));
    Envelope started;
    started.header["jobId"] = job->id;
    onReply(success(std::move(started)));
    return job->id;
  }
  // Only direct requests are checked here; a job-start's op is checked later, in execute.
  if (findOperation(op) == nullptr) {
    onReply(failureReply(404, unknownOperationMessage(op)));
    return {};
  }
  return enqueue(std::string(op), std::move(body), std::move(onReply), std::move(onProgress))->id;
}

std::future<Reply> Service::call(std::string_view op, std::vector<uint8_t> body) {
  // The promise is held by shared_ptr because std::function needs a copyable callable and
  // std::promise can only be moved.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  handleRequest(op, std::move(body), [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return future;
}

std::shared_ptr<Service::Job> Service::enqueue(std::string op, std::vector<uint8_t> body, ReplyCallback onReply,
                                               ProgressCallback onProgress) {
  auto job = std::make_shared<Job>();
  job->op = std::move(op);
  job->background = job->op.empty();  // job-start: the op is read from the envelope
  job->body = std::move(body);
  job->onReply = std::move(onReply);
  job->onProgress = std::move(onProgress);
  {
    std::lock_guard lock(mutex_);
    // Ids are sequential ("job-1", "job-2", ...) because the counter is only bumped under the
    // lock.
    job->id = "job-" + std::to_string(++nextJobNumber_);
    jobs_.emplace(job->id, job);
  }
  // The task holds a shared_ptr, so the Job outlives its removal from jobs_ in finish.
  pool_.post([this, job] { runJob(job); });
  return job;
}

void Service::runJob(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mutex_);
    if (job->state != JobState::queued) return;  // cancelled while queued, already answered
    job->state = JobState::running;
  }
  // execute runs without the lock; only state changes take it.
  finish(job, execute(*job));
}

Service::Outcome Service::execute(Job& job) {
  try {
    // Catches a cancel that arrived after runJob set running. The Error lands in the Error catch
    // below and ends as cancelled.
    if (job.cancelRequested.load()) throw Error(std::string(CANCELLED_MESSAGE));
    EnvelopeView request;
    try {
      request = decodeEnvelope(job.body, options_.limits);
    } catch (const Error& e) {
      // A broken envelope ends as failed with status 400. For a job-start job, this reply is
      // stored for job-result.
      return {failureReply(400, e.what()), JobState::failed};
    }
    std::string op = job.op;
    if (job.background) {
      // The header's args replace the header and the request's blobs stay. A bad job-start header
      // throws Error and fails with status 200.
      auto start = parseArguments<JobStartArgs>(JOB_START, request.header);
      op = std::move(start.op);
      request.header = std::move(start.args);
      // op is written under the lock because job-status reads it under the lock.
      std::lock_guard lock(mutex_);
      job.op = op;
    }
    const Operation* operation = findOperation(op);
    if (operation == nullptr) return {failureReply(404, unknownOperationMessage(op)), JobState::failed};

    // The listener captures job by reference; this is valid because runJob's shared_ptr keeps the
    // Job alive through execute.
    JobControl control(job.cancelRequested, [this, &job](const Progress& progress) {
      {
        std::lock_guard lock(mutex_);
        job.progress = progress;
      }
      if (job.onProgress) job.onProgress(progress);
    });
    return {success(operation->run(request, control)), JobState::done};
  } catch (const FailureWithFields& e) {
    return {failureReply(200, e.what(), e.fields()), JobState::failed};
  } catch (const Error& e) {
    // The same Error ends as cancelled if a cancel was requested and as failed otherwise; both use
    // status 200.
    return {failureReply(200, e.what()), job.cancelRequested.load() ? JobState::cancelled : JobState::failed};
  } catch (const std::exception& e) {
    return {failureReply(500, e.what()), JobState::failed};
  } catch (...) {
    return {failureReply(500, "An unexpected error occurred."), JobState::failed};
  }
}

void Service::finish(const std::shared_ptr<Job>& job, Outcome outcome) {
  ReplyCallback callback;
  {
    std::lock_guard lock(mutex_);
    job->state = outcome.state;
    if (outcome.state == JobState::done) job->progress.fraction = 1;
    job->body = {};
    if (job->background) {
      job->reply = std::move(outcome.reply);
      finishedBackgroundJobs_.push_back(job->id);
      // Oldest unfetched results are dropped first. With finishedJobsKept 64, the 65th finished
      // background job evicts the oldest one. With 0, the job just finished is erased at once.
      while (finishedBackgroundJobs_.size() > options_.finishedJobsKept) {
        jobs_.erase(finishedBackgroundJobs_.front());
        finishedBackgroundJobs_.pop_front();
      }
    } else {
      // A direct job's reply goes through its callback, so it is removed now; status and cancel
      // then report it as unknown.
      jobs_.erase(job->id);
    }
    // Moved out under the lock and invoked after it, so a callback may call back into the service
    // without deadlocking.
    callback = std::move(job->onReply);
  }
  if (callback) callback(std::move(outcome.reply));
}

bool Service::cancel(const JobId& id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || isFinished(found->second->state)) return false;
    job = found->second;
    job->cancelRequested = true;
    if (job->state != JobState::queued) return true;  // stops at its next progress report
    job->state = JobState::cancelled;                 // the worker that picks it up skips it
  }
  // A queued job is finished here, on the caller's thread. The worker that later picks it up sees
  // cancelled in runJob and returns.
  finish(job, {failureReply(200, CANCELLED_MESSAGE), JobState::cancelled});
  return true;
}

Reply Service::control(std::string_view op, std::span<const uint8_t> body) {
  // Oversized control bodies are refused before decoding.
  if (body.size() > MAX_CONTROL_REQUEST_BYTES) return failureReply(413, requestTooLargeMessage(MAX_CONTROL_REQUEST_BYTES));
  EnvelopeView request;
  try {
    request = decodeEnvelope(body, options_.limits);
  } catch (const Error& e) {
    return failureReply(400, e.what());
  }
  try {
    const auto args = parseArguments<JobArgs>(op, request.header);
    Envelope reply;
    reply.header["jobId"] = args.jobId;
    if (op == JOB_CANCEL) {
      // Looked up under its own lock because cancel() takes mutex_ itself. An unknown id is an
      // error, so cancelled: false means the job had already finished.
      const bool known = [&] {
        std::lock_guard lock(mutex_);
        return jobs_.contains(args.jobId);
      }();
      if (!known) throw Error("Unknown job: " + args.jobId + ".");
      reply.header["cancelled"] = cancel(args.jobId);
      return success(std::move(reply));
    }
    // The lock is held through the rest of the function, so the job cannot change while it is read
    // or removed.
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(args.jobId);
    if (found == jobs_.end()) throw Error("Unknown job: " + args.jobId + ".");
    Job& job = *found->second;
    if (op == JOB_STATUS) {
      reply.header["state"] = stateName(job.state);
      reply.header["op"] = job.op;
      reply.header["progress"] = {{"fraction", job.progress.fraction}, {"text", job.progress.text}};
      return success(std::move(reply));
    }
    // Only job-start jobs ever store a reply, so this also refuses job-result for a direct job
    // that is still running.
    if (!job.reply) throw Error("The job has not finished.");
    // Fetching removes the job, so a second job-result for the same id fails with Unknown job.
    Reply result = std::move(*job.reply);
    std::erase(finishedBackgroundJobs_, job.id);
    jobs_.erase(found);
    return result;
  } catch (const Error& e) {
    // Control errors, argument parse errors included, use status 200 with ok: false.
    return failureReply(200, e.what());
  }
}

}  // namespace corvex::service
