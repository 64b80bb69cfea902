/*
 * Turns a check's findings into the protocol's diagnostics and runs the slow survey on a thread of
 * its own. check_text gathers findings up to a cap, diagnostics_of places them in the text in the
 * client's encoding, and publication wraps them in a notification. SurveyThread guards its queue,
 * the running document's name and the newest version per document with one mutex. run() takes a
 * job under that lock, checks it unlocked, then locks again to decide whether the result still
 * counts.
 */
#include "lsp/diagnostics.h"

#include <new>
#include <utility>

#include "lsp/source_stream.h"

using nlohmann::json;

namespace {

json position_json(const Position& position) {
  return {{"line", position.line}, {"character", position.character}};
}

// The protocol's DiagnosticSeverity.
constexpr int SEVERITY_ERROR = 1;
constexpr int SEVERITY_WARNING = 2;
constexpr int SEVERITY_INFORMATION = 3;

}  // namespace

DocumentCheck check_text(std::string_view source, bool survey, const volatile int* cancel) {
  CheckSettings settings;
  settings.utf8 = true;
  settings.survey = survey;
  settings.cancel = cancel;
  DocumentCheck check;
  const SourceCheck done =
      check_source(SourceStream(source).file(), settings, [&check](const Finding& finding) {
        // Past the cap a finding is only counted, which bounds the memory: 10003 findings leave
        // 10000 stored and more at 3.
        if (check.findings.size() < MAX_DIAGNOSTICS) {
          check.findings.push_back(finding);
        } else {
          ++check.more;
        }
      });
  check.cancelled = done.cancelled;
  return check;
}

json diagnostics_of(const DocumentCheck& check, std::string_view text, PositionEncoding encoding) {
  const LineIndex lines(text);
  // Two ways of counting lines meet here: the reader ends a line only at LF, LineIndex also at a
  // lone CR. So a finding's line and column become a byte offset first, and that offset becomes a
  // protocol position.
  ReaderLines reader_lines(text);
  json diagnostics = json::array();
  for (const Finding& finding : check.findings) {
    size_t begin, end;
    if (finding.line <= 0) {
      // About the whole source: its first line.
      begin = 0;
      end = lines.line_end(0);
    } else if (finding.column > 0) {
      // The stretch it concerns; an empty one (the end of the input) at least a character wide
      // where there is one, so that an editor shows it.
      begin = reader_lines.offset(finding.line, finding.column);
      end =
          finding.end_line > 0 ? reader_lines.offset(finding.end_line, finding.end_column) : begin;
      if (end < begin) end = begin;
    } else {
      // The line as the reader counts it, from its first character that is not a blank.
      begin = reader_lines.offset(finding.line, 1);
      // The end is that of the LineIndex line holding begin, so a lone CR inside the reader's line
      // stops the range there.
      end = lines.line_end(lines.position(begin, encoding).line);
      while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    }
    diagnostics.push_back({
        {"range",
         {{"start", position_json(lines.position(begin, encoding))},
          {"end", position_json(lines.position(end, encoding))}}},
        {"severity", finding.severity == Severity::Error ? SEVERITY_ERROR : SEVERITY_WARNING},
        {"code", finding.kind},
        {"source", "quorble-check"},
        {"message", finding.message},
    });
  }
  if (check.more > 0) {
    diagnostics.push_back({
        {"range",
         {{"start", position_json(Position{})},
          {"end", position_json(lines.position(lines.line_end(0), encoding))}}},
        {"severity", SEVERITY_INFORMATION},
        {"source", "quorble-check"},
        {"message", std::to_string(check.more) + " more findings are not shown here; quorble-check "
                                                 "lists them all"},
    });
  }
  return diagnostics;
}

json publication(const std::string& uri, long long version, json diagnostics) {
  return {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/publishDiagnostics"},
      {"params", {{"uri", uri}, {"version", version}, {"diagnostics", std::move(diagnostics)}}}};
}

SurveyThread::SurveyThread(Output& output, CheckFunction check, PositionEncoding encoding)
    : output_(output), check_(std::move(check)), encoding_(encoding), thread_([this] { run(); }) {}

SurveyThread::~SurveyThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    pending_.clear();
    // Set under the lock: run() clears the flag only under the same lock and after testing
    // stopping_, so this 1 cannot be overwritten.
    __atomic_store_n(&cancel_, 1, __ATOMIC_RELAXED);
  }
  wake_.notify_all();
  // Joined with the mutex free, because run() has to take it again after its check before it can
  // see stopping_ and return.
  thread_.join();
}

// The caller holds mutex_. A waiting job is removed at once; a running one is only asked to stop,
// and run() settles its fate later.
void SurveyThread::drop_locked(const std::string& uri) {
  std::erase_if(pending_, [&uri](const Job& job) { return job.uri == uri; });
  if (running_ == uri) __atomic_store_n(&cancel_, 1, __ATOMIC_RELAXED);
}

void SurveyThread::supersede(const std::string& uri, long long version) {
  std::lock_guard<std::mutex> lock(mutex_);
  newest_[uri] = version;
  drop_locked(uri);
}

void SurveyThread::survey(const std::string& uri, long long version,
                          std::shared_ptr<const std::string> text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the queue empty once the destructor has cleared it.
    if (stopping_) return;
    newest_[uri] = version;
    // Dropping the older job first leaves at most one waiting job per document.
    drop_locked(uri);
    pending_.push_back(Job{uri, version, std::move(text)});
  }
  wake_.notify_all();
}

void SurveyThread::forget(const std::string& uri) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no entry left, a survey still running for the document finds no version to match and is
  // not published.
  newest_.erase(uri);
  drop_locked(uri);
}

void SurveyThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) return;
    Job job = std::move(pending_.front());
    pending_.pop_front();
    running_ = job.uri;
    // Cleared in the same locked step that sets running_, so a cancel for this job can only come
    // afterwards and is not lost.
    __atomic_store_n(&cancel_, 0, __ATOMIC_RELAXED);
    lock.unlock();

    json diagnostics;
    bool publish = false;
    try {
      const DocumentCheck check = check_(*job.text, true, &cancel_);
      if (!check.cancelled) {
        diagnostics = diagnostics_of(check, *job.text, encoding_);
        publish = true;
      }
    } catch (const std::bad_alloc&) {
      // The quick findings stand.
    }

    lock.lock();
    running_.clear();
    // Published under the lock, so that a newer version's quick findings, which wait for it in
    // supersede(), always come after.
    const auto newest = newest_.find(job.uri);
    // The version is compared as well as the flag, since a cancel may come after the check has
    // finished: a survey of version 5 is discarded here once newest_ says 6.
    if (publish && !stopping_ && newest != newest_.end() && newest->second == job.version) {
      output_.send(publication(job.uri, job.version, std::move(diagnostics)));
    }
  }
}
