#pragma once

#include <functional>

namespace corvex::host {

// Runs `work` on GLib's worker threads, then `then` on the thread-default main context of the
// caller, so whole-file reads and writes never block the window.
void runInBackground(std::function<void()> work, std::function<void()> then);

// Runs `task` on the main thread: at once when called there, otherwise from the main loop. A task
// the main loop never reaches is released without running.
void runOnMainThread(std::function<void()> task);

}  // namespace corvex::host
