/*
 * Builds the corvex command line with CLI11 and runs the one subcommand the user named. Most
 * subcommands are registered by add functions that keep their own options and run inside parse
 * through callbacks. The callbacks shown for ocr, split and pages end the process there. Serve,
 * rewrite-text and redact keep their options in locals of main and are run after parse returns.
 */
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/codes_command.h"
#include "cli/compress_command.h"
#include "cli/docx_command.h"
#include "cli/encrypt_command.h"
#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "cli/forms_command.h"
#include "cli/image_commands.h"
#include "cli/import_commands.h"
#include "cli/ocr_command.h"
#include "cli/page_commands.h"
#include "cli/redact_command.h"
#include "cli/rewrite_text.h"
#include "cli/serve.h"
#include "cli/sign_commands.h"
#include "cli/tables_command.h"
#include "core/util/build_config.h"

int main(int argc, char** argv) {
  CLI::App app{std::string(corvex::build::PRODUCT_NAME) + " command line: PDF work without the desktop program.", "corvex"};
  app.set_version_flag("--version", corvex::build::VERSION, "Print the version and exit");
  // Exactly one subcommand must be named, so a bare `corvex` fails parsing and ends with
  // EXIT_ERROR.
  app.require_subcommand(1);
  app.footer("Example:\n  corvex serve --port 8080 --open");

  // Filled during parse and read only after it, so a local that lives until main returns is
  // enough.
  corvex::cli::ServeOptions serve;
  auto* serveCommand = app.add_subcommand("serve", "Serve the editor and the core service to a browser on this computer (127.0.0.1 only)");
  serveCommand->add_option("--port", serve.port, "Port to listen on; 0 picks a free one")->default_val(0)->check(CLI::Range(0, 65535));
  serveCommand->add_flag("--open", serve.openBrowser, "Open the address in the default browser");
  serveCommand->add_flag("--quiet", serve.quiet, "Print no warnings or hints on standard error");
  serveCommand->add_flag("--json", serve.json, "Print {\"url\", \"port\"} as JSON instead of a sentence");
  serveCommand->footer("Example:\n  corvex serve --port 8080 --open\n  Prints the address, then serves until Ctrl+C or SIGTERM.");
  corvex::cli::addExportCommand(app);
  corvex::cli::addSplitCommand(app);
  corvex::cli::addPagesCommand(app);
  corvex::cli::addMergeCommand(app);
  corvex::cli::addDecryptCommand(app);
  corvex::cli::addOcrCommand(app);
  corvex::cli::addCompressCommand(app);
  corvex::cli::addEncryptCommand(app);
  corvex::cli::addFormsCommand(app);
  corvex::cli::addSignCommand(app);
  corvex::cli::addVerifyCommand(app);
  corvex::cli::addCodesCommand(app);
  corvex::cli::addExtractImagesCommand(app);
  corvex::cli::addRenderCommand(app);
  corvex::cli::addDocxCommand(app);
  corvex::cli::addExtractTablesCommand(app);

  // These options must outlive parse because runRewriteText and runRedact read them afterwards;
  // the returned subcommand pointers tell which one was parsed.
  corvex::cli::RewriteTextOptions rewriteText;
  auto* rewriteTextCommand = corvex::cli::addRewriteTextCommand(app, rewriteText);
  corvex::cli::RedactOptions redact;
  auto* redactCommand = corvex::cli::addRedactCommand(app, redact);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error and returns CLI11's code. That code is 0
    // for --help and --version, and every other parse failure becomes EXIT_ERROR.
    const int code = app.exit(e);
    return code == 0 ? 0 : corvex::cli::EXIT_ERROR;
  }
  // A subcommand tests true when it was parsed, and require_subcommand(1) allows only one of these
  // branches to match.
  if (*serveCommand) return corvex::cli::runServe(serve);
  if (*rewriteTextCommand) return corvex::cli::runRewriteText(rewriteText);
  if (*redactCommand) return corvex::cli::runRedact(redact);
  // Reached only when a parsed subcommand's callback returned instead of ending the process.
  return corvex::cli::EXIT_ERROR;
}
