#pragma once

#include <functional>

namespace corvex::host {

// Runs `work` on GLib's worker threads, then `then` on the thread-default main context of the
// caller, so whole-file reads and writes never block the window.
void runInBackground(std::function<void()> work, std::function<void()> then);

}  // namespace corvex::host
