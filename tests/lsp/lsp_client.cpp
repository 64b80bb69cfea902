/*
 * Exchanges JSON-RPC messages with a language server over two descriptors, and runs that server as
 * a child process. Requests and notifications go through send, which frames them for send_raw.
 * Incoming bytes gather in buffer_ until read can cut out a whole message. wait_for builds on read
 * and puts messages that do not fit into kept, where later waits look first.
 */
#include "tests/lsp/lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using nlohmann::json;

namespace {

// The steady clock keeps deadlines right even if the system time is set during a wait.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LspConnection::LspConnection(int to_server, int from_server) : to_(to_server), from_(from_server) {}

LspConnection::~LspConnection() {
  close_input();
  close_output();
}

void LspConnection::send_raw(std::string_view bytes) {
  // A pipe may take only part of the bytes, so the loop goes on with the rest. After close_input,
  // to_ is -1 and nothing is written.
  while (!bytes.empty() && to_ >= 0) {
    const ssize_t n = ::write(to_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the server is gone: what it answered shows that
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void LspConnection::send(const json& message) {
  const std::string body = message.dump();
  // The length counts bytes, not characters, as the protocol asks: the body {} goes out under
  // Content-Length: 2.
  send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspConnection::notify(const std::string& method, json params) {
  send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

int LspConnection::send_request(const std::string& method, json params) {
  const int id = ++next_id_;
  send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  return id;
}

json LspConnection::request(const std::string& method, json params, int timeout_ms) {
  const int id = send_request(method, std::move(params));
  const std::optional<json> answer = wait_for(
      [id](const json& message) {
        // The server numbers its own requests, so an equal id alone proves nothing; an answer has
        // no method.
        return !message.contains("method") && message.contains("id") && message["id"] == id;
      },
      timeout_ms);
  return answer ? *answer : json();
}

std::optional<json> LspConnection::read(int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    // The buffer comes before the poll because one block may have brought several messages.
    const size_t header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::string header = buffer_.substr(0, header_end);
      const size_t field = header.find("Content-Length: ");
      EXPECT_NE(field, std::string::npos) << header;
      if (field == std::string::npos) return std::nullopt;
      const size_t length = std::strtoul(header.c_str() + field + 16, nullptr, 10);
      // With the header "Content-Length: 20", header_end is 18 and the message is whole at 18 + 4
      // + 20 = 42 bytes. Anything beyond stays for the next call.
      if (buffer_.size() >= header_end + 4 + length) {
        const std::string body = buffer_.substr(header_end + 4, length);
        buffer_.erase(0, header_end + 4 + length);
        // With exceptions off, a malformed body gives a discarded value, which fails the test
        // below.
        json message = json::parse(body, nullptr, false);
        EXPECT_FALSE(message.is_discarded()) << body;
        return message;
      }
    }
    if (ended_) return std::nullopt;
    const int64_t left = deadline - now_ms();
    if (left <= 0) return std::nullopt;
    pollfd ready{from_, POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char block[65536];
    const ssize_t got = ::read(from_, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The next round still looks in the buffer before ended_ stops the loop.
      ended_ = true;
      continue;
    }
    buffer_.append(block, static_cast<size_t>(got));
  }
}

std::optional<json> LspConnection::wait_for(const std::function<bool(const json&)>& fits,
                                            int timeout_ms) {
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (fits(*it)) {
      json found = std::move(*it);
      kept.erase(it);
      return found;
    }
  }
  // One deadline covers all the reads, so a stream of unrelated messages cannot prolong the wait.
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) return std::nullopt;
    std::optional<json> message = read(static_cast<int>(left));
    if (!message) return std::nullopt;
    if (fits(*message)) return message;
    kept.push_back(std::move(*message));
  }
}

std::optional<json> LspConnection::diagnostics(const std::string& uri, long long version,
                                               int timeout_ms) {
  return wait_for(
      [&](const json& message) {
        // Answers have no method and stop here, before params is looked up. A notification without
        // a version counts as -1.
        return message.value("method", "") == "textDocument/publishDiagnostics" &&
               message["params"]["uri"] == uri &&
               message["params"].value("version", -1LL) == version;
      },
      timeout_ms);
}

json LspConnection::initialize(json capabilities) {
  const json answer = request(
      "initialize",
      {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", std::move(capabilities)}});
  notify("initialized", json::object());
  return answer.contains("result") ? answer["result"] : json();
}

void LspConnection::open(const std::string& uri, const std::string& text, long long version) {
  notify("textDocument/didOpen",
         {{"textDocument",
           {{"uri", uri}, {"languageId", "quorble"}, {"version", version}, {"text", text}}}});
}

void LspConnection::close_input() {
  if (to_ >= 0) ::close(to_);
  // The -1 makes a second close do nothing; the number may by then belong to another open file.
  to_ = -1;
}

void LspConnection::close_output() {
  if (from_ >= 0) ::close(from_);
  from_ = -1;
}

LspProcess::Spawned LspProcess::spawn(const std::vector<std::string>& arguments) {
  int in[2], out[2];
  // Close-on-exec drops the child's spare pipe ends at execv. If the server kept the write end of
  // its own input, it would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::vector<char*> argv{const_cast<char*>(QUORBLE_LSP_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(QUORBLE_LSP_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return Spawned{in[1], out[0], pid};
}

int LspProcess::wait(int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // A death by signal is told apart from an exit: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (now_ms() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

LspProcess::~LspProcess() {
  // Closing the pipes first lets the server see its input end and exit by itself; it is killed
  // only if it still runs after five seconds.
  close_input();
  close_output();
  if (!reaped_ && wait(5000) < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}
