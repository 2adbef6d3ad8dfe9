// One undo snapshot and one restore of a 500-page document holding a thousand elements of every
// kind, 40 of them pictures of about 300 KB each, as the editor takes them before every change.
// Run: node bench/history_snapshot.mjs [runs]
import { createDocumentState, ensurePageLists } from "../editor/model/document_state.js";
import { restoreSnapshotMaps, takeSnapshot } from "../editor/model/history.js";

const runs = Number(process.argv[2] ?? 20);
const PAGES = 500;
const ELEMENTS = 1000;
const PICTURES = 40;
const PICTURE_DATA = `data:image/png;base64,${"A".repeat(300_000)}`;

/** Builds the state: elements spread over the pages, kinds in turn. */
function bigState() {
  const state = createDocumentState();
  for (let page = 1; page <= PAGES; page += 1) ensurePageLists(state, page);
  const kinds = ["annotations", "shapes", "blackBoxes", "highlights", "drawings", "tables"];
  for (let index = 0; index < ELEMENTS; index += 1) {
    const page = 1 + (index % PAGES);
    const id = `element_${index}`;
    const box = { id, x: 10 + (index % 50), y: 20, width: 120, height: 40, rotation: 0 };
    if (index < PICTURES) {
      state.maps.images[page].push({ ...box, data: PICTURE_DATA, format: "png" });
      continue;
    }
    const map = kinds[index % kinds.length];
    const record =
      map === "drawings"
        ? { ...box, color: "#000000", strokeWidth: 3, paths: Array.from({ length: 60 }, (_, i) => ({ x: i, y: i })) }
        : map === "tables"
          ? {
              ...box,
              rows: 3,
              cols: 3,
              cells: Array.from({ length: 3 }, () =>
                Array.from({ length: 3 }, () => ({ text: "cell", width: 80, height: 28 })),
              ),
            }
          : map === "highlights"
            ? { id, type: "highlight", color: "rgba(255, 255, 0, 0.4)", rects: [box], text: "words" }
            : { ...box, text: "Your text here", fontSize: 16 };
    (state.maps[map][page] ??= []).push(record);
  }
  return state;
}

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const state = bigState();
const pages = { pageOriginalNumbers: Array.from({ length: PAGES }, (_, i) => i + 1) };
const snapshotMs = [];
const restoreMs = [];
let snapshot = null;
for (let run = 0; run < runs; run += 1) {
  let started = performance.now();
  snapshot = takeSnapshot(state, pages);
  snapshotMs.push(performance.now() - started);
  started = performance.now();
  restoreSnapshotMaps(state, snapshot, pages.pageOriginalNumbers);
  restoreMs.push(performance.now() - started);
}
const heapMb = process.memoryUsage().heapUsed / 1e6;
console.log(
  `${PAGES} pages, ${ELEMENTS} elements (${PICTURES} pictures of ${(PICTURE_DATA.length / 1e3).toFixed(0)} KB)`,
);
console.log(`snapshot: median ${median(snapshotMs).toFixed(2)} ms over ${runs} runs`);
console.log(`restore:  median ${median(restoreMs).toFixed(2)} ms over ${runs} runs`);
console.log(`heap after ${runs} snapshots kept alive one at a time: ${heapMb.toFixed(0)} MB`);
