/*
 * Rebuilds PDF bytes through a MuPDF context of its own and returns the rewritten file as a
 * vector. MuPDF opens the bytes from memory and must find at least one page. It then writes the
 * document into a growable buffer with garbage collection and cleaning, and the buffer is copied
 * out. Any MuPDF failure becomes a corvex::Error that carries MuPDF's message.
 */
#include "core/render/pdf_repair.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstdio>
#include <memory>
#include <string>

#include "core/util/error.h"

namespace corvex::render {

namespace {

void ignoreMessage(void*, const char*) {}

struct ContextDeleter {
  void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

}  // namespace

std::vector<uint8_t> repairPdfBytes(std::span<const uint8_t> bytes) {
  std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
  if (!owner) throw Error("The PDF could not be repaired: out of memory.");
  fz_context* ctx = owner.get();
  // Warnings and errors go to a callback that does nothing, so damaged input prints nothing; the
  // message still reaches fz_catch.
  fz_set_warning_callback(ctx, ignoreMessage, nullptr);
  fz_set_error_callback(ctx, ignoreMessage, nullptr);
  // MuPDF reports failures by longjmp: nothing with a destructor lives inside the fz_try blocks.
  fz_stream* stream = nullptr;
  pdf_document* document = nullptr;
  fz_buffer* buffer = nullptr;
  fz_output* output = nullptr;
  std::vector<uint8_t> repaired;
  // The flag is set inside fz_catch, after MuPDF's setjmp, so it is volatile to keep its value
  // across the longjmp.
  volatile bool failed = false;
  char reason[256] = "unknown error";
  fz_var(stream);
  fz_var(document);
  fz_var(buffer);
  fz_var(output);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, bytes.data(), bytes.size());
    document = pdf_open_document_with_stream(ctx, stream);
    if (pdf_count_pages(ctx, document) < 1) fz_throw(ctx, FZ_ERROR_GENERIC, "no pages could be recovered");
    buffer = fz_new_buffer(ctx, bytes.size() + 1024);
    output = fz_new_output_with_buffer(ctx, buffer);
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 1;
    options.do_clean = 1;
    pdf_write_document(ctx, document, output, &options);
    // Closing before the drop in fz_always pushes what the output still holds into the buffer.
    fz_close_output(ctx, output);
  }
  fz_always(ctx) {
    fz_drop_output(ctx, output);
    pdf_drop_document(ctx, document);
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) {
    failed = true;
    // The message is copied out of the context first, because the unique_ptr drops the context
    // while the Error leaves this function.
    std::snprintf(reason, sizeof reason, "%s", fz_caught_message(ctx));
  }
  if (failed) {
    // The buffer is not dropped in fz_always because success still reads it; on failure it may be
    // null or partly written.
    fz_drop_buffer(ctx, buffer);
    throw Error("The PDF is damaged and could not be repaired: " + std::string(reason));
  }
  unsigned char* data = nullptr;
  size_t size = fz_buffer_storage(ctx, buffer, &data);
  repaired.assign(data, data + size);
  fz_drop_buffer(ctx, buffer);
  return repaired;
}

}  // namespace corvex::render
