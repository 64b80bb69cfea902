// quorble-lsp spoken to as an editor speaks to it: the program itself over pipes, and, where a
// test must see inside a check (a survey that a newer change cancels), the server on a thread of
// the test with a stand-in for the checker.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "tests/lsp/lsp_client.h"

using nlohmann::json;

// clang says so through __has_feature, g++ through __SANITIZE_ADDRESS__.
#if defined(__has_feature)
#define QUORBLE_HAS_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
// Without __has_feature this is plainly 0, and the guard on the memory check of the large document
// then rests on __SANITIZE_ADDRESS__ alone.
#define QUORBLE_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

// Three mistakes: a name mistyped (line 2), a name never defined (line 4), a template nothing
// uses (line 5).
const std::string SOURCE =
    "/* a grammar with three mistakes */\n"
    "story: {The $animal $verb.} | {A $animle once $verb.};\n"
    "animal: {fox} | {owl} | {marsh $animal};\n"
    "verb: {sang} | {slept $where};\n"
    "unused: {never};\n";

json text_document(const std::string& uri = TEST_URI) { return {{"uri", uri}}; }
// Lines and characters count from 0, and a character is a unit of the position encoding agreed on
// in initialize: UTF-16 units unless the test offered something else.
json at(size_t line, size_t character, const std::string& uri = TEST_URI) {
  return {{"textDocument", text_document(uri)},
          {"position", {{"line", line}, {"character", character}}}};
}
json range(size_t line, size_t start, size_t end_line, size_t end) {
  return {{"start", {{"line", line}, {"character", start}}},
          {"end", {{"line", end_line}, {"character", end}}}};
}
json range(size_t line, size_t start, size_t end) { return range(line, start, line, end); }

// The (code, start line, start character) of each diagnostic of a publication.
std::vector<std::tuple<std::string, int, int>> places_of(const json& publication) {
  std::vector<std::tuple<std::string, int, int>> places;
  for (const json& d : publication["params"]["diagnostics"]) {
    places.emplace_back(d["code"], d["range"]["start"]["line"], d["range"]["start"]["character"]);
  }
  return places;
}

// Order and repeats are kept, so comparing the result with a list also checks the order of the
// findings and that none is published twice.
std::vector<std::string> codes_of(const json& publication) {
  std::vector<std::string> codes;
  for (const json& d : publication["params"]["diagnostics"]) codes.push_back(d["code"]);
  return codes;
}

// An answer that is no error gives the empty string, so a comparison with an expected message
// fails without throwing.
std::string error_message(const json& answer) {
  return answer.contains("error") ? answer["error"].value("message", "") : "";
}

// The text after applying a WorkspaceEdit's edits of uri (ranges in UTF-16, ASCII texts only).
std::string applied(std::string text, const json& edit, const std::string& uri = TEST_URI) {
  // The start offset comes first in each tuple, because the sort below goes by it.
  std::vector<std::tuple<size_t, size_t, std::string>> edits;
  auto offset = [&text](const json& position) {
    size_t at = 0;
    for (int line = position["line"]; line > 0; --line) at = text.find('\n', at) + 1;
    return at + position["character"].get<size_t>();
  };
  // The edit is const, so looking up a key does not add it: the caller has to pass an edit that
  // holds changes for uri.
  for (const json& e : edit["changes"][uri]) {
    edits.emplace_back(offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"]);
  }
  // Sorting through reverse iterators puts the last edit first. The offsets were all taken from
  // the untouched text, and replacing from the end backwards keeps those still to come valid; from
  // the front, the first "verb" shortened to "act" would leave each later offset one too high.
  std::sort(edits.rbegin(), edits.rend());
  for (const auto& [begin, end, new_text] : edits) text.replace(begin, end - begin, new_text);
  return text;
}

// Gtest builds a new fixture for each test, so each test talks to a server process of its own and
// no document or version number carries over to the next.
class LspTest : public testing::Test {
 protected:
  // An initialized server with SOURCE open, its quick findings read.
  void open_source(const std::string& source = SOURCE) {
    server.initialize();
    server.open(TEST_URI, source);
    // A failed ASSERT in a helper leaves only the helper, and the test body goes on. Only the
    // first publication of version 1 is read here; the survey's may still follow, which is why
    // later waits name the version they want.
    ASSERT_TRUE(server.diagnostics(TEST_URI, 1));
  }
  LspProcess server;
};

// ---- Lifecycle ----

TEST(LspLifecycle, RefusesRequestsBeforeInitializeAndAfterShutdown) {
  // The test walks one process through its states in order: before initialize, in service, after
  // shutdown, gone. The same hover request draws -32002 in the first and -32600 in the third, so
  // the steps cannot be reordered.
  LspProcess server;
  // Before initialize: requests get ServerNotInitialized, notifications are dropped.
  EXPECT_EQ(server.request("textDocument/hover", at(0, 0))["error"]["code"], -32002);
  server.open(TEST_URI, SOURCE);
  const json result = server.initialize();
  EXPECT_EQ(result["capabilities"]["positionEncoding"], "utf-16");
  EXPECT_EQ(result["capabilities"]["textDocumentSync"]["change"], 2);
  EXPECT_EQ(result["serverInfo"]["name"], "quorble-lsp");
  // The document opened before initialize was dropped with its notification.
  EXPECT_EQ(server.request("textDocument/documentSymbol",
                           {{"textDocument", text_document()}})["error"]["code"],
            -32602);
  // Initialize is allowed once: a second one is an invalid request and leaves the session running,
  // as the shutdown answered next shows.
  EXPECT_EQ(server.request("initialize", {{"capabilities", json::object()}})["error"]["code"],
            -32600);
  // A successful shutdown has a result member whose value is null. Asking for the member itself
  // tells this from an error answer, which has none.
  const json shutdown = server.request("shutdown", nullptr);
  EXPECT_TRUE(shutdown.contains("result") && shutdown["result"].is_null()) << shutdown;
  EXPECT_EQ(server.request("textDocument/hover", at(0, 0))["error"]["code"], -32600);
  server.notify("exit", nullptr);
  EXPECT_EQ(server.wait(), 0);
}

// Status 0 is expected in just the rows that ask for shutdown, whether the end then comes by exit
// or by the end of the input. Each row needs its own process, since each one ends the server.
TEST(LspLifecycle, ExitsWithOneUnlessShutDownFirst) {
  struct Case {
    const char* what;
    bool initialize, shutdown, exit;
    int status;
  } cases[] = {
      {"exit after shutdown", true, true, true, 0},
      {"exit without shutdown", true, false, true, 1},
      {"exit before initialize", false, false, true, 1},
      {"input ended after shutdown", true, true, false, 0},
      {"input ended without shutdown (the client vanished)", true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LspProcess server;
    if (c.initialize) server.initialize();
    if (c.shutdown) {
      EXPECT_TRUE(server.request("shutdown", nullptr).contains("result"));
    }
    if (c.exit) {
      server.notify("exit", nullptr);
    } else {
      // The end of the input stands for a client that went away without a word.
      server.close_input();
    }
    EXPECT_EQ(server.wait(), c.status);
  }
}

TEST(LspLifecycle, AClientThatVanishesEndsTheServer) {
  {
    SCOPED_TRACE("input ends inside a message");
    LspProcess server;
    server.initialize();
    server.open(TEST_URI, SOURCE);
    // The header promises 500 bytes and only the start of a body follows. The server must take the
    // end of the input as the end of the session instead of waiting for the rest.
    server.send_raw("Content-Length: 500\r\n\r\n{\"jsonrpc\": \"2.0\", ");
    server.close_input();
    EXPECT_EQ(server.wait(), 1);
  }
  {
    SCOPED_TRACE("the client stops reading: the next write fails");
    LspProcess server;
    server.initialize();
    server.close_output();
    server.open(TEST_URI, SOURCE);  // its findings cannot be written
    // These requests give the server further answers to write. They are sent without waiting for
    // an answer, because the test has closed the end it would read from. The status is 1 although
    // shutdown was asked for.
    for (int i = 0; i < 3; ++i) server.send_request("shutdown", nullptr);
    EXPECT_EQ(server.wait(), 1);
  }
}

// What the program writes and the status for arguments, standard error included.
std::pair<std::string, int> run_program(const std::string& arguments) {
  // Standard error is folded into the pipe so that one string holds both outputs, and the empty
  // standard input keeps a server that did start from waiting for a client. The arguments go
  // through the shell unquoted.
  const std::string command =
      std::string(QUORBLE_LSP_BINARY) + " " + arguments + " 2>&1 </dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
  // pclose waits for the program and gives a wait status, not an exit code. It is unpacked below,
  // with -1 for a program that a signal ended.
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Status 2 marks a wrong command line: an unknown option, and also a file name, as the server
// takes its documents from the client. For the file name only the status is checked, not the
// wording.
TEST(LspLifecycle, HelpVersionAndABadOption) {
  EXPECT_EQ(run_program("--version"),
            std::make_pair(std::string("quorble-lsp " QUORBLE_VERSION "\n"), 0));
  const auto [help, status] = run_program("--help");
  EXPECT_TRUE(help.starts_with("Usage: quorble-lsp [--stdio]\n")) << help;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_program("--bogus"),
            std::make_pair(std::string("quorble-lsp: unrecognized option '--bogus'\n"
                                       "Try 'quorble-lsp --help' for more information.\n"),
                           2));
  EXPECT_EQ(run_program("source.quorble").second, 2);
}

// ---- Malformed input ----

TEST(LspMalformed, EachBadMessageGetsItsErrorAndTheServerGoesOn) {
  // Rows about the content go through frame_message, so their header is right and only the body is
  // at fault. Rows about the header write their bytes out by hand.
  const auto framed = [](const std::string& body) { return frame_message(body); };
  // This is a valid request, used where only the length is wrong. A length of 20 cuts it to
  // {"jsonrpc":"2.0","id which is no JSON, and leaves the rest lying before the next header. A
  // length 40 too long swallows 40 bytes of the message that follows.
  const std::string good_body =
      R"({"jsonrpc":"2.0","id":50,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x"},"position":{"line":0,"character":0}}})";
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    // The id the error must carry: the request's own where it could be read, such as 7 or "seven",
    // and null where there was none to read or it was of a type an id cannot have.
    json id;
  } cases[] = {
      {"not JSON", framed(R"({"jsonrpc": "2.0", "id": 1, )"), -32700, nullptr},
      {"bytes that are not UTF-8", framed("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}"),
       -32700, nullptr},
      {"JSON that is no object", framed("[1, 2, 3]"), -32600, nullptr},
      {"no jsonrpc member", framed(R"({"id":7,"method":"shutdown"})"), -32600, 7},
      {"an id that is an object", framed(R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})"),
       -32600, nullptr},
      {"a method that is no string", framed(R"({"jsonrpc":"2.0","id":7,"method":5})"), -32600, 7},
      {"an unknown method", framed(R"({"jsonrpc":"2.0","id":"seven","method":"quorble/bogus"})"),
       -32601, "seven"},
      {"parameters that do not fit",
       framed(
           R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":5}})"),
       -32602, 7},
      {"a header without a length", "Content-Type: x\r\n\r\n{}", -32600, nullptr},
      {"a length that is no number", "Content-Length: lots\r\n\r\n{}", -32600, nullptr},
      {"a length too short", "Content-Length: 20\r\n\r\n" + good_body, -32700, nullptr},
      {"a length too long",
       "Content-Length: " + std::to_string(good_body.size() + 40) + "\r\n\r\n" + good_body, -32700,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LspProcess server;
    server.initialize();
    server.send_raw(c.bytes);
    // Well-formed requests after it: the last is answered, whatever the bad one took of the
    // others.
    for (int id = 100; id < 104; ++id) {
      // No such method exists, so each of these that gets through is answered with an error too.
      // That is why the search below has to leave out ids 100 to 103.
      server.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "quorble/nothing"}});
    }
    const std::optional<json> error = server.wait_for([](const json& m) {
      return m.contains("error") && m["id"] != 100 && m["id"] != 101 && m["id"] != 102 &&
             m["id"] != 103;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["error"]["code"], c.code) << *error;
    EXPECT_EQ((*error)["id"], c.id);
    // An answer to the last request shows that the server has found the start of a message again.
    // value() is used because a notification has no id member.
    EXPECT_TRUE(server.wait_for([](const json& m) { return m.value("id", json()) == 103; }));
    EXPECT_EQ(server.request("shutdown", nullptr)["result"], nullptr);
    server.notify("exit", nullptr);
    EXPECT_EQ(server.wait(), 0);
  }
}

// The server on a thread of the test, over pipes, with the checker or a stand-in.
class ServerThread {
 public:
  // Of the pipe "in" the server reads in[0] and the client writes in[1]; of "out" the server
  // writes out[1] and the client reads out[0]. O_CLOEXEC keeps a program started meanwhile from
  // inheriting an end and so holding a pipe open after its owner closed it. The checks are EXPECT
  // because a constructor cannot use ASSERT, which returns a value.
  explicit ServerThread(CheckFunction check = check_text, size_t max_message = MAX_MESSAGE_SIZE) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The descriptors are stored before the thread starts, since the thread reads them through
    // this.
    server_in_ = in[0];
    server_out_ = out[1];
    client = std::make_unique<LspConnection>(in[1], out[0]);
    // The launch policy makes this a real thread at once; with a deferred one, run() would not
    // start until someone asked for the status. The thread closes the server's ends itself after
    // run(), so the client sees the end of the output.
    status_ = std::async(std::launch::async, [this, check, max_message] {
      const int status = Server(server_in_, server_out_, check, max_message).run();
      ::close(server_in_);
      ::close(server_out_);
      return status;
    });
  }
  // The status run() returned, once the client's end is closed; -1 if it did not return soon.
  int finish(int timeout_ms = 5000) {
    client->close_input();
    // After a timeout the future stays valid, and the destructor still waits for the thread, then
    // without a limit.
    if (status_.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
      return -1;
    }
    // get() empties the future, so finish() must not be called again once it has returned a
    // status.
    return status_.get();
  }
  // Both ends are closed before the wait, so that a server blocked in a read or in a write to a
  // full pipe comes loose; waiting first could hang. After finish() the input is closed a second
  // time here, which close_input() has to bear, and the future is no longer valid, so the wait is
  // skipped.
  ~ServerThread() {
    client->close_input();
    client->close_output();
    if (status_.valid()) status_.wait();
  }
  std::unique_ptr<LspConnection> client;

 private:
  // The server's ends of the pipes. The thread closes them when run() returns, so the destructor
  // must not.
  int server_in_, server_out_;
  std::future<int> status_;
};

// With the limit at 4096 bytes, the 10000 spaces alone make the message too large. The hover
// afterwards shows both halves of the rule: it is answered, so the large body was read to its end,
// and with -32602, so the document was never opened.
TEST(LspMalformed, AMessageOverTheLimitIsReadPastAndAnswered) {
  ServerThread thread(check_text, 4096);
  LspConnection& client = *thread.client;
  client.initialize();
  client.open(TEST_URI, std::string(10000, ' ') + SOURCE);  // too large: dropped
  // This takes the next message, whatever it is, so the error has to come before anything else,
  // although the message at fault was a notification with no id to answer to.
  const std::optional<json> error = client.read();
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["error"]["code"], -32600);
  EXPECT_EQ(client.request("textDocument/hover", at(0, 0))["error"]["code"], -32602);
  EXPECT_EQ(thread.finish(), 1);
}

// ---- Document sync and findings ----

TEST_F(LspTest, FullAndIncrementalChangesAreCheckedAtOnce) {
  open_source();
  const auto change = [this](long long version, json events) {
    server.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", TEST_URI}, {"version", version}}},
                   {"contentChanges", std::move(events)}});
    return server.diagnostics(TEST_URI, version).value_or(json());
  };
  using Places = std::vector<std::tuple<std::string, int, int>>;
  // "$animle" (line 1, characters 33 to 39) corrected.
  EXPECT_EQ(places_of(change(2, {{{"range", range(1, 36, 40)}, {"text", "imal"}}})),
            (Places{{"undefined-name", 3, 22}, {"unused", 4, 0}}));
  // Two events in one change: a line put before everything, then "unused" used in it.
  EXPECT_EQ(places_of(change(3, {{{"range", range(0, 0, 0)}, {"text", "\n"}},
                                 {{"range", range(0, 0, 0)}, {"text", "/* $unused */"}}})),
            (Places{{"undefined-name", 4, 22}, {"unused", 5, 0}}));
  // The whole text.
  EXPECT_EQ(places_of(change(4, {{{"text", "s: {$t};\nt: {x};\nt: {y};\n"}}})),
            (Places{{"duplicate-name", 2, 0}}));
  const json symbols =
      server.request("textDocument/documentSymbol", {{"textDocument", text_document()}})["result"];
  // Both templates named t are listed, in the order of the source, so index 1 is the first of
  // them, the one with {x}.
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[1]["name"], "t");
  EXPECT_EQ(symbols[1]["children"][0]["name"], "{x}");
}

// The findings of quorble-check SOURCE, as (line, column, severity, kind, message).
using Report = std::tuple<int, int, int, std::string, std::string>;
std::vector<Report> check_program_findings(const std::string& source) {
  // This must be a writable array: mkstemp puts the name it chose in place of the X's, and that
  // name is then used for the command, for stripping the lines and for the removal.
  char path[] = "/tmp/quorble-lsp-test-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, source.data(), source.size()), static_cast<ssize_t>(source.size()));
  ::close(fd);
  const std::string command = std::string(QUORBLE_CHECK_BINARY) + " " + path;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<Report> findings;
  char line[8192];
  // One finding is read per line. A line longer than the buffer would come in pieces and be parsed
  // wrongly, hence the generous size.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    text.pop_back();
    text.erase(0, std::strlen(path));
    // ":LINE:COLUMN", ":LINE" or nothing, then ": error: " or ": warning: ".
    int numbers[2] = {0, 0};
    // From ":2:34: error: ..." the first round takes 2 and leaves ":34: error: ...", and the
    // second takes 34 and leaves ": error: ...". A finding about the whole source has a space
    // after its colon, so the loop stops at once and both numbers stay 0.
    for (int& number : numbers) {
      if (text[0] != ':' || !std::isdigit(static_cast<unsigned char>(text[1]))) break;
      number = std::stoi(text.substr(1));
      text.erase(0, text.find(':', 1));
    }
    const bool error = text.starts_with(": error: ");
    // 9 and 11 are the lengths of ": error: " and ": warning: ".
    text.erase(0, error ? 9 : 11);
    // The kind stands in brackets at the end, so the search runs from the right and a bracket
    // inside the message does no harm. For "x [join]" kind is 1, and the substring of 4 characters
    // from 3 is "join".
    const size_t kind = text.rfind(" [");
    // 1 and 2 are the protocol's numbers for error and warning, so the tuple compares directly
    // with a published severity.
    findings.emplace_back(numbers[0], numbers[1], error ? 1 : 2,
                          text.substr(kind + 2, text.size() - kind - 3), text.substr(0, kind));
  }
  ::pclose(pipe);
  ::unlink(path);
  return findings;
}

TEST_F(LspTest, PublishesEveryFindingOfTheCheckerTheSurveysSecond) {
  // L ends in a bare "$" and R comes out as "z" by way of S, so the two meet as "$z", a reference
  // that stands nowhere in the source. Reading the templates one by one cannot find it.
  const std::string joined = "t: {$L$R}; L: {q$}; R: {$S}; S: {z}; z: {JOINED};\n";
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"three mistakes", SOURCE},
      {"a name formed across an insertion, which only the survey sees", joined},
      {"a syntax error", "s: {a} | x {b};\n"},
      {"about the whole source", "/* nothing */\n"},
      {"carriage returns and a stray semicolon", "s: {a $b};\r\n;\r\nb: {c};\r\n"},
  };
  server.initialize();
  long long version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++version;
    // One server takes all the sources: the first is opened as version 1, and each later one
    // replaces the whole text under the next version. The version numbers are what keeps the
    // publications of different cases apart.
    if (version == 1) {
      server.open(TEST_URI, c.source);
    } else {
      server.notify("textDocument/didChange",
                    {{"textDocument", {{"uri", TEST_URI}, {"version", version}}},
                     {"contentChanges", {{{"text", c.source}}}}});
    }
    // The same call twice, taking the publications in the order they arrive: the quick findings
    // first, then the full list once the survey is done. A version with a single publication makes
    // the second call fail.
    const std::optional<json> quick = server.diagnostics(TEST_URI, version);
    const std::optional<json> survey = server.diagnostics(TEST_URI, version);
    ASSERT_TRUE(quick && survey);
    // For these sources (ASCII, no tabs) a character is a byte and a screen column.
    std::vector<Report> published;
    for (const json& d : (*survey)["params"]["diagnostics"]) {
      EXPECT_EQ(d["source"], "quorble-check");
      // The protocol counts lines and characters from 0, the checker's report from 1.
      published.emplace_back(d["range"]["start"]["line"].get<int>() + 1,
                             d["range"]["start"]["character"].get<int>() + 1, d["severity"],
                             d["code"], d["message"]);
    }
    auto expected = check_program_findings(c.source);
    // A whole-source finding stands at the start of the first line.
    for (auto& finding : expected) {
      if (std::get<0>(finding) == 0)
        finding = {1, 1, std::get<2>(finding), std::get<3>(finding), std::get<4>(finding)};
    }
    // The vectors are compared whole, so the order of the findings must match that of the command
    // line program too.
    EXPECT_EQ(published, expected);
    if (c.source == joined) {
      const std::vector<std::string> quick_codes = codes_of(*quick);
      EXPECT_EQ(std::count(quick_codes.begin(), quick_codes.end(), "join"), 0);
      EXPECT_EQ(codes_of(*survey), std::vector<std::string>{"join"});
    }
  }
}

// A stand-in for the checker whose survey of a source holding "SLOW" runs until it is cancelled,
// and tells what it saw.
struct SlowSurvey {
  // Both members are atomic because the checker function writes them on the server's side while
  // the test's thread polls them.
  std::atomic<int> surveys{0};
  std::atomic<bool> saw_cancel{false};
  // The returned function holds a pointer to this object, so the object has to outlive the server
  // that uses it.
  CheckFunction function() {
    return [this](std::string_view source, bool survey, const volatile int* cancel) {
      // Only the survey of a marked source is held up. Its quick check goes to the real checker
      // like everything else, so the test still gets the first publication.
      if (survey && source.find("SLOW") != std::string_view::npos) {
        ++surveys;
        // The limit keeps a cancellation that never comes from hanging the test; saw_cancel then
        // stays false and the test fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The flag is a plain volatile int that another thread sets, so it is read with an atomic
        // builtin.
        while (__atomic_load_n(cancel, __ATOMIC_RELAXED) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The flag is read again because the loop also ends at the deadline, and only a real
        // cancellation may count.
        saw_cancel = __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
        DocumentCheck cancelled;
        cancelled.cancelled = saw_cancel;
        return cancelled;
      }
      return check_text(source, survey, cancel);
    };
  }
};

TEST(LspSurvey, ANewerChangeCancelsTheRunningSurveyWhichHoldsUpNoRequest) {
  // Declared before the thread so that it is destroyed after it: the server may call into slow
  // until the thread has ended.
  SlowSurvey slow;
  ServerThread thread(slow.function());
  LspConnection& client = *thread.client;
  client.initialize();
  client.open(TEST_URI, "/* SLOW */\n" + SOURCE);
  ASSERT_TRUE(client.diagnostics(TEST_URI, 1));
  // The survey runs; requests are answered meanwhile.
  const auto started = std::chrono::steady_clock::now();
  // The change below must meet a survey that is already running, or there would be nothing to
  // cancel, so the test waits for the counter first.
  while (slow.surveys == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(slow.surveys, 1);
  const json hover = client.request("textDocument/hover", at(2, 1), 2000);
  EXPECT_TRUE(hover.contains("result") && hover["result"].contains("contents")) << hover;

  client.notify("textDocument/didChange", {{"textDocument", {{"uri", TEST_URI}, {"version", 2}}},
                                           {"contentChanges", {{{"text", SOURCE}}}}});
  const std::optional<json> quick = client.diagnostics(TEST_URI, 2);
  const std::optional<json> survey = client.diagnostics(TEST_URI, 2);
  ASSERT_TRUE(quick && survey);
  EXPECT_TRUE(slow.saw_cancel);
  EXPECT_EQ(codes_of(*survey),
            (std::vector<std::string>{"undefined-name", "undefined-name", "unused"}));
  // Nothing of the cancelled survey was published, before or after.
  for (const json& kept : client.kept) {
    EXPECT_FALSE(kept.value("method", "") == "textDocument/publishDiagnostics" &&
                 kept["params"]["version"] == 1)
        << kept;
  }
  // That nothing comes can only be shown by waiting a while; 300 ms is the price of each run.
  EXPECT_FALSE(client.diagnostics(TEST_URI, 1, 300));

  // A survey running when the client goes is cancelled too, and the server ends at once.
  client.notify("textDocument/didChange", {{"textDocument", {{"uri", TEST_URI}, {"version", 3}}},
                                           {"contentChanges", {{{"text", "/* SLOW */"}}}}});
  ASSERT_TRUE(client.diagnostics(TEST_URI, 3));
  // The 10 seconds count from started, near the beginning of the test, not from this change.
  while (slow.surveys < 2 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The first cancellation left the flag true. It is cleared only once the second survey is
  // running, and that survey writes it when it ends, so a true value below can come from nowhere
  // else.
  slow.saw_cancel = false;
  // The status is 1 because no shutdown was asked for. The limit of 2 seconds is again far below
  // the survey's own 20, so the end of the input has to cancel it.
  EXPECT_EQ(thread.finish(2000), 1);
  EXPECT_TRUE(slow.saw_cancel);
}

// ---- Requests ----

TEST_F(LspTest, GoesToTheDefinitionOfAReference) {
  open_source();
  struct Case {
    size_t line, character;
    json expected;  // the range of the definition's name, or null
  } cases[] = {
      {1, 12, range(2, 0, 6)},  // on the "$" of "$animal"
      {1, 15, range(2, 0, 6)},  // inside its name
      {1, 19, range(2, 0, 6)},  // right after it
      {2, 32, range(2, 0, 6)},  // "$animal" inside animal itself
      {1, 21, range(3, 0, 4)},  // "$verb"
      {2, 3, range(2, 0, 6)},   // on a definition's own name
      {1, 36, nullptr},         // "$animle" names no template
      {1, 8, nullptr},          // plain text
      {0, 5, nullptr},          // a remark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.character);
    const json answer = server.request("textDocument/definition", at(c.line, c.character));
    if (c.expected.is_null()) {
      EXPECT_TRUE(answer["result"].is_null()) << answer;
    } else {
      EXPECT_EQ(answer["result"]["uri"], TEST_URI);
      EXPECT_EQ(answer["result"]["range"], c.expected);
    }
  }
}

TEST_F(LspTest, FindsEveryReferenceThatNamesTheTemplate) {
  // The second "animal" is never named: a reference names the first of its name.
  open_source(SOURCE + "animal: {cat};\nlist: {$animal$animal, $animal2}; animal2: {x};\n");
  // Asks for the references at a position and returns their ranges in the order of the answer, so
  // the comparisons below check the order as well.
  const auto references = [this](size_t line, size_t character, bool declaration) {
    json params = at(line, character);
    params["context"] = {{"includeDeclaration", declaration}};
    std::vector<json> ranges;
    const json answer = server.request("textDocument/references", params);
    for (const json& location : answer["result"]) {
      ranges.push_back(location["range"]);
    }
    return ranges;
  };
  const std::vector<json> of_animal{range(1, 13, 19), range(2, 32, 38), range(6, 8, 14),
                                    range(6, 15, 21)};
  // The definition is expected first, ahead of the references.
  std::vector<json> with_definition{range(2, 0, 6)};
  with_definition.insert(with_definition.end(), of_animal.begin(), of_animal.end());
  EXPECT_EQ(references(2, 1, false), of_animal);
  // Asked from a reference, not from the definition: both must lead to the same set.
  EXPECT_EQ(references(6, 10, true), with_definition);
  EXPECT_EQ(references(5, 1, true), std::vector<json>{range(5, 0, 6)});  // the unnamed one
  // A reference that names no template: those of the same spelling.
  EXPECT_EQ(references(1, 36, true), std::vector<json>{range(1, 34, 40)});
  EXPECT_TRUE(server.request("textDocument/references", at(1, 8))["result"].is_null());
}

TEST_F(LspTest, ListsEachTemplateWithItsAlternatives) {
  open_source("s: {a $n} | {two\nlines} ;\r\nn: ;\n");
  const json symbols =
      server.request("textDocument/documentSymbol", {{"textDocument", text_document()}})["result"];
  const json expected = json::parse(R"([
    {"name": "s", "detail": "2 alternatives", "kind": 12,
     "range": {"start": {"line": 0, "character": 0}, "end": {"line": 1, "character": 8}},
     "selectionRange": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}},
     "children": [
       {"name": "{a $n}", "kind": 15,
        "range": {"start": {"line": 0, "character": 3}, "end": {"line": 0, "character": 9}},
        "selectionRange": {"start": {"line": 0, "character": 3}, "end": {"line": 0, "character": 9}}},
       {"name": "{two\u2026}", "kind": 15,
        "range": {"start": {"line": 0, "character": 12}, "end": {"line": 1, "character": 6}},
        "selectionRange": {"start": {"line": 0, "character": 12}, "end": {"line": 1, "character": 6}}}]},
    {"name": "n", "detail": "0 alternatives", "kind": 12,
     "range": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 4}},
     "selectionRange": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 1}},
     "children": []}])");
  EXPECT_EQ(symbols, expected);
}

TEST_F(LspTest, HoverShowsTheAlternativesAndTheSameThreeTextsEachTime) {
  open_source();
  const auto hover = [this](size_t line, size_t character) {
    return server.request("textDocument/hover", at(line, character))["result"];
  };
  // On the first template: its texts are quorble-print's for the seed values given.
  const json story = hover(1, 2);
  EXPECT_EQ(story["range"], range(1, 0, 5));
  EXPECT_EQ(story["contents"]["kind"], "markdown");
  const std::string markdown = story["contents"]["value"];
  // The heading is what stands before the first blank line.
  EXPECT_EQ(markdown.substr(0, markdown.find("\n\n")), "**story**: 2 alternatives");
  EXPECT_NE(markdown.find("{The $animal $verb.}\n{A $animle once $verb.}\n"), std::string::npos);
  char path[] = "/tmp/quorble-lsp-hover-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_EQ(::write(fd, SOURCE.data(), SOURCE.size()), static_cast<ssize_t>(SOURCE.size()));
  ::close(fd);
  // The hover must show the text that the print program gives for each of these seeds, so the two
  // programs have to keep drawing alike.
  for (const int seed : {1, 2, 3}) {
    const std::string command =
        std::string(QUORBLE_PRINT_BINARY) + " --seed-value " + std::to_string(seed) + " " + path;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char text[4096] = {};
    ASSERT_NE(std::fgets(text, sizeof text, pipe), nullptr);
    ::pclose(pipe);
    // fgets keeps the line end, which is why the closing fence follows the text directly. Only the
    // first line of the output is compared.
    EXPECT_NE(markdown.find("```text\n" + std::string(text) + "```\n"), std::string::npos)
        << text << markdown;
  }
  ::unlink(path);
  EXPECT_EQ(hover(1, 2), story);

  // On a reference: the template it names, with texts of its own.
  const json animal = hover(1, 15);
  // The range of a hover includes the "$", unlike those of references and rename.
  EXPECT_EQ(animal["range"], range(1, 12, 19));
  const std::string about_animal = animal["contents"]["value"];
  EXPECT_TRUE(
      about_animal.starts_with("**animal**: 3 alternatives\n\n```text\n{fox}\n{owl}\n"
                               "{marsh $animal}\n```\n"))
      << about_animal;
  // Only the contents are compared, since the range is that of the other reference.
  EXPECT_EQ(hover(2, 33)["contents"], animal["contents"]);
  EXPECT_TRUE(hover(1, 36)["contents"]["value"].get<std::string>().starts_with(
      "`$animle` names no template"));
  EXPECT_TRUE(hover(1, 9).is_null());
}

TEST_F(LspTest, CompletesTheTemplateNamesAfterADollar) {
  // The additions test what is left out: a second "unused" must not be offered twice, and
  // "my-name" not at all, because a reference cannot spell a name with a hyphen.
  open_source(SOURCE + "unused: {again};\nmy-name: {x};\n");
  const auto labels = [this](size_t line, size_t character) {
    std::vector<std::pair<std::string, std::string>> items;
    // The items are read from the result in each case, so where there is nothing to offer the
    // answer must still be an object with an empty list, not null.
    const json result = server.request("textDocument/completion", at(line, character))["result"];
    for (const json& item : result["items"]) {
      items.emplace_back(item["label"], item["detail"]);
      EXPECT_EQ(item["textEdit"]["newText"], item["label"]);
    }
    return items;
  };
  // Each name a reference can spell, once, with the alternatives of the record it names.
  const std::vector<std::pair<std::string, std::string>> names{{"story", "2 alternatives"},
                                                               {"animal", "3 alternatives"},
                                                               {"verb", "2 alternatives"},
                                                               {"unused", "1 alternative"}};
  // The whole list comes back both times: the server does not narrow it down by the letters typed
  // so far.
  EXPECT_EQ(labels(1, 13), names);  // right after "$"
  EXPECT_EQ(labels(1, 15), names);  // after "$an"
  const json item = server.request("textDocument/completion", at(1, 15))["result"]["items"][1];
  // The edit replaces the "an" already typed, from behind the "$" at 12 up to the cursor at 15.
  // Were the range empty at the cursor, accepting "animal" would give "$ananimal".
  EXPECT_EQ(item["textEdit"]["range"], range(1, 13, 15));
  EXPECT_TRUE(labels(1, 11).empty());  // after "The"
  EXPECT_TRUE(labels(0, 0).empty());
}

TEST_F(LspTest, RenamesATemplateAndEveryReferenceOrSaysWhyNot) {
  open_source(SOURCE + "long: {$verb$verbs};\n");
  const json renamed =
      server.request("textDocument/rename", {{"textDocument", text_document()},
                                             {"position", {{"line", 1}, {"character", 22}}},
                                             {"newName", "act"}})["result"];
  std::string expected = SOURCE + "long: {$verb$verbs};\n";
  // The expected text is made by plain search and replace, independent of the server. The search
  // may go on from the same place after a replacement because "act" does not contain "verb".
  for (size_t at = expected.find("verb"); at != std::string::npos; at = expected.find("verb", at)) {
    // "$verbs" names another template (none), so it stays.
    if (expected.compare(at, 5, "verbs") == 0) {
      at += 5;
      continue;
    }
    expected.replace(at, 4, "act");
  }
  EXPECT_EQ(applied(SOURCE + "long: {$verb$verbs};\n", renamed), expected);

  // Each refusal guards the meaning of the grammar. With "where" or "verbs" as its new name, the
  // template would suddenly be what the dangling "$where" or "$verbs" names; with "animal" two
  // templates would share a name; and a reference could not spell "my-verb" or an empty name.
  struct Refusal {
    const char* new_name;
    const char* message;
  } refusals[] = {
      {"my-verb", "\"my-verb\" cannot be the name of a template a reference names"},
      {"", "\"\" cannot be the name"},
      {"animal", "another template is named \"animal\" already"},
      {"where", "\"$where\" is written in the source and names no template"},
      {"verbs", "\"$verbs\" is written in the source and names no template"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.new_name);
    const json answer =
        server.request("textDocument/rename", {{"textDocument", text_document()},
                                               {"position", {{"line", 3}, {"character", 1}}},
                                               {"newName", r.new_name}});
    EXPECT_EQ(answer["error"]["code"], -32803) << answer;
    // Only the start is compared, as a message may go on after it.
    EXPECT_TRUE(error_message(answer).starts_with(r.message)) << error_message(answer);
  }
  // "$animle" names no template, so there is nothing to rename; prepareRename below says the same
  // with a null result, not an error.
  EXPECT_EQ(server.request("textDocument/rename", {{"textDocument", text_document()},
                                                   {"position", {{"line", 1}, {"character", 36}}},
                                                   {"newName", "x"}})["error"]["code"],
            -32803);
  // prepareRename: the name at the cursor, without its "$".
  EXPECT_EQ(server.request("textDocument/prepareRename", at(1, 14))["result"],
            (json{{"range", range(1, 13, 19)}, {"placeholder", "animal"}}));
  EXPECT_TRUE(server.request("textDocument/prepareRename", at(1, 36))["result"].is_null());
}

// ---- Positions ----

TEST(LspPositions, Utf16ByDefaultUtf8WhereTheClientOffersIt) {
  // "é" is two bytes and one UTF-16 unit, "😀" four bytes and two units.
  const std::string source = "s: {é😀 $n};\nn: {x};\n";
  // In UTF-16 the "é" is at 4, the emoji at 5 and 6, the space at 7 and the "$" at 8. In UTF-8
  // they take 2 and 4 bytes, which puts the "$" at 11. The name's end is exclusive, two units
  // further on in both.
  struct Case {
    // Null means that the client sends no list at all, which must come to the same as offering
    // UTF-16 alone.
    json offered;
    const char* chosen;
    size_t dollar, name_end;  // of "$n" on line 0
  } cases[] = {
      {nullptr, "utf-16", 8, 10},
      {json::array({"utf-16"}), "utf-16", 8, 10},
      {json::array({"utf-32", "utf-8"}), "utf-8", 11, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    LspProcess server;
    json capabilities = json::object();
    if (!c.offered.is_null()) capabilities["general"]["positionEncodings"] = c.offered;
    EXPECT_EQ(server.initialize(capabilities)["capabilities"]["positionEncoding"], c.chosen);
    server.open(TEST_URI, source);
    ASSERT_TRUE(server.diagnostics(TEST_URI, 1));
    // Answers must use the agreed units as well: the position sent and the range returned are both
    // checked here, and the edit that follows checks the positions inside a change.
    EXPECT_EQ(server.request("textDocument/hover", at(0, c.dollar + 1))["result"]["range"],
              range(0, c.dollar, c.name_end));
    // An edit at a position in the same units: "$n" becomes "$nn".
    server.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", TEST_URI}, {"version", 2}}},
         {"contentChanges", {{{"range", range(0, c.name_end, c.name_end)}, {"text", "n"}}}}});
    const std::optional<json> findings = server.diagnostics(TEST_URI, 2);
    ASSERT_TRUE(findings);
    // "$nn" names no template. A position read in the wrong units would have put the "n" somewhere
    // else.
    EXPECT_EQ(codes_of(*findings), std::vector<std::string>{"undefined-name"});
    EXPECT_EQ(server.request("textDocument/hover", at(0, c.dollar + 1))["result"]["range"],
              range(0, c.dollar, c.name_end + 1));
  }
}

// ---- A large document ----

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The six characters of "VmRSS:" are cut off, stol skips the blanks before the number and
    // stops at the unit behind it. Linux gives the figure in kB; -1 means that the process or the
    // line was not found.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(LspLarge, A50MegabyteDocumentIsServedAndLetGo) {
  // A grammar, then a remark of 50 MB that the reader reads through.
  const std::string large = SOURCE + "/*" + std::string(50 << 20, 'x') + "*/\n";
  LspProcess server;
  server.initialize();
  // Measured after initialize and before the document, so that the program's own memory is not
  // counted as the document's.
  const long before = resident_kib(server.pid());
  server.open(TEST_URI, large);
  const std::optional<json> quick = server.diagnostics(TEST_URI, 1, 30000);
  ASSERT_TRUE(quick);
  EXPECT_EQ(codes_of(*quick),
            (std::vector<std::string>{"undefined-name", "undefined-name", "unused"}));
  // The grammar stands in front of the remark, so its positions are those of SOURCE.
  EXPECT_EQ(server.request("textDocument/definition", at(1, 14), 30000)["result"]["range"],
            range(2, 0, 6));
  // A change at the end, then the document closed.
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", TEST_URI}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(6, 0, 6, 0)}, {"text", "t: {$story};\n"}}}}});
  const std::optional<json> changed = server.diagnostics(TEST_URI, 2, 30000);
  ASSERT_TRUE(changed);
  EXPECT_EQ(places_of(*changed).back(), std::make_tuple(std::string("unused"), 6, 0));
  server.notify("textDocument/didClose", {{"textDocument", text_document()}});
  ASSERT_TRUE(server.diagnostics(TEST_URI, 2, 30000));
  EXPECT_EQ(server.request("shutdown", nullptr, 30000)["result"], nullptr);
  // Once closed, the document's text, its copies and the message it came in are let go (not
  // under AddressSanitizer, which keeps freed memory aside to catch a late use, and looks for
  // leaks itself).
  const long after = resident_kib(server.pid());
#if !defined(__SANITIZE_ADDRESS__) && !QUORBLE_HAS_ADDRESS_SANITIZER
  // The limit is 20 MiB above the start, well below the 50 MiB of the text, so one copy kept in
  // memory is enough to fail, while the ordinary leftovers of an allocator are not.
  EXPECT_LT(after, before + 20 * 1024) << before << " KiB before, " << after << " KiB after";
#else
  // Uses both variables where the comparison is compiled out, which avoids warnings about unused
  // ones.
  static_cast<void>(before);
  static_cast<void>(after);
#endif
  server.notify("exit", nullptr);
  EXPECT_EQ(server.wait(), 0);
}

}  // namespace
