// The checker's findings as the protocol's diagnostics, and the survey that follows the quick
// check of every change on a thread of its own.
//
// Each change is checked twice. The quick check (no survey of the start states) runs at once,
// on the thread that reads the messages, and its findings are published before the next message
// is read. The whole check, with the survey, goes to the survey thread; its findings replace
// the quick ones in a second publication for the same version. A newer change of the document
// cancels a survey that is running for it (the checker's cancel flag) and drops one not yet
// begun, so the thread is always on the newest text, and never holds up a request.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/checker.h"
#include "lsp/output.h"
#include "lsp/positions.h"

// Findings a publication holds at most: a source can have millions (a "$" before every blank of
// a huge one), which would take more memory than the source and help no one.
constexpr size_t MAX_DIAGNOSTICS = 10000;

// What a check of a document found.
struct DocumentCheck {
  bool cancelled = false;         // stopped by the cancel flag: the findings are not complete
  std::vector<Finding> findings;  // the first MAX_DIAGNOSTICS
  long long more = 0;             // how many came after those
};

// How the server checks a source: the checker itself, or a test's stand-in. survey: the whole
// check, else the quick one. cancel: the flag a newer change sets (CheckSettings::cancel).
using CheckFunction =
    std::function<DocumentCheck(std::string_view source, bool survey, const volatile int* cancel)>;

// The checker over the source's bytes, its messages as in a UTF-8 locale.
DocumentCheck check_text(std::string_view source, bool survey, const volatile int* cancel);

// The findings as a Diagnostic[]: each with its range, severity, code (its kind), source
// "quorble-check" and message; a finding about the whole source on the first line. Findings left
// out are told of on the first line.
nlohmann::json diagnostics_of(const DocumentCheck& check, std::string_view text,
                              PositionEncoding encoding);

// A textDocument/publishDiagnostics notification.
nlohmann::json publication(const std::string& uri, long long version, nlohmann::json diagnostics);

class SurveyThread {
 public:
  SurveyThread(Output& output, CheckFunction check, PositionEncoding encoding);
  ~SurveyThread();  // cancels what runs and waits for the thread
  SurveyThread(const SurveyThread&) = delete;
  SurveyThread& operator=(const SurveyThread&) = delete;

  // A newer version of the document comes: the survey of an older one is cancelled or dropped,
  // and none of theirs is published from now on. Called before its quick findings go out.
  void supersede(const std::string& uri, long long version);
  // The survey of that version, to run once the thread is free.
  void survey(const std::string& uri, long long version, std::shared_ptr<const std::string> text);
  // The document is closed: nothing more of it is published.
  void forget(const std::string& uri);

 private:
  struct Job {
    std::string uri;
    long long version;
    std::shared_ptr<const std::string> text;
  };
  void run();
  void drop_locked(const std::string& uri);

  Output& output_;
  CheckFunction check_;
  PositionEncoding encoding_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> pending_;
  std::map<std::string, long long> newest_;  // by document, the version whose findings count
  std::string running_;                      // the document whose survey runs, or ""
  int cancel_ = 0;                           // the running survey's flag, set atomically
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is made
};
