#pragma once

#include <cstdint>

namespace corvex::cli {

struct ServeOptions {
  uint16_t port = 0;  // 0: a free port chosen by the system
  bool openBrowser = false;
  bool quiet = false;
  bool json = false;
};

// Serves the editor from the content store and the core service under POST /api/core/<op> on
// 127.0.0.1 until SIGINT or SIGTERM. Returns the exit code: 0, 2 (error) or 3 (warnings).
int runServe(const ServeOptions& options);

}  // namespace corvex::cli
