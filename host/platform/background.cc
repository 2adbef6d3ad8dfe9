/*
 * Bridges std::function callbacks to GLib. Background work goes through a GTask whose task data, a
 * heap Job, is freed by the task's destroy notify. Main-thread work goes through
 * g_main_context_invoke_full, which owns the callable until it has run or been dropped.
 */
#include "host/platform/background.h"

#include <gio/gio.h>

#include <memory>

namespace corvex::host {
namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> then;
};

void runJob(GTask* task, gpointer, gpointer data, GCancellable*) {
  static_cast<Job*>(data)->work();
  // The boolean carries no meaning; returning it completes the task so finishJob runs.
  g_task_return_boolean(task, TRUE);
}

void finishJob(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  job->then();
}

}  // namespace

void runInBackground(std::function<void()> work, std::function<void()> then) {
  GTask* task = g_task_new(nullptr, nullptr, finishJob, nullptr);
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(then)});
  // The destroy notify deletes the Job once the task's last reference goes, after `then` has run.
  g_task_set_task_data(task, job.release(), [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
  g_task_run_in_thread(task, runJob);
  // Drops the creator's reference; the running task keeps itself alive until it finishes.
  g_object_unref(task);
}

void runOnMainThread(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  // A null context means the default main context.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

}  // namespace corvex::host
