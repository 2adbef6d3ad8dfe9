/*
 * Routes the web view's script dialogs into GTK message boxes. useNativeMessageBoxes connects the
 * view's "script-dialog" signal to onScriptDialog. onScriptDialog builds a modal box for each
 * dialog that is not a prompt and hands it a reference to the WebKit dialog. onResponse then
 * records the answer, closes the dialog and drops that reference.
 */
#include "host/platform/message_boxes.h"

#include "core/util/build_config.h"

namespace corvex::host {
namespace {

// For a confirm or leave-page dialog, only an OK response confirms, so any other way of closing
// the box counts as a refusal. The reference taken in onScriptDialog is released only after the
// dialog is closed.
void onResponse(GtkDialog* box, int response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_window_destroy(GTK_WINDOW(box));
}

// Returning TRUE tells WebKit the dialog is handled here, and the page waits until onResponse
// closes it.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;  // the web-view's own prompt has the text entry
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box = gtk_message_dialog_new(static_cast<GtkWindow*>(parent),
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), build::PRODUCT_NAME);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The extra reference keeps the dialog alive after this handler returns, until the box is
  // answered.
  g_signal_connect(box, "response", G_CALLBACK(onResponse), webkit_script_dialog_ref(dialog));
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void useNativeMessageBoxes(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), parent);
}

}  // namespace corvex::host
