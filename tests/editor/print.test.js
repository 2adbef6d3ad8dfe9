import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  PRINT_BUSY_MESSAGE,
  PRINT_BUSY_TITLE,
  PRINT_DELAY_MS,
  PRINT_ERROR_PREFIX,
  printProgressText,
  runPrint,
} from "../../editor/export/print.js";

/** Runs the flow with scripted steps and records what the user would have seen, in order. */
async function print({ generate, load, hasDocument = () => true, onBusy = () => {} }) {
  const events = [];
  const timers = [];
  const pdfBlob = new Blob(["%PDF-"], { type: "application/pdf" });
  const running = runPrint({
    hasDocument,
    generate: generate ?? (async () => ({ pdfBlob })),
    load:
      load ??
      (async (blob) => {
        events.push(["load", blob === pdfBlob]);
        return { print: () => events.push(["print"]) };
      }),
    showBusy: (title, message, cancel) => {
      events.push(["busy", title, message]);
      onBusy(cancel);
    },
    progress: (text) => events.push(["progress", text]),
    hideBusy: () => events.push(["idle"]),
    alert: (message) => events.push(["alert", message]),
    later: (callback, ms) => {
      timers.push(ms);
      events.push(["wait", ms]);
      callback();
    },
  });
  return { outcome: await running, events, timers };
}

describe("Print", () => {
  it("generates with a busy overlay, loads the output and prints 500 ms after it has loaded", async () => {
    const run = await print({});
    assert.equal(run.outcome, "printed");
    assert.deepEqual(run.events, [
      ["busy", PRINT_BUSY_TITLE, PRINT_BUSY_MESSAGE],
      ["load", true],
      ["idle"],
      ["wait", PRINT_DELAY_MS],
      ["print"],
    ]);
    assert.equal(PRINT_BUSY_TITLE, "Preparing");
    assert.equal(PRINT_BUSY_MESSAGE, "Generating PDF for printing...");
  });

  it("tells the user why preparing failed and never prints", async () => {
    const failures = [
      [{ generate: async () => Promise.reject(new Error("Unable to load any font")) }, "Unable to load any font"],
      [{ generate: async () => ({ pdfBlob: null }) }, "No document is open."],
      [{ load: async () => Promise.reject(new Error("Invalid PDF structure.")) }, "Invalid PDF structure."],
    ];
    for (const [steps, message] of failures) {
      const run = await print(steps);
      assert.equal(run.outcome, "failed");
      assert.deepEqual(run.events.slice(-2), [["idle"], ["alert", `${PRINT_ERROR_PREFIX}${message}`]]);
      assert.deepEqual(run.timers, []);
    }
  });

  it("shows each prepared page as progress, and Cancel stops preparing without printing or telling an error", async () => {
    /** @type {() => void} */
    let pressCancel = () => {};
    let signalSeen;
    const run = await print({
      onBusy: (cancel) => (pressCancel = cancel),
      load: async (_blob, { signal, onProgress }) => {
        signalSeen = signal;
        for (let page = 1; page <= 500; page += 1) {
          signal.throwIfAborted();
          onProgress(page, 500);
          if (page === 3) pressCancel();
          await Promise.resolve();
        }
        return { print: () => assert.fail("printed after Cancel") };
      },
    });
    assert.equal(run.outcome, "cancelled");
    assert.equal(signalSeen.aborted, true);
    assert.deepEqual(run.events, [
      ["busy", PRINT_BUSY_TITLE, PRINT_BUSY_MESSAGE],
      ["progress", "Page 1 of 500"],
      ["progress", "Page 2 of 500"],
      ["progress", "Page 3 of 500"],
      ["idle"],
    ]);
    assert.equal(printProgressText(12, 500), "Page 12 of 500");
  });

  it("Cancel while the output is generated never loads it", async () => {
    let pressCancel = () => {};
    const run = await print({
      onBusy: (cancel) => (pressCancel = cancel),
      generate: async () => {
        pressCancel();
        return { pdfBlob: new Blob(["%PDF-"]) };
      },
      load: async () => assert.fail("loaded after Cancel"),
    });
    assert.equal(run.outcome, "cancelled");
    assert.deepEqual(run.events, [["busy", PRINT_BUSY_TITLE, PRINT_BUSY_MESSAGE], ["idle"]]);
  });

  it("does nothing without an open document", async () => {
    const run = await print({ hasDocument: () => false });
    assert.equal(run.outcome, "no-document");
    assert.deepEqual(run.events, []);
  });
});
