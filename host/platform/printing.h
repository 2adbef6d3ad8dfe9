#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

namespace corvex::host {

// The variable that makes the program print to a PDF file with GTK's file printer, without a
// dialog, for tests: CORVEXPDF_TEST_PRINT_TO_FILE=/path/out.pdf.
inline constexpr const char* TEST_PRINT_TO_FILE_VARIABLE = "CORVEXPDF_TEST_PRINT_TO_FILE";

// The paper of a print job: the first page's size in points.
struct PrintPaper {
  double width = 0;
  double height = 0;
};

// Prints the page when it posts {"width": points, "height": points} (its first page's size) to the
// message handler "corvexPrint", and when it calls window.print(): a print operation whose paper is
// that size, with no margins and at 100 %, in the desktop's print dialog — or, when
// TEST_PRINT_TO_FILE_VARIABLE names a file, straight into that PDF file through GTK's file printer.
// Once the job has been handed over (or the dialog cancelled) the page gets the event
// "corvexpdf-print-finished".
void handlePagePrinting(WebKitWebView* view, GtkWindow* parent);

// The paper from the page's message text; nullopt unless both sizes are numbers from 1 to 14400.
std::optional<PrintPaper> parsePrintPaper(const char* json);

}  // namespace corvex::host
