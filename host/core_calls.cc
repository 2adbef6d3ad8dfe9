/*
 * Forwards each core operation to the service and moves its reply onto the main thread. It tracks
 * the job ids still unanswered so cancelAll can cancel them, and the set is changed only from the
 * main thread.
 */
#include "host/core_calls.h"

#include <memory>

#include "host/platform/background.h"

namespace corvex::host {

void CoreCalls::call(const std::string& op, std::vector<uint8_t> body, std::function<void(service::Reply)> done) {
  auto call = std::make_shared<Call>();
  const service::JobId id = service_.handleRequest(op, std::move(body), [this, call, done = std::move(done)](service::Reply reply) {
    runOnMainThread([this, call, done, reply = std::move(reply)]() mutable {
      call->answered = true;
      unanswered_.erase(call->id);
      done(std::move(reply));
    });
  });
  // A reply that needed no work has already been delivered by now.
  if (!call->answered) {
    call->id = id;
    unanswered_.insert(id);
  }
}

void CoreCalls::cancelAll() {
  // Cancels from a copy, so changes to the set cannot disturb the loop.
  const auto ids = unanswered_;
  for (const auto& id : ids) service_.cancel(id);
}

}  // namespace corvex::host
