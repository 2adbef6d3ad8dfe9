// Whole documents through the table extractor, drawn as office suites draw tables, judged by the
// exact CSV text a user downloads.

#include "core/convert/tables/table_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/error.h"
#include "tests/core/convert/tables/table_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::convert::tables {
namespace {

using testing::Anchor;
using testing::Face;
using testing::Showing;
using testing::TablePage;
using testing::TextCell;

// Shorthand for a bold cell, left-anchored unless told otherwise.
TextCell bold(double x, double y, std::string text, Anchor anchor = Anchor::left) {
  return {.x = x, .y = y, .text = std::move(text), .anchor = anchor, .face = Face::bold};
}
// Shorthand for a regular cell, with its anchor and its way of showing text adjustable.
TextCell plain(double x, double y, std::string text, Anchor anchor = Anchor::left, Showing showing = Showing::plain) {
  return {.x = x, .y = y, .text = std::move(text), .anchor = anchor, .showing = showing};
}

// An invoice ruled on every side: thin filled rectangles for the rules, numbers right-aligned in
// their cells, the title and a closing sentence outside the grid.
TablePage invoicePage() {
  TablePage page;
  // Header and body cells sit 20 points apart, from 700 down to 620. The title and invoice number
  // are at 740 and the closing sentence at 580.
  page.cells = {
      {.x = 72, .y = 740, .text = "INVOICE", .face = Face::bold, .size = 16},
      plain(360, 740, "Invoice no. 2024-117"),
      bold(72, 700, "Item"),
      bold(324, 700, "Qty", Anchor::right),
      {.x = 424, .y = 700, .text = "Unit Price", .anchor = Anchor::right, .face = Face::bold, .showing = Showing::spacesAsOffsets},
      bold(534, 700, "Amount", Anchor::right),
      plain(72, 680, "Widget"),
      plain(324, 680, "2", Anchor::right),
      plain(424, 680, "4.50", Anchor::right),
      plain(534, 680, "9.00", Anchor::right),
      plain(72, 660, "Toolkit", Anchor::left, Showing::kerned),
      plain(324, 660, "1", Anchor::right),
      plain(424, 660, "12.00", Anchor::right),
      plain(534, 660, "12.00", Anchor::right),
      plain(72, 640, "Wall adapter", Anchor::left, Showing::kerned),
      plain(324, 640, "3", Anchor::right),
      plain(424, 640, "1.50", Anchor::right),
      plain(534, 640, "4.50", Anchor::right),
      {.x = 72, .y = 620, .text = "Total", .face = Face::bold, .showing = Showing::kerned},
      bold(534, 620, "25.50", Anchor::right),
      plain(72, 580, "Thank you for your business.")};
  // Six horizontal rules from x 66 to 540 bound the header and each row. Five column rules from
  // 614 to 716 close the grid, leaving y 740 and y 580 outside it.
  for (double y : {716.0, 694.0, 674.0, 654.0, 634.0, 614.0}) page.drawing += testing::filledRule(66, 540, y);
  for (double x : {66.0, 250.0, 330.0, 430.0, 540.0}) page.drawing += testing::filledColumnRule(x, 614, 716);
  return page;
}

// Every field is quoted. The Total row has empty Qty and Unit Price cells, and a blank line closes
// the table.
const std::string INVOICE_CSV =
    "Table 1\n"
    "\"Item\",\"Qty\",\"Unit Price\",\"Amount\"\n"
    "\"Widget\",\"2\",\"4.50\",\"9.00\"\n"
    "\"Toolkit\",\"1\",\"12.00\",\"12.00\"\n"
    "\"Wall adapter\",\"3\",\"1.50\",\"4.50\"\n"
    "\"Total\",\"\",\"\",\"25.50\"\n"
    "\n";

// The ways the single rule under the statement header can be drawn; nothing draws no rule at all.
enum class UnderHeader { nothing, filledRectangle, filledClosedPath, strokedUnderTransform };

struct StatementRow {
  std::string date, description, reference, amount, balance;
};

// The third description contains a double quote to exercise CSV escaping. The opening row has no
// reference or amount, so those cells are never drawn.
const std::vector<StatementRow> STATEMENT_ROWS = {{"03/01", "Opening balance", "", "", "1,200.00"},
                                                  {"03/04", "Coffee shop", "POS 4411", "-4.50", "1,195.50"},
                                                  {"03/09", "12\" pipe fittings", "POS 4412", "-38.20", "1,157.30"},
                                                  {"03/15", "Salary", "TRF 0091", "2,500.00", "3,657.30"}};

// A bank statement without borders: a bold header with "Posting" on the line above "Date", a
// reference column without a heading, one ruling line under the header.
TablePage statementPage(const std::vector<StatementRow>& rows, UnderHeader rule, bool splitDescription = false) {
  TablePage page;
  page.cells = {{.x = 72, .y = 760, .text = "Account statement", .face = Face::bold, .size = 14},
                bold(72, 712, "Posting"),
                bold(72, 700, "Date"),
                bold(140, 700, "Description"),
                bold(420, 700, "Amount", Anchor::right),
                bold(520, 700, "Balance", Anchor::right)};
  // Body rows start at baseline 680 and step down 16 points each.
  double y = 680;
  for (const StatementRow& row : rows) {
    page.cells.push_back(plain(72, y, row.date));
    if (splitDescription && row.description == "Coffee shop") {
      // Two runs on shifted baselines, 2 points apart: a reader's row merging puts them together.
      page.cells.push_back(plain(140, y, "Coffee"));
      // The second run starts after the measured width of "Coffee" at regular 10 pt plus a 2-point
      // gap. It is 3 points lower and set at 8 pt.
      page.cells.push_back({.x = 140 + testing::textWidth("Coffee", Face::regular, 10) + 2, .y = y - 3, .text = "shop", .size = 8});
    } else {
      page.cells.push_back(plain(140, y, row.description));
    }
    // Empty reference or amount fields draw nothing, leaving gaps that the CSV must still show as
    // empty cells.
    if (!row.reference.empty()) page.cells.push_back(plain(300, y, row.reference));
    if (!row.amount.empty()) page.cells.push_back(plain(420, y, row.amount, Anchor::right));
    page.cells.push_back(plain(520, y, row.balance, Anchor::right));
    y -= 16;
  }
  // One filled bar from x 66 to 526 at y 694, just below the header baseline at 700.
  if (rule == UnderHeader::filledRectangle) page.drawing = testing::filledRule(66, 526, 694);
  // Four corners and a close instead of "re", as some PDF libraries write a filled bar.
  if (rule == UnderHeader::filledClosedPath) page.drawing = "66 693.625 m 526 693.625 l 526 694.375 l 66 694.375 l h f\n";
  // The same line drawn in a translated and scaled space, as some producers draw every rule.
  if (rule == UnderHeader::strokedUnderTransform)
    page.drawing = "q 0.5 0 0 0.5 33 347 cm\n" + testing::strokedRule(0, 694, 920, 694, 1.5) + "Q\n";
  return page;
}

std::string statementCsvLine(const StatementRow& row) {
  std::string description;
  // Each quote is doubled: 12" pipe fittings becomes 12"" pipe fittings.
  for (char c : row.description) description += c == '"' ? "\"\"" : std::string(1, c);
  // Only the description is escaped; the other fields go in as they are, which holds for the rows
  // used here.
  return "\"" + row.date + "\",\"" + description + "\",\"" + row.reference + "\",\"" + row.amount + "\",\"" + row.balance + "\"\n";
}

// The reference column has no heading, so its header cell is an empty quoted field.
const std::string STATEMENT_HEADER = "\"Posting Date\",\"Description\",\"\",\"Amount\",\"Balance\"\n";

std::string statementCsv(const std::vector<StatementRow>& rows) {
  std::string csv = "Table 1\n" + STATEMENT_HEADER;
  for (const StatementRow& row : rows) csv += statementCsvLine(row);
  // The blank line matches the extractor's end of each table.
  return csv + "\n";
}

TableExtraction extract(const std::vector<TablePage>& pages, TableExtractOptions options = {}) {
  const auto pdf = testing::buildTablePdf(pages);
  // EXPECT rather than ASSERT lets extraction still run when the generated PDF fails the qpdf
  // check.
  EXPECT_EQ(testing::runQpdfCheck(pdf), 0);
  return extractPDFTables(pdf, options);
}

TEST(TableExtraction, RuledInvoiceComesOutAsItsRowsWithoutTheSentenceBelow) {
  const TableExtraction result = extract({invoicePage()});
  EXPECT_EQ(result.csvData, INVOICE_CSV);
  EXPECT_EQ(result.tablesFound, 1);
  EXPECT_EQ(result.rawData.at("totalPages"), 1);
  const auto& table = result.rawData.at("tables").at(0);
  EXPECT_EQ(table.at("page"), 1);
  // Rows are listed as the baselines of the header and body rows, as two-decimal strings; the
  // title and the closing sentence are absent.
  EXPECT_EQ(table.at("rows"), (nlohmann::json{"700.00", "680.00", "660.00", "640.00", "620.00"}));
  // A fully ruled grid needs no fallback rows, so this stays null.
  EXPECT_TRUE(table.at("fallbackRows").is_null());
}

struct StatementCase {
  const char* name;
  UnderHeader rule;
  bool splitDescription;
};

class StatementTable : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementTable, ComesOutWithItsGatheredHeaderAndFloatingReferenceColumn) {
  const TableExtraction result = extract({statementPage(STATEMENT_ROWS, GetParam().rule, GetParam().splitDescription)});
  EXPECT_EQ(result.csvData, statementCsv(STATEMENT_ROWS));
  EXPECT_EQ(result.tablesFound, 1);
}

INSTANTIATE_TEST_SUITE_P(RulingLineDrawnAs, StatementTable,
                         ::testing::Values(StatementCase{"FilledRectangle", UnderHeader::filledRectangle, false},
                                           StatementCase{"StrokedSegmentUnderTransform", UnderHeader::strokedUnderTransform, false},
                                           StatementCase{"FilledClosedPath", UnderHeader::filledClosedPath, false},
                                           StatementCase{"FilledRectangleWithShiftedRunsMerged", UnderHeader::filledRectangle, true}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(TableExtraction, RulingLineUnderATransformIsReportedWhereItIsSeen) {
  const TableExtraction result = extract({statementPage(STATEMENT_ROWS, UnderHeader::strokedUnderTransform)});
  const auto& lines = result.rawData.at("horizontalLines");
  ASSERT_EQ(lines.size(), 1u) << lines.dump();
  // The reported line is in page space: y 694 and x 33..493, per the transform worked out in
  // statementPage.
  EXPECT_NEAR(lines[0].at("y").get<double>(), 694, 0.001);
  EXPECT_NEAR(lines[0].at("x1").get<double>(), 33, 0.001);
  EXPECT_NEAR(lines[0].at("x2").get<double>(), 493, 0.001);
  // The width stays 1.5 as written under the transform, not the 0.75 the scale would give on the
  // page.
  EXPECT_NEAR(lines[0].at("lineWidth").get<double>(), 1.5, 0.001);
}

TEST(TableExtraction, TableWithoutARulingLineUnderItsHeaderIsDropped) {
  // Without the rule the statement is not taken for a table, even though its columns line up.
  const TableExtraction result = extract({statementPage(STATEMENT_ROWS, UnderHeader::nothing)});
  EXPECT_EQ(result.csvData, "");
  EXPECT_EQ(result.tablesFound, 0);
  EXPECT_EQ(result.rawData.at("tables").size(), 0u);
}

TEST(TableExtraction, PageOfProseHasNoTable) {
  TablePage page;
  const std::vector<std::string> lines = {"The committee met on Tuesday to review the proposals submitted over the",
                                          "last quarter. Several members asked for more time to read the reports,",
                                          "and the chair agreed to postpone the vote until the next meeting, which",
                                          "will be held in the main hall at the usual time."};
  double y = 700;
  for (const std::string& line : lines) {
    page.cells.push_back(plain(72, y, line, Anchor::left, Showing::spacesAsOffsets));
    y -= 14;
  }
  // A bar above the prose is not enough to make a table when the text below is not in columns.
  page.drawing = testing::filledRule(72, 540, 740);
  const TableExtraction result = extract({page});
  EXPECT_EQ(result.csvData, "");
  EXPECT_EQ(result.tablesFound, 0);
}

struct ContinuedCase {
  const char* name;
  bool combineByHeaders;
  std::string csv;
};

class ContinuedTable : public ::testing::TestWithParam<ContinuedCase> {};

TEST_P(ContinuedTable, SecondPageWithTheSameHeader) {
  // The first page gets the opening balance and the coffee row; the second gets the rest.
  const std::vector<StatementRow> first(STATEMENT_ROWS.begin(), STATEMENT_ROWS.begin() + 2);
  const std::vector<StatementRow> second(STATEMENT_ROWS.begin() + 2, STATEMENT_ROWS.end());
  const TableExtraction result =
      extract({statementPage(first, UnderHeader::filledRectangle), statementPage(second, UnderHeader::filledRectangle)},
              {.combineByHeaders = GetParam().combineByHeaders});
  EXPECT_EQ(result.csvData, GetParam().csv);
  // Both settings count two tables, even when combining writes the rows under one header.
  EXPECT_EQ(result.tablesFound, 2);
  EXPECT_EQ(result.rawData.at("tables").at(1).at("page"), 2);
}

INSTANTIATE_TEST_SUITE_P(Combining, ContinuedTable,
                         ::testing::Values(ContinuedCase{"ByHeadersAppendsItsRows", true, statementCsv(STATEMENT_ROWS)},
                                           // Alone on its page, the one reference lines up with no other: no column holds it.
                                           ContinuedCase{"NotCombinedGivesTwoTables", false,
                                                         "Table 1\n"
                                                         "\"Posting Date\",\"Description\",\"Amount\",\"Balance\"\n"
                                                         "\"03/01\",\"Opening balance\",\"\",\"1,200.00\"\n"
                                                         "\"03/04\",\"Coffee shop\",\"-4.50\",\"1,195.50\"\n"
                                                         "\nTable 2\n" +
                                                             STATEMENT_HEADER + statementCsvLine(STATEMENT_ROWS[2]) +
                                                             statementCsvLine(STATEMENT_ROWS[3]) + "\n"}),
                         [](const auto& named) { return std::string(named.param.name); });

// Two ruled tables on one page whose header cells span columns and rows: "Quantity" over
// "Ordered" and "Shipped", "Product" down two lines.
struct GridTable {
  // Rules run down from top: the spanning rule at top - 24, the header rule at top - 50, then one
  // rule every 20 points per body row.
  double top;   // the top rule
  // Column rules stand at left, left + 124, left + 224 and left + 324.
  double left;  // the frame's left rule; columns at fixed widths from it
  std::string corner, spanning, first, second;
  std::vector<std::vector<std::string>> rows;
};

void drawGridTable(TablePage& page, const GridTable& table) {
  const double padding = 6;
  const double columns[] = {table.left, table.left + 124, table.left + 224, table.left + 324};
  // The spanning rule only crosses columns 1 to 3, so "Product" spans both header lines while
  // "Quantity" sits above the two sub-columns.
  const double spanningRule = table.top - 24, headerRule = table.top - 50;
  const double bottom = headerRule - 20 * static_cast<double>(table.rows.size());
  page.drawing += testing::filledRule(columns[0], columns[3], table.top);
  page.drawing += testing::filledRule(columns[1], columns[3], spanningRule);
  // One rule at the header line and at each row's bottom. With top 770 and three rows, rules fall
  // at 720, 700, 680 and 660; the 0.01 slack keeps the last despite rounding.
  for (double y = headerRule; y >= bottom - 0.01; y -= 20) page.drawing += testing::filledRule(columns[0], columns[3], y);
  page.drawing += testing::filledColumnRule(columns[0], bottom, table.top);
  page.drawing += testing::filledColumnRule(columns[1], bottom, table.top);
  // The rule between the two sub-columns stops at the spanning rule, so above it the spanning
  // heading fills one merged cell across them.
  page.drawing += testing::filledColumnRule(columns[2], bottom, spanningRule);
  page.drawing += testing::filledColumnRule(columns[3], bottom, table.top);
  // Header text sits 6 points inside its cell, 8 points above the header rule or 16 below the top.
  page.cells.push_back(bold(columns[1] + padding, table.top - 16, table.spanning));
  page.cells.push_back(bold(columns[0] + padding, headerRule + 8, table.corner));
  page.cells.push_back(bold(columns[1] + padding, headerRule + 8, table.first));
  page.cells.push_back(bold(columns[2] + padding, headerRule + 8, table.second));
  // Body baselines sit 14 points below the rule above their row.
  double y = headerRule - 14;
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) page.cells.push_back(plain(columns[c] + padding, y, row[c]));
    y -= 20;
  }
}

TEST(TableExtraction, TwoTablesOnAPageBothTakeTheirHeaderRowsFromTheGrid) {
  TablePage page;
  drawGridTable(page, {.top = 770,
                       .left = 66,
                       .corner = "Product",
                       .spanning = "Quantity",
                       .first = "Ordered",
                       .second = "Shipped",
                       .rows = {{"Bolt", "10", "8"}, {"Nut", "20", "20"}, {"Washer", "5", "0"}}});
  drawGridTable(page, {.top = 600,
                       .left = 80,
                       .corner = "Item",
                       .spanning = "Price, EUR",
                       .first = "Net",
                       .second = "Gross",
                       .rows = {{"Lamp", "40.00", "47.60"}, {"Desk", "120.00", "142.80"}}});
  const TableExtraction result = extract({page});
  // Header fields are quoted only when they hold a comma, as "Price, EUR" does. Body fields are
  // always quoted. A spanned heading leaves the cells after its first empty.
  EXPECT_EQ(result.csvData,
            "Table 1\n"
            "Product,Quantity,\n"
            ",Ordered,Shipped\n"
            "\"Bolt\",\"10\",\"8\"\n"
            "\"Nut\",\"20\",\"20\"\n"
            "\"Washer\",\"5\",\"0\"\n"
            "\n"
            "Table 2\n"
            "Item,\"Price, EUR\",\n"
            ",Net,Gross\n"
            "\"Lamp\",\"40.00\",\"47.60\"\n"
            "\"Desk\",\"120.00\",\"142.80\"\n"
            "\n");
  EXPECT_EQ(result.tablesFound, 2);
}

TEST(TableExtraction, BytesThatAreNotAPdfAreRefusedAndReported) {
  const std::string text = "Date,Amount\n03/01,4.50\n";
  std::string reported;
  TableExtractOptions options;
  options.onError = [&reported](const std::exception& e) { reported = e.what(); };
  try {
    // Plain CSV text is handed over as bytes to check that content without a PDF header is
    // refused.
    extractPDFTables(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), options);
    FAIL() << "a CSV file was read as a PDF";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Please provide a valid PDF file.");
  }
  // onError receives the same message that is thrown.
  EXPECT_EQ(reported, "Please provide a valid PDF file.");
}

TEST(TableExtraction, ProgressNamesEveryPageAndTheResultGoesToTheOutputCallback) {
  std::vector<std::string> progress;
  int outputs = 0;
  TableExtractOptions options;
  // Summed over every call, the tables reported must come to the two the document holds.
  options.onOutput = [&outputs](const TableExtraction& result) { outputs += result.tablesFound; };
  const auto pdf = testing::buildTablePdf({invoicePage(), statementPage(STATEMENT_ROWS, UnderHeader::filledRectangle)});
  const auto result =
      extractPDFTables(pdf, options, {.pageDone = [&progress](size_t, size_t, const std::string& text) { progress.push_back(text); }});
  // Progress is reported once per page, in page order.
  EXPECT_EQ(progress, (std::vector<std::string>{"Analyzing page 1 of 2...", "Analyzing page 2 of 2..."}));
  EXPECT_EQ(outputs, 2);
  // The statement follows the invoice as "Table 2": its expected CSV with the leading "Table 1"
  // line cut off.
  EXPECT_EQ(result.csvData, INVOICE_CSV + "Table 2\n" + statementCsv(STATEMENT_ROWS).substr(std::string("Table 1\n").size()));
}

}  // namespace
}  // namespace corvex::convert::tables
