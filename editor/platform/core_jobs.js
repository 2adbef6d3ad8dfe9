/**
 * Long core operations as background jobs: `job-start` answers at once with a job id, `job-status`
 * is polled for the progress, `job-result` gives the reply a direct call would have given, and
 * `job-cancel` stops the job. The page stays responsive and can offer a Cancel button meanwhile.
 */
import { callCore as defaultCallCore } from "./core_client.js";

export const JOB_POLL_MS = 150;
export const JOB_CANCELLED_MESSAGE = "The operation was cancelled.";
const FINISHED_STATES = new Set(["done", "failed", "cancelled"]);

/** @returns {Error} the error a cancelled job ends with (name "AbortError") */
export function jobCancelledError() {
  return Object.assign(new Error(JOB_CANCELLED_MESSAGE), { name: "AbortError" });
}

/**
 * @param {unknown} error
 * @returns {boolean} whether the error says the user stopped the work
 */
export function isCancellation(error) {
  return error instanceof Error && error.name === "AbortError";
}

/**
 * Waits `ms`, or less when the signal aborts first.
 * @param {number} ms
 * @param {AbortSignal | undefined} signal
 * @returns {Promise<void>}
 */
function pause(ms, signal) {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    }
    signal?.addEventListener("abort", done, { once: true });
  });
}

/**
 * Stops a job and collects its result, so the service forgets it.
 * @param {string} jobId
 * @param {typeof defaultCallCore} callCore
 */
async function cancelJob(jobId, callCore) {
  try {
    await callCore("job-cancel", { jobId });
    await callCore("job-result", { jobId });
  } catch {
    // The job is gone either way: it was cancelled, finished or already forgotten.
  }
}

/**
 * @typedef {{fraction: number, text: string}} JobProgress
 * @typedef {object} JobOptions
 * @property {(progress: JobProgress) => void} [onProgress] called after each poll of a running job
 * @property {AbortSignal} [signal] cancels the job
 * @property {typeof defaultCallCore} [callCore] the core client (another one in tests)
 * @property {number} [pollMs]
 */

/**
 * Runs a core operation as a background job.
 * @param {string} op
 * @param {object} args the operation's arguments; byte arrays travel as blobs
 * @param {JobOptions} [options]
 * @returns {Promise<Record<string, any>>} the operation's reply
 * @throws {Error} the operation's failure as a direct call raises it; a cancelled job raises an
 *   error named "AbortError" with "The operation was cancelled."
 */
export async function runCoreJob(
  op,
  args,
  { onProgress, signal, callCore = defaultCallCore, pollMs = JOB_POLL_MS } = {},
) {
  if (signal?.aborted) throw jobCancelledError();
  const { jobId } = await callCore("job-start", { op, args });
  for (;;) {
    if (signal?.aborted) {
      await cancelJob(jobId, callCore);
      throw jobCancelledError();
    }
    const status = await callCore("job-status", { jobId });
    if (status.progress) onProgress?.(status.progress);
    if (FINISHED_STATES.has(status.state)) break;
    await pause(pollMs, signal);
  }
  try {
    return await callCore("job-result", { jobId });
  } catch (error) {
    if (error instanceof Error && error.message === JOB_CANCELLED_MESSAGE) throw jobCancelledError();
    throw error;
  }
}
