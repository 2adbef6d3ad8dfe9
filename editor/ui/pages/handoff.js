/**
 * Files handed over by another page of the same origin: a record in the IndexedDB database
 * "corvexpdf-handoff" (taken and deleted in one transaction), or one small file in session storage
 * when the database could not be written. Taken once, at start-up.
 */
import { decodePendingDataUrl, isFreshHandoff } from "../../model/open_files.js";
import { showToast } from "../toast.js";
import { processSelectedFiles } from "./open_files.js";

const DATABASE = "corvexpdf-handoff";
const STORE = "pending";
const KEY = "files";
const PENDING_FILE = "corvexpdf_pending_file";
const PENDING_NAME = "corvexpdf_pending_filename";

/** @returns {Promise<IDBDatabase | null>} */
function openDatabase() {
  return new Promise((resolve) => {
    if (typeof indexedDB === "undefined") {
      resolve(null);
      return;
    }
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);
  });
}

/**
 * The handoff object: takeFiles reads the record, deletes it and yields its files (none when the
 * record is missing or older than 10 minutes).
 */
export const CorvexHandoff = {
  /** @returns {Promise<File[]>} */
  async takeFiles() {
    const database = await openDatabase();
    if (!database) return [];
    try {
      const record = await new Promise((resolve, reject) => {
        const transaction = database.transaction(STORE, "readwrite");
        const store = transaction.objectStore(STORE);
        const read = store.get(KEY);
        read.onsuccess = () => store.delete(KEY);
        transaction.oncomplete = () => resolve(read.result);
        transaction.onerror = () => reject(transaction.error);
      });
      if (!isFreshHandoff(record, Date.now())) return [];
      return record.files.map((entry) => {
        const content = entry.blob ?? entry.data;
        const type = entry.type || entry.blob?.type || "";
        return new File([content], entry.name || "upload", { type });
      });
    } finally {
      database.close();
    }
  },
};

function clearPendingFile() {
  sessionStorage.removeItem(PENDING_FILE);
  sessionStorage.removeItem(PENDING_NAME);
}

/**
 * Opens the files another page left for the editor, if any.
 * @param {() => void} chooseFile opens the file chooser (the action of the "choose again" guidance)
 */
export async function takeHandedOverFiles(chooseFile) {
  try {
    const files = await CorvexHandoff.takeFiles();
    if (files.length > 0) {
      clearPendingFile();
      await processSelectedFiles(files);
      return;
    }
    const dataUrl = sessionStorage.getItem(PENDING_FILE);
    if (!dataUrl) {
      if (new URLSearchParams(window.location.search).get("handoff") === "failed") showChooseAgain(chooseFile);
      return;
    }
    const storedName = sessionStorage.getItem(PENDING_NAME);
    clearPendingFile();
    let pending;
    try {
      pending = decodePendingDataUrl(dataUrl, storedName);
    } catch {
      console.warn("Unable to restore pending upload from sessionStorage.");
      return;
    }
    await processSelectedFiles([new File([pending.bytes], pending.name, { type: pending.type })]);
  } catch (error) {
    console.error("Failed to restore pending upload:", error);
    try {
      clearPendingFile();
    } catch {
      // Session storage itself is unavailable: nothing to clear.
    }
  }
}

/** @param {() => void} chooseFile */
function showChooseAgain(chooseFile) {
  const toast = showToast(
    "Your file couldn't be passed over from the previous page (this browser blocked storing it). Choose it again to continue.",
    "action",
    { title: "Please choose your file again", autoDismiss: false, showDismiss: true },
  );
  const action = document.createElement("button");
  action.type = "button";
  action.textContent = "Choose file";
  action.addEventListener("click", () => {
    toast.remove();
    chooseFile();
  });
  toast.append(action);
}
