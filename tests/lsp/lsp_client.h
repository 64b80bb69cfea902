// A client of the language server for tests: framed messages both ways over two descriptors,
// each wait bounded, so that a server that hangs fails a test instead of stopping it.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class LspConnection {
 public:
  // Writes to to_server and reads from from_server; closes both when it goes.
  LspConnection(int to_server, int from_server);
  virtual ~LspConnection();
  LspConnection(const LspConnection&) = delete;
  LspConnection& operator=(const LspConnection&) = delete;

  void send(const nlohmann::json& message);
  // Bytes as they are, framing and all.
  void send_raw(std::string_view bytes);
  void notify(const std::string& method, nlohmann::json params);
  // Sends a request; its id.
  int send_request(const std::string& method, nlohmann::json params);
  // Sends a request and waits for its answer (the whole message), keeping the notifications
  // that come first; a null value when none comes within timeout_ms.
  nlohmann::json request(const std::string& method, nlohmann::json params, int timeout_ms = 10000);
  // The next message, or nullopt when none comes within timeout_ms or the server's output ends.
  std::optional<nlohmann::json> read(int timeout_ms = 10000);
  // The first message (notifications kept first) that fits, waiting up to timeout_ms.
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& fits,
                                         int timeout_ms = 10000);
  // The next publishDiagnostics of uri with that version.
  std::optional<nlohmann::json> diagnostics(const std::string& uri, long long version,
                                            int timeout_ms = 10000);

  // initialize (with capabilities) and initialized; the result.
  nlohmann::json initialize(nlohmann::json capabilities = nlohmann::json::object());
  void open(const std::string& uri, const std::string& text, long long version = 1);

  void close_input();
  void close_output();
  // Whether the server's output has ended.
  bool output_ended() const { return ended_; }

  std::deque<nlohmann::json> kept;  // messages read while waiting for another

 private:
  int to_;
  int from_;
  std::string buffer_;
  bool ended_ = false;
  int next_id_ = 0;
};

// The quorble-lsp program, started with pipes for its standard input and output.
class LspProcess : public LspConnection {
 public:
  explicit LspProcess(const std::vector<std::string>& arguments = {})
      : LspProcess(spawn(arguments)) {}
  ~LspProcess() override;
  // Its exit status once it has ended, waiting up to timeout_ms; -1 if it is still running.
  int wait(int timeout_ms = 10000);
  pid_t pid() const { return pid_; }

 private:
  struct Spawned {
    int to, from;
    pid_t pid;
  };
  explicit LspProcess(Spawned spawned)
      : LspConnection(spawned.to, spawned.from), pid_(spawned.pid) {}
  static Spawned spawn(const std::vector<std::string>& arguments);
  pid_t pid_;
  bool reaped_ = false;
};

// A text document item's URI for the tests.
inline constexpr char TEST_URI[] = "file:///tmp/test.quorble";
