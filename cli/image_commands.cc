/*
 * Implements extract-images and render. Each reads the PDF and asks the core for image or
 * page-picture bytes, with optional terminal progress. The shape of -o then decides where the
 * bytes go: standard output, a ZIP archive, a directory or, for render, one picture file. Both
 * runners catch every failure, print it and return a status that the callbacks pass to exitWith.
 * Both print a JSON record only when standard output does not carry the archive or picture.
 */
#include "cli/image_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/convert/images/image_extraction.h"
#include "core/convert/images/page_pictures.h"
#include "core/util/ascii_text.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct ImageOptions {
  std::string input;
  std::string output;
  // The page selection is passed to the core as text, with "all" as the default.
  std::string pages = "all";
  std::string format;
  // Default resolution; the render option limits it to 1 through 600.
  int dpi = 150;
  bool json = false;
  bool quiet = false;
};

bool endsWithZip(const std::string& path) {
  // Compares the last four characters without regard to ASCII case, so out.ZIP also counts; a path
  // shorter than four characters never does.
  return path.size() >= 4 && util::asciiLowerCase(std::string_view(path).substr(path.size() - 4)) == ".zip";
}

convert::ImageFileFormat formatOf(const std::string& format, convert::ImageFileFormat fallback) {
  if (format.empty()) return fallback;
  // A non-empty format other than "png" means JPEG; the option checks let only png, jpg and jpeg
  // through.
  return format == "png" ? convert::ImageFileFormat::png : convert::ImageFileFormat::jpeg;
}

// "page n of N" rewritten in place on a terminal; nothing when standard error is not one.
convert::ConvertProgress terminalProgress(const char* verb, bool quiet) {
  // Quiet runs, and runs whose standard error is not a terminal, get an empty progress, so no
  // carriage-return updates land in logs.
  if (quiet || !isatty(STDERR_FILENO)) return {};
  return {.pageDone =
              [verb](std::size_t done, std::size_t total, const std::string&) {
                // The carriage return overwrites the previous count, and the newline is added only
                // after the last page, for example "page 3 of 3".
                std::cerr << "\rcorvex " << verb << ": page " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
              },
          .cancelled = {}};
}

// Writes the files into the folder (made when missing); returns their paths.
std::vector<std::string> writeIntoFolder(const std::filesystem::path& folder,
                                         const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) {
  // Missing parent folders are created too; an existing folder is not an error.
  withPath("create", folder, [&] {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error(error.message());
    return 0;
  });
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = folder / name;
    // Each file is written through a temporary file renamed into place; a failure on one file
    // throws, and the files already written stay in the folder.
    withPath("write", path, [&] { util::writeFileAtomically(path.string(), *bytes); });
    paths.push_back(path.string());
  }
  return paths;
}

// Strips the folder, so docs/report.pdf gives report.pdf, the base used by the core and for the
// output names.
std::string documentName(const std::string& input) { return std::filesystem::path(input).filename().string(); }

int runExtractImages(const ImageOptions& options) {
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    const convert::ImageExtraction extraction = convert::extractImagesFromPdfBytes(
        input, options.pages, formatOf(options.format, convert::ImageFileFormat::png), terminalProgress("extract-images", options.quiet));
    const std::string base = documentName(options.input);
    std::vector<std::string> files;
    // When no image could be exported, nothing is written at all, neither archive nor folder, and
    // the file list stays empty.
    if (!extraction.images.empty()) {
      if (options.output == "-" || endsWithZip(options.output)) {
        writeOutput(options.output, convert::archiveExtractedImages(extraction, base));
        // The reported names are built from the document's base name and each image name, as for
        // folder output.
        for (const auto& image : extraction.images) files.push_back(util::documentBaseName(base) + image.name);
      } else {
        std::vector<std::pair<std::string, const std::vector<uint8_t>*>> named;
        // Pointers into extraction.images avoid copying the bytes; extraction outlives the call to
        // writeIntoFolder.
        for (const auto& image : extraction.images) named.emplace_back(util::documentBaseName(base) + image.name, &image.bytes);
        files = writeIntoFolder(options.output, named);
      }
    }
    if (!options.quiet) {
      for (const auto& warning : extraction.warnings) std::cerr << "corvex extract-images: warning: " << warning << "\n";
      // "Nothing found" and "found but none exportable" each get their own message; the success
      // count is printed only on a terminal.
      if (extraction.found == 0)
        std::cerr << "corvex extract-images: No images found in the selected pages.\n";
      else if (extraction.images.empty())
        std::cerr << "corvex extract-images: Found " << extraction.found << " image(s), but none could be exported.\n";
      else if (isatty(STDERR_FILENO))
        std::cerr << "corvex extract-images: Exported " << extraction.images.size() << " of " << extraction.found
                  << " image occurrence(s).\n";
    }
    if (jsonRecord)
      std::cout << nlohmann::json{{"found", extraction.found},       {"kept", extraction.images.size()},
                                  {"skipped", extraction.skipped},   {"duplicates", extraction.duplicates},
                                  {"warnings", extraction.warnings}, {"files", files}}
                       .dump()
                << std::endl;
    // The status depends only on warnings, so a run that finds no images still ends with 0.
    return extraction.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex extract-images: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

int runRender(const ImageOptions& options) {
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    // Without --format, a picture file named ".png" gets PNG; anything else JPEG.
    const bool pngName = util::asciiLowerCase(std::filesystem::path(options.output).extension().string()) == ".png";
    const convert::PagePicturesRequest request{
        .pages = options.pages,
        .dpi = options.dpi,
        .format = formatOf(options.format, pngName ? convert::ImageFileFormat::png : convert::ImageFileFormat::jpeg)};
    // Decided before rendering: a trailing slash always means a folder, even a missing one, and an
    // existing directory counts without it; standard output never does.
    const bool toFolder = options.output.ends_with('/') || (options.output != "-" && std::filesystem::is_directory(options.output));
    std::vector<convert::PagePictureFile> pictures =
        convert::renderPagePictureFiles(input, request, documentName(options.input), terminalProgress("render", options.quiet));
    std::vector<std::string> files;
    if (toFolder) {
      std::vector<std::pair<std::string, const std::vector<uint8_t>*>> named;
      for (const auto& picture : pictures) named.emplace_back(picture.name, &picture.bytes);
      files = writeIntoFolder(options.output, named);
    } else if (endsWithZip(options.output)) {
      // The names are copied first, because the pictures are moved into the archive call on the
      // next line.
      for (const auto& picture : pictures) files.push_back(picture.name);
      writeOutput(options.output, convert::archivePagePictures(std::move(pictures)));
    } else if (pictures.size() == 1) {
      writeOutput(options.output, pictures.front().bytes);
      files.push_back(options.output);
    } else {
      throw Error("Several pages make several pictures: give an output ending in .zip or a directory ending in /.");
    }
    // "pages" counts the files listed, which is one per rendered picture in every branch.
    if (jsonRecord) std::cout << nlohmann::json{{"output", options.output}, {"pages", files.size()}, {"files", files}}.dump() << std::endl;
    return EXIT_OK;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex render: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addExtractImagesCommand(CLI::App& app) {
  auto options = std::make_shared<ImageOptions>();
  auto* command = app.add_subcommand("extract-images", "Save every image the pages draw, each picture once, as PNG or JPEG files");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command
      ->add_option("-o,--output", options->output,
                   "A ZIP archive (ending in .zip; - writes one to standard output) or a directory the files are written into")
      ->required();
  command->add_option("--pages", options->pages, "Pages to search, for example \"1-3, 5\" (default: all; a selection of nothing is all)");
  command->add_option("--format", options->format, "png (default) or jpg")->check(CLI::IsMember({"png", "jpg", "jpeg"}));
  command->add_flag("--json", options->json, "Print {found, kept, skipped, duplicates, warnings, files} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no progress or warnings on standard error");
  command->footer(
      "Example:\n  corvex extract-images report.pdf --pages 1-3 -o report-images/\n"
      "  Files are named report_image_p<page>_<n>.png; an image drawn again is saved once.\n"
      "Exit status: 0 done (also when no image was found), 2 error, 3 done with images skipped.");
  command->callback([options] { exitWith(runExtractImages(*options)); });
}

void addRenderCommand(CLI::App& app) {
  auto options = std::make_shared<ImageOptions>();
  auto* command = app.add_subcommand("render", "Save pages as JPEG or PNG pictures (PDF to JPG)");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command
      ->add_option("-o,--output", options->output,
                   "One picture file (one page; - for standard output), a ZIP archive (ending in .zip) or a directory (existing, or "
                   "ending in /)")
      ->required();
  command->add_option("--pages", options->pages, "Pages to render, for example \"1-3, 5\" (default: all; a selection of nothing is all)");
  // capture_default_str shows the default 150 in the help; Range rejects values outside 1 to 600
  // during parsing.
  command->add_option("--dpi", options->dpi, "Resolution in dots per inch")->capture_default_str()->check(CLI::Range(1, 600));
  command->add_option("--format", options->format, "jpg or png (default: png for an output named .png, else jpg)")
      ->check(CLI::IsMember({"png", "jpg", "jpeg"}));
  command->add_flag("--json", options->json, "Print {output, pages, files} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no progress on standard error");
  command->footer(
      "Example:\n  corvex render slides.pdf --dpi 150 -o slides.zip\n"
      "  Pictures are named slides_p<page>.jpg; each page is ceil(size × dpi / 72) pixels, on white.\n"
      "Exit status: 0 written, 2 error (nothing written).");
  command->callback([options] { exitWith(runRender(*options)); });
}

}  // namespace corvex::cli
