#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "service/service.h"

namespace corvex::host {

// The core service as the editor page reaches it: every call's reply comes back on the main
// thread, and the calls a page has not had answered yet are cancelled when that page goes away.
class CoreCalls {
 public:
  CoreCalls() = default;
  CoreCalls(const CoreCalls&) = delete;
  CoreCalls& operator=(const CoreCalls&) = delete;

  const service::EnvelopeLimits& limits() const { return service_.limits(); }

  // Runs operation `op` on the service's pool; `done` runs on the main thread with the reply.
  // Call from the main thread.
  void call(const std::string& op, std::vector<uint8_t> body, std::function<void(service::Reply)> done);

  // Cancels every call not answered yet; their replies still arrive, saying they were cancelled.
  void cancelAll();

 private:
  struct Call {
    service::JobId id;
    bool answered = false;
  };

  std::set<service::JobId> unanswered_;
  service::Service service_;  // last: it ends first, delivering the replies it still owes
};

}  // namespace corvex::host
