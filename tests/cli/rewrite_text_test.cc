/*
 * Runs corvex rewrite-text on a one-page PDF reading "Total: 5 Total" and checks each mix of
 * options by its exit code and, when the run succeeds, by the output's text with spaces removed.
 */
#include <gtest/gtest.h>

#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

TEST(RewriteTextCommand, ReplacesDeletesAndReportsFailuresByExitCode) {
  const auto input = testing::buildPdf({.pages = {{.text = "Total: 5 Total"}}});
  testing::TempFile in(input), out;
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string text;  // of the output without spaces, when the run succeeded
  };
  // --occurrence 2 changes only the second Total, and without it every match changes; lowercase
  // "total" still deletes both Totals; a text that is absent, or an empty search text, exits 2.
  const std::vector<Case> cases{
      {{"--replace", "Total=Sum", "--occurrence", "2"}, 0, "Total:5Sum"},
      {{"--delete", "total", "--replace", ": 5=: 6"}, 0, ":6"},
      {{"--replace", "Total=Sum", "--replace", "5=7"}, 0, "Sum:7Sum"},
      {{"--delete", ": 5", "--delete", "total"}, 0, ""},
      {{"--delete", "Missing", "--occurrence", "1"}, 2, ""},
      {{"--replace", "=x"}, 2, ""},
  };
  for (const Case& c : cases) {
    // arguments[1] is the first option's value, which names the case in failure messages.
    SCOPED_TRACE(c.arguments[1]);
    std::vector<std::string> command{CORVEX_BINARY, "rewrite-text", "--quiet", in.path(), "-o", out.path()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    int status = -1;
    testing::runProgram(command, &status);
    EXPECT_EQ(status, c.exitStatus);
    // Refused runs are checked by status only; out is shared by all cases and is not read for
    // them.
    if (c.exitStatus != 0) continue;
    const auto output = util::readWholeFile(out.path());
    EXPECT_EQ(testing::runQpdfCheck(output), 0);
    // pdftotext's spacing is not the subject here: compare without spaces.
    std::string text = testing::pageText(output, 1);
    std::erase(text, ' ');
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace corvex::cli
