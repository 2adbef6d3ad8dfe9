/*
 * Drives corvex as child processes: one shared serve instance for the ServeTest suite, plus
 * short-lived children for signal handling and command-line exit codes. Child spawns the binary
 * with its standard output on a pipe, reads that pipe under a timeout, and reaps or kills the
 * process. The suite learns the server's port from the JSON line it prints first, then talks to it
 * through httplib for normal requests and through a raw socket when a request must declare a body
 * it never sends. Request and reply bodies are envelopes built and parsed by service/envelope.h.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/content_store/content_store.h"
#include "core/util/file_io.h"
#include "service/envelope.h"

// posix_spawn needs the parent's environment passed to it explicitly.
extern char** environ;

namespace {

using namespace std::chrono_literals;
// Used both as the poll timeout for each read and as the rough total wait in waitForExit.
constexpr int PATIENCE_MS = 10'000;

// A child process with its standard output on a pipe; killed if still running at the end.
class Child {
 public:
  // posix_spawn takes argv[0] as a path and does not search PATH, so CORVEX_BINARY goes first; the
  // argv pointers point into args' strings, which outlive the call.
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), CORVEX_BINARY);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto standard output gives the
    // child a copy that does not carry that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end of file once the child exits;
    // otherwise readAll would wait out the timeout.
    close(fds[1]);
    out_ = fds[0];
    if (spawned != 0) throw std::runtime_error("could not start corvex");
  }
  // pid_ is -1 once waitForExit has reaped the child, so a finished process is neither killed nor
  // waited for a second time.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Standard output up to the first newline (or the end), waiting at most PATIENCE_MS.
  std::string readLine() { return readUntil(true); }
  // Everything until the child closes its output or a read times out.
  std::string readAll() { return readUntil(false); }

  void signal(int number) const { kill(pid_, number); }

  // The exit status once the process ends, or nullopt if it does not end in time.
  std::optional<int> waitForExit() {
    // Polls every 10 ms, so the wait lasts about PATIENCE_MS; a death by signal is reported as 128
    // plus the signal number, for example 137 for SIGKILL, which is 9.
    for (int waited = 0; waited < PATIENCE_MS; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  std::string readUntil(bool oneLine) {
    std::string text;
    pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
    char c = 0;
    // Reads one byte at a time, so nothing past the newline is consumed before a later call; each
    // byte may wait up to PATIENCE_MS, and a timeout, end of file or error ends the text.
    while (poll(&ready, 1, PATIENCE_MS) == 1 && read(out_, &c, 1) == 1) {
      if (oneLine && c == '\n') break;
      text.push_back(c);
    }
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
};

// An envelope carrying the given JSON header and no blobs.
std::vector<uint8_t> envelope(nlohmann::json header) {
  return corvex::service::encodeEnvelope(corvex::service::Envelope{.header = std::move(header), .blobs = {}});
}

// Decodes a reply body and keeps only its header.
nlohmann::json replyHeader(const std::string& body) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return corvex::service::decodeEnvelope(bytes, {}).header;
}

// Sends raw request text and returns the answer: its head and a body of Content-Length bytes.
std::string rawExchange(int port, const std::string& text) {
  // If the connect or the write fails, nothing is read and the answer is empty.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    char buffer[4096];
    ssize_t got = 0;
    const auto complete = [&answer] {
      const auto headEnd = answer.find("\r\n\r\n");
      const auto lengthAt = answer.find("Content-Length: ");
      // Complete once the head has ended and the bytes after it reach Content-Length; stoul stops
      // at the \r. A head ending at offset 100 with a length of 20 needs 124 bytes. If the header
      // is missing, npos is not below headEnd, so reading goes on until a timeout or end of file.
      return headEnd != std::string::npos && lengthAt < headEnd && answer.size() >= headEnd + 4 + std::stoul(answer.substr(lengthAt + 16));
    };
    while (!complete() && poll(&ready, 1, PATIENCE_MS) == 1 && (got = read(fd, buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

class ServeTest : public ::testing::Test {
 protected:
  // Every test in the suite shares one server; the first line it prints is a JSON record holding
  // the port and the url.
  static void SetUpTestSuite() {
    server_ = new Child({"serve", "--json", "--quiet"});
    const auto started = nlohmann::json::parse(server_->readLine());
    port_ = started.at("port").get<int>();
    ASSERT_EQ(started.at("url"), "http://127.0.0.1:" + std::to_string(port_) + "/");
  }
  static void TearDownTestSuite() {
    // Deleting the Child kills and reaps the server.
    delete server_;
    server_ = nullptr;
  }
  // The Host or Origin authority that the server takes as its own.
  static std::string own(int port) { return "127.0.0.1:" + std::to_string(port); }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }
  // Posts to /api/core/<op> with the envelope media type; the per-test headers are added to the
  // request.
  httplib::Result post(const std::string& op, const std::vector<uint8_t>& body, const httplib::Headers& headers = {}) const {
    return client().Post("/api/core/" + op, headers, reinterpret_cast<const char*>(body.data()), body.size(),
                         "application/x-corvex-envelope");
  }

  static inline Child* server_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(ServeTest, ServesTheEditorWithItsPolicyAndFallbacks) {
  // Every editor route, including /extract with and without a trailing slash, returns the exact
  // bytes of index.html together with the configured policy header.
  const auto indexFile = corvex::util::readWholeFile(CORVEX_SOURCE_DIR "/editor/index.html");
  const std::string index(indexFile.begin(), indexFile.end());
  for (const std::string path : {"/", "/index.html", "/extract", "/extract/"}) {
    const auto page = client().Get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_EQ(page->body, index) << path;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html") << path;
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), corvex::content_store::configuredContentSecurityPolicy()) << path;
  }
  // "%2E" is a percent-encoded '.', and the path carries a query as well; scripts are served as
  // JavaScript without the policy header.
  for (const std::string path : {"/main.js", "/web/pdf.mjs", "/main%2Ejs?v=2"}) {
    const auto script = client().Get(path);
    ASSERT_TRUE(script) << path;
    EXPECT_EQ(script->status, 200) << path;
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript") << path;
    EXPECT_FALSE(script->has_header("Content-Security-Policy")) << path;
    EXPECT_FALSE(script->body.empty()) << path;
  }
  // API operations answer only to POST.
  const auto apiByGet = client().Get("/api/core/version");
  ASSERT_TRUE(apiByGet);
  EXPECT_EQ(apiByGet->status, 405);
}

TEST_F(ServeTest, RefusesForeignHostsAndOrigins) {
  const auto request = envelope(nlohmann::json::object());
  // Another host name, the server's own address on the next port, a Host without a port, a foreign
  // Origin, the "null" Origin, the right address under https, and the right scheme on the next
  // port.
  const std::vector<httplib::Headers> foreign{
      {{"Host", "evil.example:" + std::to_string(port_)}},
      {{"Host", own(port_ + 1)}},
      {{"Host", "127.0.0.1"}},
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Origin", "https://" + own(port_)}},
      {{"Origin", "http://" + own(port_ + 1)}},
  };
  for (const auto& headers : foreign) {
    const auto page = client().Get("/", headers);
    const auto call = post("version", request, headers);
    ASSERT_TRUE(page && call);
    EXPECT_EQ(page->status, 403) << headers.begin()->second;
    EXPECT_EQ(call->status, 403) << headers.begin()->second;
    EXPECT_EQ(call->body.find("CVX1"), std::string::npos);
  }
  // An Origin matching the server's own address is accepted, and so is localhost used for both
  // Host and Origin.
  const std::vector<httplib::Headers> ownHeaders{
      {{"Origin", "http://" + own(port_)}},
      {{"Host", "localhost:" + std::to_string(port_)}, {"Origin", "http://localhost:" + std::to_string(port_)}},
  };
  for (const auto& headers : ownHeaders) {
    const auto call = post("version", request, headers);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
  }
}

TEST_F(ServeTest, AnswersCoreCallsAndJobsWithEnvelopes) {
  const auto version = post("version", envelope(nlohmann::json::object()));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->get_header_value("Content-Type"), "application/x-corvex-envelope");
  // The reply header must hold exactly these three keys.
  EXPECT_EQ(replyHeader(version->body), (nlohmann::json{{"ok", true}, {"product", "CorvexPDF"}, {"version", "1.0.19"}}));

  const auto unknown = post("redact-everything", envelope(nlohmann::json::object()));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(replyHeader(unknown->body), (nlohmann::json{{"ok", false}, {"error", "Unknown operation: redact-everything."}}));

  const auto started = post("job-start", envelope({{"op", "version"}}));
  ASSERT_TRUE(started);
  // job-start replies with an id; the operation's state is then read through job-status.
  const std::string jobId = replyHeader(started->body).at("jobId");
  nlohmann::json status = nlohmann::json::object();
  // Polls without pausing, up to 1000 times; if the state never reaches "done", the check after
  // the loop fails.
  for (int attempt = 0; attempt < 1000 && status.value("state", "") != "done"; ++attempt) {
    const auto polled = post("job-status", envelope({{"jobId", jobId}}));
    ASSERT_TRUE(polled);
    status = replyHeader(polled->body);
  }
  EXPECT_EQ(status["state"], "done");
  // job-result returns the finished operation's own reply header.
  const auto result = post("job-result", envelope({{"jobId", jobId}}));
  ASSERT_TRUE(result);
  EXPECT_EQ(replyHeader(result->body).at("version"), "1.0.19");
}

TEST_F(ServeTest, RefusesBodiesOverTheSizeLimitBeforeReadingThem) {
  // Declares a body far larger than the 536870912-byte limit named in the reply, yet sends only
  // four bytes, so a 413 shows the server judged the declared length without waiting for the body.
  const std::string answer =
      rawExchange(port_, "POST /api/core/version HTTP/1.1\r\nHost: " + own(port_) +
                             "\r\nContent-Length: 1099511627776\r\nContent-Type: application/x-corvex-envelope\r\n\r\nCVX1");
  ASSERT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  const auto body = answer.substr(answer.find("\r\n\r\n") + 4);
  EXPECT_EQ(replyHeader(body), (nlohmann::json{{"ok", false}, {"error", "The request is larger than the limit of 536870912 bytes."}}));
}

TEST(ServeProcessTest, PrintsItsAddressAndStopsCleanlyOnSignals) {
  // Each signal gets a fresh server.
  for (const int number : {SIGTERM, SIGINT}) {
    Child server({"serve"});
    const std::string line = server.readLine();
    const std::string prefix = "CorvexPDF is serving at http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // stoi stops at the '/' that follows the port.
    const int port = std::stoi(line.substr(prefix.size()));
    const auto page = httplib::Client("127.0.0.1", port).Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    server.signal(number);
    // A clean stop exits with 0; if the signal itself ended the process, waitForExit would report
    // 128 plus its number.
    EXPECT_EQ(server.waitForExit(), 0) << strsignal(number);
  }
}

TEST(CommandLineTest, FollowsTheExitCodeConventions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;  // expected standard output, or a part of it after "..."
  };
  // No command, an unknown command, a port above 65535 or a port that is not a number each exit 2;
  // an expected output starting with "..." is matched as a substring.
  const std::vector<Case> cases{
      {{"--version"}, 0, "1.0.19\n"},
      {{"--help"}, 0, "...Example:\n  corvex serve --port 8080 --open"},
      {{"serve", "--help"}, 0, "...--port"},
      {{}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"serve", "--port", "70000"}, 2, ""},
      {{"serve", "--port", "http"}, 2, ""},
  };
  for (const auto& c : cases) {
    Child child(c.args);
    // All output is read before waiting, so the child never blocks on a full pipe.
    const std::string output = child.readAll();
    // Labels failures with the first and last argument.
    const std::string joined = c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : "");
    EXPECT_EQ(child.waitForExit(), c.exitCode) << joined;
    if (c.output.rfind("...", 0) == 0) {
      EXPECT_NE(output.find(c.output.substr(3)), std::string::npos) << joined << ": " << output;
    } else {
      EXPECT_EQ(output, c.output) << joined;
    }
  }
}

}  // namespace
