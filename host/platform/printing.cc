/*
 * Connects both ways a page asks to print to WebKit print operations: a message posted to the
 * "corvexPrint" handler, and window.print(). handlePagePrinting reads the test variable once and
 * shares one PrintingState between both signal handlers. configure applies a zero-margin paper
 * from pageSetupFor when a size is known, plus the settings from printSettingsFor. Only the
 * message route builds its own operation and sends the page the finished event, either from the
 * operation's "finished" signal or when its dialog is cancelled. The state lives as long as the
 * "print" signal connection, whose destroy notify deletes it.
 */
#include "host/platform/printing.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace corvex::host {
namespace {

constexpr const char* PRINT_HANDLER = "corvexPrint";
constexpr double MAX_PAPER_POINTS = 14400;  // 200 inches, the largest page a PDF describes

// Shared by both handlers. outputFile is set only when the test variable is, and its presence
// switches every job from the dialog to direct printing.
struct PrintingState {
  WebKitWebView* view = nullptr;
  GtkWindow* parent = nullptr;
  std::optional<std::filesystem::path> outputFile;
};

// A paper of exactly the page's size; GTK matches it to a standard name when there is one, so the
// dialog shows "A4" rather than a custom size where it can.
GtkPageSetup* pageSetupFor(const PrintPaper& paper) {
  GtkPaperSize* size = nullptr;
  GList* known = gtk_paper_size_get_paper_sizes(FALSE);
  for (GList* item = known; item != nullptr; item = item->next) {
    auto* candidate = static_cast<GtkPaperSize*>(item->data);
    const double width = gtk_paper_size_get_width(candidate, GTK_UNIT_POINTS);
    const double height = gtk_paper_size_get_height(candidate, GTK_UNIT_POINTS);
    // The first listed paper within half a point in both directions wins; for example, a 595 × 842
    // page matches a listed 595.28 × 841.89 paper. The null check skips later matches, so only one
    // copy is made.
    if (size == nullptr && std::abs(width - paper.width) < 0.5 && std::abs(height - paper.height) < 0.5)
      size = gtk_paper_size_copy(candidate);
  }
  // The list and every size in it are freed here; the match survives only because it was copied.
  g_list_free_full(known, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
  // With no match, a custom paper of the exact size is made.
  if (size == nullptr) size = gtk_paper_size_new_custom("corvexpdf-page", "Page size", paper.width, paper.height, GTK_UNIT_POINTS);

  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_paper_size_free(size);
  // All four margins are set to zero, so the page's own layout fills the paper.
  for (auto setMargin :
       {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
    setMargin(setup, 0, GTK_UNIT_POINTS);
  return setup;
}

GtkPrintSettings* printSettingsFor(const std::optional<std::filesystem::path>& outputFile) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  // A 100 % scale keeps the sizes the page laid out.
  gtk_print_settings_set_scale(settings, 100);
  gtk_print_settings_set_use_color(settings, TRUE);
  if (outputFile) {
    // The file printer with PDF format and a file URI sends the job straight into that file. The
    // path is made absolute because g_filename_to_uri accepts only absolute paths.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    char* uri = g_filename_to_uri(std::filesystem::absolute(*outputFile).c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  }
  return settings;
}

constexpr const char* FINISHED_SCRIPT = "document.dispatchEvent(new Event('corvexpdf-print-finished'))";

// The page keeps its print view until the job has been handed over or given up.
void tellPageFinished(WebKitWebView* view) {
  // No callback is given, so the result of the script is not checked.
  webkit_web_view_evaluate_javascript(view, FINISHED_SCRIPT, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Connected only to operations built in onPrintMessage; window.print() jobs never send the event.
void onPrintFinished(WebKitPrintOperation*, gpointer view) { tellPageFinished(static_cast<WebKitWebView*>(view)); }

// Only logs to standard error; configure connects it for both routes.
void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer) {
  std::cerr << "corvexpdf: printing failed: " << error->message << "\n";
}

void configure(WebKitPrintOperation* operation, const PrintingState& state, const std::optional<PrintPaper>& paper) {
  // Without a paper, which is the window.print() route and unparsable messages, the operation
  // keeps its default page setup.
  if (paper) {
    GtkPageSetup* setup = pageSetupFor(*paper);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
  }
  GtkPrintSettings* settings = printSettingsFor(state.outputFile);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "failed", G_CALLBACK(onPrintFailed), nullptr);
}

// window.print() from a page that did not say its paper: the dialog (or the test's file) at 100 %.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto& state = *static_cast<PrintingState*>(data);
  configure(operation, state, std::nullopt);
  if (!state.outputFile) return FALSE;  // the web-view's own handler shows the dialog with these defaults
  // In tests the job goes straight to the file, and TRUE stops the default handler from showing a
  // dialog.
  webkit_print_operation_print(operation);
  return TRUE;
}

// The editor's Print: {"width", "height"} of the first page in points. The program prints the page
// itself, so printing does not depend on window.print() (which a web-view under automation ignores).
void onPrintMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto& state = *static_cast<PrintingState*>(data);
  char* text = jsc_value_to_string(value);
  // A message that does not parse still prints, only without a fixed paper, since paper is then
  // nullopt.
  const auto paper = parsePrintPaper(text);
  g_free(text);
  WebKitPrintOperation* operation = webkit_print_operation_new(state.view);
  configure(operation, state, paper);
  g_signal_connect(operation, "finished", G_CALLBACK(onPrintFinished), state.view);
  if (state.outputFile) {
    webkit_print_operation_print(operation);
  } else if (webkit_print_operation_run_dialog(operation, state.parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    tellPageFinished(state.view);
  }
  g_object_unref(operation);
}

}  // namespace

std::optional<PrintPaper> parsePrintPaper(const char* json) {
  // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object. A
  // null pointer is parsed as empty text, which fails the same way.
  const auto message = nlohmann::json::parse(json == nullptr ? "" : json, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto width = message.find("width");
  const auto height = message.find("height");
  if (width == message.end() || height == message.end() || !width->is_number() || !height->is_number()) return std::nullopt;
  const PrintPaper paper{width->get<double>(), height->get<double>()};
  // For example, 612 × 792 passes, while 0.5 or 20000 in either size gives nullopt.
  const auto usable = [](double points) { return points >= 1 && points <= MAX_PAPER_POINTS; };
  if (!usable(paper.width) || !usable(paper.height)) return std::nullopt;
  return paper;
}

void handlePagePrinting(WebKitWebView* view, GtkWindow* parent) {
  std::optional<std::filesystem::path> outputFile;
  // An empty variable counts as unset, so the dialog is used.
  if (const char* file = std::getenv(TEST_PRINT_TO_FILE_VARIABLE); file != nullptr && *file != '\0') outputFile = file;
  auto state = std::make_unique<PrintingState>(PrintingState{view, parent, std::move(outputFile)});
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // Registering the name lets the page post to window.webkit.messageHandlers.corvexPrint; those
  // messages arrive on the detailed signal connected below.
  webkit_user_content_manager_register_script_message_handler(manager, PRINT_HANDLER, nullptr);
  const std::string signal = std::string("script-message-received::") + PRINT_HANDLER;
  // The message handler borrows the same PrintingState pointer; ownership goes to the "print"
  // connection below.
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(onPrintMessage), state.get());
  // release() hands the state to this connection. The destroy notify wraps it in a unique_ptr
  // again, which deletes it when the connection is dropped.
  g_signal_connect_data(
      view, "print", G_CALLBACK(onPrint), state.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<PrintingState>(static_cast<PrintingState*>(p)); }, G_CONNECT_DEFAULT);
}

}  // namespace corvex::host
