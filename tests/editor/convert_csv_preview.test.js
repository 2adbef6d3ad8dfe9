import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  NO_TABLES_DETECTED,
  NO_VALID_TABLES,
  PREVIEW_DATA_ROWS,
  buildCsvPreview,
  headerRowCount,
  moreRowsCaption,
  parseCsvRows,
} from "../../editor/convert/csv_preview.js";

describe("reading the extractor's CSV", () => {
  it("reads quoted values with commas, doubled quotation marks and line feeds", () => {
    const cases = [
      { name: "plain values", text: "a,b,c", rows: [["a", "b", "c"]] },
      { name: "quoted comma", text: '"Smith, J.","42"', rows: [["Smith, J.", "42"]] },
      { name: "doubled quotation mark", text: '"the ""best"" one",x', rows: [['the "best" one', "x"]] },
      {
        name: "line feed inside quotes",
        text: '"Unit\nPrice",Qty\n3,4',
        rows: [
          ["Unit\nPrice", "Qty"],
          ["3", "4"],
        ],
      },
      { name: "empty values", text: '"",a,,"b"', rows: [["", "a", "", "b"]] },
      { name: "values trimmed", text: '  a ," b "  ', rows: [["a", "b"]] },
      {
        name: "carriage returns",
        text: "a,b\r\nc,d\r\n",
        rows: [
          ["a", "b"],
          ["c", "d"],
        ],
      },
      { name: "final line feed adds no row", text: '"x","y"\n', rows: [["x", "y"]] },
    ];
    for (const { name, text, rows } of cases) assert.deepEqual(parseCsvRows(text), rows, name);
  });

  it("counts header rows from the top while rows look like headers", () => {
    const cases = [
      {
        name: "first row only",
        rows: [
          ["Item", "Qty"],
          ["1", "2"],
          ["Total", "3"],
        ],
        count: 1,
      },
      {
        name: "a row starting with a word",
        rows: [
          ["Region", "Sales"],
          ["North", "10"],
          ["South", "12"],
        ],
        count: 3,
      },
      {
        name: "a mostly empty row",
        rows: [
          ["Name", "Q1", "Q2"],
          ["7", "", ""],
          ["8", "1", "2"],
        ],
        count: 2,
      },
      {
        name: "a row starting empty",
        rows: [
          ["A", "B"],
          ["", "x"],
          ["3", "y"],
        ],
        count: 2,
      },
      {
        name: "numbers end the header",
        rows: [
          ["Year", "Value"],
          ["2021", "5"],
          ["Sum", "9"],
        ],
        count: 1,
      },
      {
        name: "signed and decimal numbers",
        rows: [
          ["d", "e"],
          ["-4", "x"],
          [".5", "y"],
        ],
        count: 1,
      },
      { name: "one row", rows: [["Only"]], count: 1 },
      {
        name: "half empty is not mostly empty",
        rows: [
          ["a", "b"],
          ["1", ""],
        ],
        count: 1,
      },
    ];
    for (const { name, rows, count } of cases) assert.equal(headerRowCount(rows), count, name);
  });
});

describe("the table preview", () => {
  it("tells why nothing is shown", () => {
    const cases = [
      { name: "blank text", csv: "  \n\n ", notice: NO_TABLES_DETECTED },
      { name: "titles without rows", csv: "Table 1\n\nTable 2\n", notice: NO_VALID_TABLES },
    ];
    for (const { name, csv, notice } of cases) assert.deepEqual(buildCsvPreview(csv), { notice }, name);
  });

  it("splits tables at empty lines and titles each with its first line", () => {
    const csv = 'Table 1\n"Item","Qty"\n"1","2"\n\nTable 2\n"Name","Note"\n"3","a ""b"""\n\n';
    const preview = buildCsvPreview(csv);
    assert.deepEqual(preview, {
      tables: [
        { title: "Table 1", headerRows: [["Item", "Qty"]], dataRows: [["1", "2"]], moreRows: 0 },
        { title: "Table 2", headerRows: [["Name", "Note"]], dataRows: [["3", 'a "b"']], moreRows: 0 },
      ],
    });
  });

  it("shows ten data rows, each as wide as the first row, and counts the rest", () => {
    const dataLines = Array.from({ length: 13 }, (_, index) => `"${index + 1}","v${index}","extra"`);
    const csv = ["Table 1", '"No","Value"', ...dataLines, '"14"'].join("\n");
    const [table] = buildCsvPreview(csv).tables;
    assert.equal(table.dataRows.length, PREVIEW_DATA_ROWS);
    assert.deepEqual(table.dataRows[0], ["1", "v0"]);
    assert.equal(table.moreRows, 4);
    const cut = buildCsvPreview('Table 1\n"No","Value"\n"1"').tables[0];
    assert.deepEqual(cut.dataRows, [["1", ""]]);
  });

  it("keeps line feeds of multi-line header values", () => {
    const [table] = buildCsvPreview('Table 1\n"Unit\nPrice","Qty"\n"9","1"').tables;
    assert.deepEqual(table.headerRows, [["Unit\nPrice", "Qty"]]);
  });

  it("names the rows it leaves out", () => {
    assert.equal(moreRowsCaption(1), "... and 1 more row");
    assert.equal(moreRowsCaption(5), "... and 5 more rows");
  });
});
