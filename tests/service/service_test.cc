/*
 * Exercises a Service built over the core operation table plus test operations that hold, fail,
 * spin or meet inside a job. Requests are encoded envelopes made by request(). Replies come back
 * through call futures or handleRequest callbacks, and answerOf decodes them into a status, a
 * header and blobs. A shared Probe lets the test thread and worker threads coordinate: Gate
 * releases held jobs, arrivals and threads record the rendezvous, and spinRuns shows that a spin
 * job has started. Every wait is bounded by PATIENCE, so a hung service fails a test instead of
 * blocking it, and service_.reset() exercises shutdown.
 */
#include "service/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/util/build_config.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;
// Bounds every wait in this file, both in the test thread and inside the test operations.
constexpr auto PATIENCE = 10s;

// One-shot latch: once opened it stays open, so waiters that arrive before or after open() all
// proceed.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    // notify_all wakes every job parked in waitOpen, so one open() frees both a steps job and a
    // block job.
    changed_.notify_all();
  }
  bool waitOpen() {
    std::unique_lock lock(mutex_);
    // The predicate covers an open() that happened before the wait and any spurious wakeup; the
    // result is false only if PATIENCE runs out while the gate is still closed.
    return changed_.wait_for(lock, PATIENCE, [this] { return opened_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
};

// What the test operations share with the test that drives them.
struct Probe {
  // Shared by steps and block, so one open() releases every job held on it.
  Gate release;
  std::mutex mutex;
  std::condition_variable arrived;
  // Counts rendezvous calls; it and threads are guarded by mutex.
  int arrivals = 0;
  std::vector<std::thread::id> threads;
  // Atomic because the test thread polls it without a lock while a worker increments it.
  std::atomic<int> spinRuns = 0;
};

struct NoArgs {};
// Ignores the header, so any arguments parse for the operations that take none.
void from_json(const nlohmann::json&, NoArgs&) {}

struct ReverseArgs {
  std::string label;
  nlohmann::json data;
};
// at() throws on a missing key and get_to throws a type_error on a non-string label; the failure
// test expects that exception's text after "Invalid arguments for reverse: ".
void from_json(const nlohmann::json& json, ReverseArgs& args) {
  json.at("label").get_to(args.label);
  // Kept as raw JSON, a blob reference such as {"$blob": 0}, and resolved only when the operation
  // runs.
  args.data = json.at("data");
}

// The real table plus operations that let a test hold, fail, spin or meet inside a job.
std::vector<Operation> testOperations(const std::shared_ptr<Probe>& probe) {
  // Starts from the core table so version and the job-control operations stay callable.
  auto table = coreOperations();
  table.push_back(bindOperation<ReverseArgs>("reverse", [](const ReverseArgs& args, const EnvelopeView& request, JobControl&) {
    // A reference that names no blob makes this call fail; the failure test expects that as an
    // envelope refusal.
    const auto data = request.blob(args.data);
    Envelope reply;
    reply.header["label"] = args.label;
    // addBlob returns the reference that the header stores, which is why the reply header reads
    // {"$blob": 0}.
    reply.header["data"] = reply.addBlob(std::vector<uint8_t>(data.rbegin(), data.rend()));
    return reply;
  }));
  table.push_back(bindOperation<NoArgs>("refuse", [](const NoArgs&, const EnvelopeView&, JobControl&) -> Envelope {
    // An Error is expected to reach the caller as status 200 with ok false and this exact
    // sentence.
    throw Error("This document is protected and cannot be changed.");
  }));
  table.push_back(bindOperation<NoArgs>(
      "crash", [](const NoArgs&, const EnvelopeView&, JobControl&) -> Envelope { throw std::out_of_range("vector index out of range"); }));
  table.push_back(bindOperation<NoArgs>("steps", [probe](const NoArgs&, const EnvelopeView&, JobControl& job) {
    job.report(0.25, "Reading");
    job.report(0.5, "Halfway");
    if (!probe->release.waitOpen()) throw Error("The test never released the job.");
    // Reports a fraction above 1; the tests expect to read it back as 1.0.
    job.report(1.5, "Done");
    return Envelope{};
  }));
  table.push_back(bindOperation<NoArgs>("rendezvous", [probe](const NoArgs&, const EnvelopeView&, JobControl&) {
    std::unique_lock lock(probe->mutex);
    probe->threads.push_back(std::this_thread::get_id());
    ++probe->arrivals;
    probe->arrived.notify_all();
    // wait_for releases the lock while it waits, so the second call can record its arrival; with
    // only one worker the second call never starts and this times out.
    if (!probe->arrived.wait_for(lock, PATIENCE, [&] { return probe->arrivals >= 2; }))
      throw Error("The other call never ran at the same time.");
    return Envelope{};
  }));
  table.push_back(bindOperation<NoArgs>("spin", [probe](const NoArgs&, const EnvelopeView&, JobControl& job) -> Envelope {
    ++probe->spinRuns;
    // The cancel tests expect a report made after cancellation to end the job, so reaching the
    // throw below means cancel had no effect within PATIENCE.
    for (const auto end = std::chrono::steady_clock::now() + PATIENCE; std::chrono::steady_clock::now() < end;) {
      job.report(0.1, "Spinning");
      // Reports about once a millisecond, so cancellation is noticed quickly without a busy loop.
      std::this_thread::sleep_for(1ms);
    }
    throw Error("The job was never cancelled.");
  }));
  table.push_back(bindOperation<NoArgs>("block", [probe](const NoArgs&, const EnvelopeView&, JobControl&) {
    if (!probe->release.waitOpen()) throw Error("The test never released the job.");
    return Envelope{};
  }));
  return table;
}

// The defaults give an empty header object and no blobs.
std::vector<uint8_t> request(nlohmann::json header = nlohmann::json::object(), std::vector<std::vector<uint8_t>> blobs = {}) {
  return encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)});
}

struct Answer {
  int status = 0;
  nlohmann::json header;
  std::vector<std::vector<uint8_t>> blobs;
};

Answer answerOf(const Reply& reply) {
  // The decode limit is raised to 1 << 30 bytes so that large replies, such as the 1 MiB reversed
  // blob, decode.
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{.maxTotalBytes = std::size_t{1} << 30});
  Answer answer{.status = reply.status, .header = view.header, .blobs = {}};
  // Each blob is copied into its own vector so the Answer owns its bytes.
  for (const auto blob : view.blobs) answer.blobs.emplace_back(blob.begin(), blob.end());
  return answer;
}

Answer callAndWait(Service& service, std::string_view op, std::vector<uint8_t> body) {
  auto future = service.call(op, std::move(body));
  // Throws rather than blocking when the service never replies.
  if (future.wait_for(PATIENCE) != std::future_status::ready) throw std::runtime_error("no reply");
  return answerOf(future.get());
}

Answer control(Service& service, std::string_view op, const std::string& jobId) {
  // Job-control operations take only a jobId in the header.
  return callAndWait(service, op, request({{"jobId", jobId}}));
}

// Polls job-status until `done` holds for the status header.
nlohmann::json waitForStatus(Service& service, const std::string& jobId, const std::function<bool(const nlohmann::json&)>& done) {
  for (const auto end = std::chrono::steady_clock::now() + PATIENCE; std::chrono::steady_clock::now() < end;) {
    auto status = control(service, JOB_STATUS, jobId).header;
    if (done(status)) return status;
    // A short pause between polls keeps the status loop from hammering the service.
    std::this_thread::sleep_for(2ms);
  }
  throw std::runtime_error("job status never matched");
}

class ServiceTest : public ::testing::Test {
 protected:
  // emplace destroys any earlier service before building the new one, each time with a fresh
  // operation table over the same probe.
  Service& makeService(ServiceOptions options = {}) {
    service_.emplace(options, testOperations(probe_));
    return *service_;
  }
  // The operation lambdas capture this pointer by value, so the Probe stays alive while any of
  // them does.
  std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
  // Optional so each test picks its options and can destroy the service early with reset().
  std::optional<Service> service_;
};

TEST_F(ServiceTest, RunsOperationsWithTheirArgumentsAndBlobs) {
  Service& service = makeService();
  const auto version = callAndWait(service, "version", request());
  EXPECT_EQ(version.status, 200);
  // The expected header shows the service adding ok true to every successful reply.
  EXPECT_EQ(version.header, (nlohmann::json{{"ok", true}, {"product", "CorvexPDF"}, {"version", build::VERSION}}));

  std::vector<uint8_t> data(1 << 20);
  // i * 7 wraps modulo 256 (i = 37 gives 259, stored as 3), so the bytes vary and a wrong reversal
  // shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const auto reversed = callAndWait(service, "reverse", request({{"label", "pages"}, {"data", {{"$blob", 0}}}}, {data}));
  EXPECT_EQ(reversed.header, (nlohmann::json{{"ok", true}, {"label", "pages"}, {"data", {{"$blob", 0}}}}));
  ASSERT_EQ(reversed.blobs.size(), 1u);
  EXPECT_TRUE(std::equal(data.rbegin(), data.rend(), reversed.blobs[0].begin(), reversed.blobs[0].end()));
}

TEST_F(ServiceTest, FailuresBecomeOkFalseWithTheSentence) {
  Service& service = makeService();
  auto badMagic = request();
  // Overwrites one byte of the encoded envelope; the case below expects the magic-number refusal.
  badMagic[3] = '9';
  struct Case {
    std::string op;
    std::vector<uint8_t> body;
    int status;
    std::string error;
  };
  // Statuses: 404 for an unknown operation, 400 for a malformed envelope, 500 for a stray
  // exception, and 200 for Error, bad arguments, a bad blob reference and an unknown job.
  const std::vector<Case> cases{
      {"refuse", request(), 200, "This document is protected and cannot be changed."},
      {"crash", request(), 500, "vector index out of range"},
      {"nope", request(), 404, "Unknown operation: nope."},
      {"version", badMagic, 400, "The request is not a valid envelope: the magic number is wrong."},
      {"reverse", request({{"label", 5}, {"data", {{"$blob", 0}}}}, {{}}), 200,
       "Invalid arguments for reverse: [json.exception.type_error.302] type must be string, but is number"},
      {"reverse", request({{"label", "x"}, {"data", 0}}), 200, "The request is not a valid envelope: a blob reference names no blob."},
      {std::string(JOB_RESULT), request({{"jobId", "job-99"}}), 200, "Unknown job: job-99."},
  };
  for (const auto& c : cases) {
    int replies = 0;
    Reply reply;
    std::promise<void> answered;
    service.handleRequest(c.op, c.body, [&](Reply r) {
      reply = std::move(r);
      ++replies;
      // A second reply would make set_value throw, and replies counts them as well, so a double
      // answer cannot pass.
      answered.set_value();
    });
    ASSERT_EQ(answered.get_future().wait_for(PATIENCE), std::future_status::ready) << c.op;
    const auto answer = answerOf(reply);
    EXPECT_EQ(replies, 1) << c.op;
    EXPECT_EQ(answer.status, c.status) << c.op;
    EXPECT_EQ(answer.header, (nlohmann::json{{"ok", false}, {"error", c.error}})) << c.op;
  }
}

TEST_F(ServiceTest, RefusesOversizedRequestsWithoutQueueingThem) {
  // One worker and a 4096-byte total limit, so a single blob can cross it.
  Service& service = makeService({.workerCount = 1, .limits = {.maxTotalBytes = 4096}});
  const auto body = [](std::size_t blobSize) {
    return request({{"label", "x"}, {"data", {{"$blob", 0}}}}, {std::vector<uint8_t>(blobSize, 1)});
  };
  // The test treats body(n) as overhead plus n bytes, so body(4097 - overhead) is one byte over
  // the limit and body(4096 - overhead) is exactly at it.
  const std::size_t overhead = body(0).size();

  bool answeredAtOnce = false;
  Reply refused;
  service.handleRequest("reverse", body(4097 - overhead), [&](Reply reply) {
    refused = std::move(reply);
    answeredAtOnce = true;
  });
  // The callback has already run when handleRequest returns, so the oversized request was refused
  // before reaching a worker.
  EXPECT_TRUE(answeredAtOnce);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(answerOf(refused).header["error"], "The request is larger than the limit of 4096 bytes.");

  EXPECT_EQ(callAndWait(service, "reverse", body(4096 - overhead)).header["ok"], true);
  // A jobId of MAX_CONTROL_REQUEST_BYTES characters alone pushes the control request over that
  // cap, well below the 4096-byte limit.
  const auto control = callAndWait(service, JOB_STATUS, request({{"jobId", std::string(MAX_CONTROL_REQUEST_BYTES, 'j')}}));
  EXPECT_EQ(control.status, 413);
}

TEST_F(ServiceTest, ReportsProgressToPollersAndListeners) {
  Service& service = makeService();
  // A background job, polled while it waits halfway.
  const auto started = callAndWait(service, JOB_START, request({{"op", "steps"}, {"args", nlohmann::json::object()}}));
  ASSERT_EQ(started.header["ok"], true);
  const std::string jobId = started.header["jobId"];
  // Polls until the job has reported "Halfway" and is parked on the gate, so the snapshot below is
  // stable.
  const auto halfway = waitForStatus(service, jobId, [](const nlohmann::json& s) { return s["progress"]["text"] == "Halfway"; });
  EXPECT_EQ(
      halfway,
      (nlohmann::json{
          {"ok", true}, {"jobId", jobId}, {"op", "steps"}, {"state", "running"}, {"progress", {{"fraction", 0.5}, {"text", "Halfway"}}}}));
  // Asking for the result of a running job is refused.
  EXPECT_EQ(control(service, JOB_RESULT, jobId).header["error"], "The job has not finished.");

  // Lets steps make its last report and return.
  probe_->release.open();
  const auto done = waitForStatus(service, jobId, [](const nlohmann::json& s) { return s["state"] != "running"; });
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["progress"], (nlohmann::json{{"fraction", 1.0}, {"text", "Done"}}));
  EXPECT_EQ(control(service, JOB_RESULT, jobId).header, (nlohmann::json{{"ok", true}}));
  // A result can be fetched only once; afterwards the job id is unknown.
  EXPECT_EQ(control(service, JOB_RESULT, jobId).header["error"], "Unknown job: " + jobId + ".");

  // A direct call streams every report to its listener, in order.
  std::vector<std::pair<double, std::string>> streamed;
  std::promise<Reply> replied;
  // The fourth argument is a progress listener, called for each report the job makes.
  service.handleRequest(
      "steps", request(), [&](Reply reply) { replied.set_value(std::move(reply)); },
      [&](const Progress& progress) { streamed.emplace_back(progress.fraction, progress.text); });
  auto future = replied.get_future();
  ASSERT_EQ(future.wait_for(PATIENCE), std::future_status::ready);
  EXPECT_EQ(answerOf(future.get()).header["ok"], true);
  // The 1.5 report arrives as 1.0.
  EXPECT_EQ(streamed, (std::vector<std::pair<double, std::string>>{{0.25, "Reading"}, {0.5, "Halfway"}, {1.0, "Done"}}));

  // A started job whose request is bad fails as a job.
  const std::string badId = callAndWait(service, JOB_START, request({{"op", "nope"}})).header["jobId"];
  EXPECT_EQ(
      waitForStatus(service, badId, [](const nlohmann::json& s) { return s["state"] != "queued" && s["state"] != "running"; })["state"],
      "failed");
  const auto failed = control(service, JOB_RESULT, badId);
  // The job's result keeps the 404 that a direct call to the unknown operation would get.
  EXPECT_EQ(failed.status, 404);
  EXPECT_EQ(failed.header, (nlohmann::json{{"ok", false}, {"error", "Unknown operation: nope."}}));
}

TEST_F(ServiceTest, RunsTwoCallsAtOnceOffTheCallingThread) {
  // rendezvous needs both calls running at once, so two workers are required.
  Service& service = makeService({.workerCount = 2});
  auto first = service.call("rendezvous", request());
  auto second = service.call("rendezvous", request());
  ASSERT_EQ(first.wait_for(PATIENCE), std::future_status::ready);
  ASSERT_EQ(second.wait_for(PATIENCE), std::future_status::ready);
  EXPECT_EQ(answerOf(first.get()).header, (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(answerOf(second.get()).header, (nlohmann::json{{"ok", true}}));
  ASSERT_EQ(probe_->threads.size(), 2u);
  EXPECT_NE(probe_->threads[0], probe_->threads[1]);
  // Neither call ran on the test thread.
  EXPECT_EQ(std::count(probe_->threads.begin(), probe_->threads.end(), std::this_thread::get_id()), 0);
}

TEST_F(ServiceTest, CancelsRunningAndQueuedJobs) {
  Service& service = makeService({.workerCount = 1});
  const nlohmann::json cancelled{{"ok", false}, {"error", CANCELLED_MESSAGE}};

  // Running: stops at its next progress report.
  std::promise<Reply> spinReply;
  // handleRequest returns the id that cancel takes.
  const JobId spinning = service.handleRequest("spin", request(), [&](Reply reply) { spinReply.set_value(std::move(reply)); });
  while (probe_->spinRuns == 0) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(service.cancel(spinning));
  auto spinFuture = spinReply.get_future();
  ASSERT_EQ(spinFuture.wait_for(PATIENCE), std::future_status::ready);
  EXPECT_EQ(answerOf(spinFuture.get()).header, cancelled);
  // Cancelling a finished job reports false.
  EXPECT_FALSE(service.cancel(spinning));

  // Queued behind a blocked worker: answered at once and never run.
  auto blocked = service.call("block", request());
  std::optional<Reply> queuedReply;
  // block holds the only worker, so this spin can only wait in the queue.
  const JobId queued = service.handleRequest("spin", request(), [&](Reply reply) { queuedReply = std::move(reply); });
  EXPECT_TRUE(service.cancel(queued));
  // The queued job is answered before cancel returns, without a worker.
  ASSERT_TRUE(queuedReply.has_value());
  EXPECT_EQ(answerOf(*queuedReply).header, cancelled);
  probe_->release.open();
  ASSERT_EQ(blocked.wait_for(PATIENCE), std::future_status::ready);
  // Still 1: the cancelled queued spin never started.
  EXPECT_EQ(probe_->spinRuns, 1);

  // A background job, through the job-control operations.
  const std::string jobId = callAndWait(service, JOB_START, request({{"op", "spin"}})).header["jobId"];
  waitForStatus(service, jobId, [](const nlohmann::json& s) { return s["state"] == "running"; });
  EXPECT_EQ(control(service, JOB_CANCEL, jobId).header, (nlohmann::json{{"ok", true}, {"jobId", jobId}, {"cancelled", true}}));
  // Once stopped, the job's state reads "cancelled".
  EXPECT_EQ(waitForStatus(service, jobId, [](const nlohmann::json& s) { return s["state"] != "running"; })["state"], "cancelled");
  EXPECT_EQ(control(service, JOB_CANCEL, jobId).header["cancelled"], false);
  // The result of a cancelled job is the same cancellation error a direct call receives.
  EXPECT_EQ(control(service, JOB_RESULT, jobId).header, cancelled);
}

TEST_F(ServiceTest, ShuttingDownAnswersEveryOutstandingRequest) {
  Service& service = makeService({.workerCount = 1});
  std::vector<Answer> answers;
  std::mutex mutex;
  const auto collect = [&](Reply reply) {
    std::lock_guard lock(mutex);
    answers.push_back(answerOf(reply));
  };
  service.handleRequest("spin", request(), collect);
  // spin occupies the single worker, so block is still queued.
  service.handleRequest("block", request(), collect);
  while (probe_->spinRuns == 0) std::this_thread::sleep_for(1ms);
  // Destroying the service must answer the running spin and the queued block before the destructor
  // returns.
  service_.reset();
  // Reading without the lock is fine here because no reply can arrive after the service is gone.
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) EXPECT_EQ(answer.header["error"], CANCELLED_MESSAGE);
}

}  // namespace
}  // namespace corvex::service
