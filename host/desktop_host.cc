#include "host/desktop_host.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "assets/embedded_store.h"
#include "core/util/base64.h"
#include "core/util/build_config.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "host/bridge.h"
#include "host/content_scheme.h"
#include "host/platform/background.h"
#include "host/platform/external_links.h"
#include "host/platform/file_chooser.h"
#include "host/platform/message_boxes.h"
#include "host/platform/printing.h"

namespace corvex::host {
namespace {

constexpr int WIDTH = 1200, HEIGHT = 800, MIN_WIDTH = 800, MIN_HEIGHT = 600;
constexpr const char* TEST_FILE_CHOOSER_VARIABLE = "CORVEXPDF_TEST_FILE_CHOOSER";

// The main resource may finish loading before the editor's modules have run, so the event waits
// for the page's load event.
constexpr const char* OPEN_FILE_SCRIPT = R"JS(
  if (document.readyState !== "complete") await new Promise((resolve) => window.addEventListener("load", resolve, { once: true }));
  document.dispatchEvent(new CustomEvent("corvexpdf-open-file", { detail: { name, data, error } }));
)JS";

struct Host {
  GMainLoop* loop = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<FileChooser> fileChooser;
  std::optional<std::filesystem::path> launchFile;
  CoreCalls* coreCalls = nullptr;
};

void reportScriptFailure(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    std::cerr << "corvexpdf: the editor did not take the file: " << error->message << "\n";
    g_error_free(error);
  }
  if (value != nullptr) g_object_unref(value);
}

// Hands the launch file to the editor as the event "corvexpdf-open-file" with {name, data, error}:
// data is the file in Base64 (empty on failure), error the failure text (empty on success).
void deliverLaunchFile(Host& host) {
  struct LaunchFile {
    std::string data;
    std::string error;
  };
  auto path = *std::exchange(host.launchFile, std::nullopt);
  auto file = std::make_shared<LaunchFile>();
  runInBackground(
      [path, file] {
        try {
          file->data = util::encodeBase64(util::readWholeFile(path));
        } catch (const std::exception& e) {
          file->error = std::string("Failed to read file: ") + e.what();
          std::cerr << "corvexpdf: " << path.string() << ": " << e.what() << "\n";
        }
      },
      [view = host.view, path, file] {
        // A name that is not valid UTF-8 reaches the page with the offending bytes replaced.
        char* name = g_filename_display_basename(path.c_str());
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "name", "s", name);
        g_variant_dict_insert(&arguments, "data", "s", file->data.c_str());
        g_variant_dict_insert(&arguments, "error", "s", file->error.c_str());
        g_free(name);
        webkit_web_view_call_async_javascript_function(view, OPEN_FILE_SCRIPT, -1, g_variant_dict_end(&arguments), nullptr, nullptr,
                                                       nullptr, reportScriptFailure, nullptr);
      });
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // A new page load means the page that made the outstanding core calls is gone.
  if (event == WEBKIT_LOAD_STARTED) host.coreCalls->cancelAll();
  if (event == WEBKIT_LOAD_FINISHED && host.launchFile && isContentOrigin(webkit_web_view_get_uri(view))) deliverLaunchFile(host);
}

// Closing the window asks the page first, so an editor with unsaved changes can ask the user.
gboolean onCloseRequest(GtkWindow*, gpointer data) {
  webkit_web_view_try_close(static_cast<Host*>(data)->view);
  return TRUE;
}

void onViewClose(WebKitWebView*, gpointer data) { g_main_loop_quit(static_cast<Host*>(data)->loop); }

// The window's title is the page's: the open document's name, marked while it has unsaved changes.
void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(static_cast<Host*>(data)->window, title != nullptr && *title != '\0' ? title : build::PRODUCT_NAME);
}

// Ctrl+Q closes the window the way its close button does, so unsaved changes are asked about first.
// The page cannot close the window itself, so the window takes the key before the page sees it.
gboolean onQuitShortcut(GtkWidget*, GVariant*, gpointer data) {
  webkit_web_view_try_close(static_cast<Host*>(data)->view);
  return TRUE;
}

void addQuitShortcut(Host& host) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  GtkShortcut* quit =
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>q"), gtk_callback_action_new(onQuitShortcut, &host, nullptr));
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller), quit);
  gtk_widget_add_controller(GTK_WIDGET(host.window), controller);
}

// The user's documents folder, or the home folder where the desktop names none.
std::filesystem::path userDocumentsFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return documents != nullptr ? documents : g_get_home_dir();
}

WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer data) { return static_cast<Host*>(data)->view; }

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::PRODUCT_NAME);
  webkit_application_info_set_version(info, CORVEX_VERSION_MAJOR, CORVEX_VERSION_MINOR, CORVEX_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), data);
}

std::unique_ptr<FileChooser> makeFileChooser(GtkWindow* window) {
  if (const char* folder = std::getenv(TEST_FILE_CHOOSER_VARIABLE); folder != nullptr && *folder != '\0')
    return makeScriptedFileChooser(folder);
  return makeSystemFileChooser(window);
}

}  // namespace

void runDesktopHost(const HostOptions& options) {
  if (!gtk_init_check()) throw Error("cannot open a display");
  g_set_prgname(build::APPLICATION_ID);
  g_set_application_name(build::PRODUCT_NAME);

  CoreCalls coreCalls;  // declared first, so it ends after the window and its web-view
  Host host;
  host.coreCalls = &coreCalls;
  host.launchFile = options.launchFile;
  host.loop = g_main_loop_new(nullptr, FALSE);

  WebKitWebContext* context = webkit_web_context_get_default();
  registerContentScheme(context, assets::embeddedStore(), coreCalls);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &host);
  }

  host.window = GTK_WINDOW(gtk_window_new());
  gtk_widget_set_name(GTK_WIDGET(host.window), "main");
  gtk_window_set_title(host.window, build::PRODUCT_NAME);
  gtk_window_set_default_size(host.window, WIDTH, HEIGHT);

  host.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", options.automation, nullptr));
  gtk_widget_set_size_request(GTK_WIDGET(host.view), MIN_WIDTH, MIN_HEIGHT);
  gtk_window_set_child(host.window, GTK_WIDGET(host.view));

  host.fileChooser = makeFileChooser(host.window);
  CommandEnvironment environment{.fileChooser = *host.fileChooser,
                                 .dialogFolders = {.documents = userDocumentsFolder(), .lastDocument = {}}};
  if (options.launchFile) rememberOpenedDocument(environment.dialogFolders, {*options.launchFile});
  installBridge(host.view, environment);
  useNativeMessageBoxes(host.view, host.window);
  handlePagePrinting(host.view, host.window);
  openExternalLinksWithSystem(host.view);

  g_signal_connect(host.view, "load-changed", G_CALLBACK(onLoadChanged), &host);
  g_signal_connect(host.view, "close", G_CALLBACK(onViewClose), &host);
  g_signal_connect(host.window, "close-request", G_CALLBACK(onCloseRequest), &host);
  g_signal_connect(host.view, "notify::title", G_CALLBACK(onTitleChanged), &host);
  addQuitShortcut(host);

  webkit_web_view_load_uri(host.view, START_DOCUMENT);
  gtk_window_present(host.window);
  g_main_loop_run(host.loop);

  gtk_window_destroy(host.window);
  g_main_loop_unref(host.loop);
}

}  // namespace corvex::host
