/*
 * Runs the signing helper and the signature check behind the sign_pdf and verify_signature
 * commands. signPdf checks the options, builds one JSON command, picks the first helper location
 * that is a regular file and passes the command to runHelper. runHelper spawns the helper with
 * three close-on-exec pipes, moves data through one poll loop and then reaps the helper. The exit
 * status and captured output become either an Error or the answer record. verifySignature decodes
 * the Base64 PDF, calls the core's verifier and flattens the first signature's signer and time,
 * and the first problem, into the reply.
 */
#include "host/signing_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/signing/signature_verification.h"
#include "core/util/base64.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

extern char** environ;

namespace corvex::host {
namespace {

constexpr const char* HELPER_NAME = "corvex-sign-helper";

std::string systemError(int code) { return std::strerror(code); }

// Text as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUtf8(const std::string& bytes) {
  std::string out;
  // For example, a stray byte that decodeUtf8 reports as INVALID_CODE_POINT comes out as the three
  // bytes EF BF BD, and valid text passes through unchanged.
  for (char32_t c : util::decodeUtf8(bytes)) util::appendUtf8(out, c == util::INVALID_CODE_POINT ? U'\uFFFD' : c);
  return out;
}

// A pipe whose ends close with it; the ends are not inherited past exec.
struct Pipe {
  // -1 marks a closed end. closeEnd can be called again, so ends closed early are not closed a
  // second time by the destructor.
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw Error("Failed to spawn sidecar: " + systemError(errno));
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeEnd(int k) {
    if (ends[k] >= 0) close(ends[k]);
    ends[k] = -1;
  }
};

// status is the raw waitpid status, read with WIFEXITED and WEXITSTATUS.
struct HelperRun {
  int status = 0;
  std::string output;
  std::string errors;
};

// A write to a helper that has gone away must fail with EPIPE, not end this program: SIGPIPE is
// held back on this thread while writing and the one it raised is taken off again.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
  }
  ~SigpipeHold() {
    const timespec none{0, 0};
    // A SIGPIPE raised while blocked stays pending. Draining it with a zero timeout before the old
    // mask is restored keeps it from being delivered then.
    while (sigtimedwait(&pipeSignal_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t pipeSignal_{};
  sigset_t previous_{};
};

// Writes the whole input while collecting both outputs, so a helper that answers before it has
// read everything cannot stall either side; then waits for it to end.
HelperRun runHelper(const std::filesystem::path& helper, const std::string& input) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so only these three descriptors survive into the
  // helper as its standard input, output and error.
  posix_spawn_file_actions_adddup2(&actions, in.ends[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.ends[1], STDERR_FILENO);
  const std::string program = helper.string();
  std::array<char*, 2> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error("Failed to spawn sidecar: " + systemError(spawned));
  // The parent closes the helper's ends. Reads on out and err can then see end-of-file once the
  // helper exits, and the helper sees end of input when in's write end closes.
  in.closeEnd(0);
  out.closeEnd(1);
  err.closeEnd(1);
  // A blocking write of the whole input could wait on a helper that waits for its output to be read.
  fcntl(in.ends[1], F_SETFL, fcntl(in.ends[1], F_GETFL) | O_NONBLOCK);

  HelperRun run;
  std::string writeFailure;
  {
    SigpipeHold hold;
    size_t written = 0;
    // With nothing to send, the input closes at once. Closed ends stay in the poll set as -1,
    // which poll ignores.
    if (input.empty()) in.closeEnd(1);
    // The loop ends once both outputs have ended or failed, even if input is still open; the Pipe
    // destructor then closes it.
    while (out.ends[0] >= 0 || err.ends[0] >= 0) {
      std::array<pollfd, 3> watched{pollfd{in.ends[1], POLLOUT, 0}, pollfd{out.ends[0], POLLIN, 0}, pollfd{err.ends[0], POLLIN, 0}};
      if (poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        writeFailure = "Failed to wait for sidecar: " + systemError(errno);
        break;
      }
      // Any event, including an error or hang-up, triggers a write attempt. A write to a helper
      // that has exited fails with EPIPE, which is recorded and closes the input.
      if (in.ends[1] >= 0 && watched[0].revents) {
        const ssize_t n = write(in.ends[1], input.data() + written, input.size() - written);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
          if (writeFailure.empty()) writeFailure = "Failed to write to sidecar: " + systemError(errno);
          in.closeEnd(1);
        } else if (n > 0 && (written += static_cast<size_t>(n)) == input.size()) {
          in.closeEnd(1);
        }
      }
      // k is both the index into watched and the choice between out and err.
      for (auto [k, target] : {std::pair{1, &run.output}, std::pair{2, &run.errors}}) {
        Pipe& pipe = k == 1 ? out : err;
        if (pipe.ends[0] < 0 || !watched[k].revents) continue;
        char buffer[65536];
        const ssize_t n = read(pipe.ends[0], buffer, sizeof buffer);
        if (n > 0) target->append(buffer, static_cast<size_t>(n));
        // Zero is end-of-file; a hard error also closes the end so the loop can finish.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) pipe.closeEnd(0);
      }
    }
  }
  int status = 0;
  // Retries only on EINTR, so the helper is always reaped before any output is used.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("Failed to wait for sidecar: " + systemError(errno));
  }
  run.status = status;
  // A helper that ends with success after refusing part of its input still answered.
  if (!writeFailure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) throw Error(writeFailure);
  return run;
}

nlohmann::json textOrNull(const nlohmann::json& options, const char* key) {
  const auto it = options.find(key);
  // An absent or non-text field becomes JSON null, so reason and location always appear in the
  // command.
  if (it == options.end() || !it->is_string()) return nullptr;
  return *it;
}

std::string requiredText(const nlohmann::json& options, const char* key) {
  const auto it = options.find(key);
  if (it == options.end() || !it->is_string()) throw Error(std::string("Invalid options: ") + key + " must be text");
  return it->get<std::string>();
}

}  // namespace

std::vector<std::filesystem::path> signingHelperLocations() {
  std::error_code error;
  // The program's own path comes from the Linux /proc link.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw Error("Failed to get resource dir: " + error.message());
  return {self.parent_path() / HELPER_NAME, std::filesystem::path(CORVEX_SIGN_HELPER_BUILD_PATH)};
}

nlohmann::json signPdf(const nlohmann::json& args, const std::vector<std::filesystem::path>& locations) {
  const auto options = args.find("options");
  if (options == args.end() || !options->is_object()) throw Error("Invalid options: options must be an object");
  // ordered_json keeps the keys in the order they are set when dumped.
  nlohmann::ordered_json command;
  command["action"] = "sign";
  command["pdfBase64"] = requiredText(*options, "pdf_data");
  command["certBase64"] = requiredText(*options, "certificate_data");
  command["password"] = requiredText(*options, "password");
  command["reason"] = textOrNull(*options, "reason");
  command["location"] = textOrNull(*options, "location");

  std::filesystem::path helper;
  // helper ends as the first regular file. If none exists, it ends as the last location, which the
  // error then names; an empty list leaves it empty.
  for (const auto& location : locations) {
    helper = location;
    if (std::filesystem::is_regular_file(location)) break;
  }
  if (helper.empty() || !std::filesystem::is_regular_file(helper)) throw Error("Sidecar not found at: " + helper.string());

  std::string input;
  try {
    // dump throws, for example, when a string holds invalid UTF-8.
    input = command.dump();
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("Failed to serialize command: ") + e.what());
  }
  const HelperRun run = runHelper(helper, input);
  // A helper killed by a signal also fails here, with its standard error as the text.
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) throw Error("Sidecar failed: " + lossyUtf8(run.errors));
  const std::string output = lossyUtf8(run.output);
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(output);
    // Thrown inside the try so that a missing success field gets the same "Failed to parse"
    // message with the raw output.
    if (!answer.is_object() || !answer.contains("success") || !answer.at("success").is_boolean())
      throw std::invalid_argument("missing field `success`");
  } catch (const std::exception& e) {
    throw Error(std::string("Failed to parse sidecar response: ") + e.what() + " - Raw: " + output);
  }
  // pdfBase64 and error become null when the helper leaves them out.
  return {{"success", answer.at("success")},
          {"pdfBase64", answer.value("pdfBase64", nlohmann::json(nullptr))},
          {"error", answer.value("error", nlohmann::json(nullptr))}};
}

nlohmann::json verifySignature(const nlohmann::json& args) {
  const auto data = args.find("pdfData");
  std::vector<uint8_t> pdf;
  try {
    // Raising this as an Error shares the catch with decoding failures, so bad input returns valid
    // false instead of throwing.
    if (data == args.end() || !data->is_string()) throw Error("pdfData is missing");
    pdf = util::decodeBase64(data->get<std::string>());
  } catch (const Error& e) {
    return {{"valid", false},
            {"signer", nullptr},
            {"signed_at", nullptr},
            {"error", std::string("Invalid PDF data: ") + e.what()},
            {"report", nullptr}};
  }
  const signing::SignatureReport report = signing::verifySignatures(pdf);
  nlohmann::json error = nullptr;
  // The first error of any signature is used, then the first report warning, then null.
  if (!report.allValid) {
    for (const auto& check : report.signatures)
      if (!check.errors.empty() && error.is_null()) error = check.errors.front();
    if (error.is_null()) error = report.warnings.empty() ? nlohmann::json(nullptr) : nlohmann::json(report.warnings.front());
  }
  // signer and signed_at come only from the first signature; both are null when there is none.
  const signing::SignatureCheck* first = report.signatures.empty() ? nullptr : &report.signatures.front();
  return {{"valid", report.allValid},
          {"signer", first && first->certificate && first->certificate->commonName ? nlohmann::json(*first->certificate->commonName)
                                                                                   : nlohmann::json(nullptr)},
          {"signed_at", first && first->signedAt ? nlohmann::json(*first->signedAt) : nlohmann::json(nullptr)},
          {"error", error},
          {"report", signing::signatureReportJson(report)}};
}

}  // namespace corvex::host
