// quorble-lsp's server: the Language Server Protocol 3.17 over two file descriptors, for
// sources of templates.
//
// One thread reads the messages and answers each request before it reads the next; the
// answers come from an index of the document's text as it stands (lsp/source_index.h), made
// at the first request after a change. A change's quick findings are published by this thread,
// the survey's by the survey thread (lsp/diagnostics.h).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/diagnostics.h"
#include "lsp/document.h"
#include "lsp/framing.h"
#include "lsp/output.h"
#include "lsp/positions.h"
#include "lsp/source_index.h"

class Server {
 public:
  // Reads from in and writes to out; checks with check (the checker, unless a test stands in).
  Server(int in, int out, CheckFunction check = check_text, size_t max_message = MAX_MESSAGE_SIZE);

  // Serves until the exit notification, the end of the input, or a failed write; the status to
  // exit with: 0 when a shutdown request came first, else 1.
  int run();

 private:
  struct OpenDocument {
    Document document;
    std::shared_ptr<const SourceIndex> index;  // of document.text, made when first asked for
    std::unique_ptr<LineIndex> lines;          // of document.text, likewise
  };

  void handle(const std::string& body);
  void request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params);
  void respond(const nlohmann::json& id, nlohmann::json result);
  void respond_error(const nlohmann::json& id, int code, const std::string& message);

  nlohmann::json initialize(const nlohmann::json& params);
  void open(const nlohmann::json& params);
  void change(const nlohmann::json& params);
  void close(const nlohmann::json& params);
  // The quick findings of the document's text, published, and its survey handed on.
  void check(const std::string& uri, OpenDocument& open);

  // The open document a request names; throws std::out_of_range when it is not open.
  OpenDocument& document(const nlohmann::json& params);
  const SourceIndex& index(OpenDocument& open);
  const LineIndex& lines(OpenDocument& open);
  size_t offset(OpenDocument& open, const nlohmann::json& position);
  nlohmann::json range(OpenDocument& open, size_t begin, size_t end);

  nlohmann::json definition(const nlohmann::json& params);
  nlohmann::json references(const nlohmann::json& params);
  nlohmann::json symbols(const nlohmann::json& params);
  nlohmann::json hover(const nlohmann::json& params);
  nlohmann::json completion(const nlohmann::json& params);
  nlohmann::json prepare_rename(const nlohmann::json& params);
  nlohmann::json rename(const nlohmann::json& params);

  MessageReader reader_;
  Output output_;
  CheckFunction check_;
  enum class State { Uninitialized, Running, ShutDown } state_ = State::Uninitialized;
  bool exited_ = false;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  std::map<std::string, OpenDocument> documents_;
  std::unique_ptr<SurveyThread> surveys_;  // from initialize on
};
