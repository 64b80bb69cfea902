/*
 * Answers an editor's Language Server Protocol messages about template sources, one message at a
 * time. run() passes each framed body to handle(), which tells requests from notifications by the
 * presence of an id. The notifications keep documents_ in step with the editor, and every new text
 * goes through check(), which publishes the quick findings and then hands the text to the survey
 * thread. The requests turn a protocol position into a byte offset, look it up in the document's
 * index, and turn the byte ranges found back into positions. state_ guards all of this: surveys_
 * exists only while it is Running, and encoding_ is settled in initialize() before any position is
 * converted.
 */
#include "lsp/server.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "lsp/features.h"

using nlohmann::json;

namespace {

// The protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;
// For a rename whose parameters are well formed but which cannot be carried out; parameters that
// do not fit get INVALID_PARAMS.
constexpr int REQUEST_FAILED = -32803;

// The protocol's kinds of symbol and of completion item.
constexpr int SYMBOL_FUNCTION = 12;
constexpr int SYMBOL_STRING = 15;
constexpr int COMPLETION_REFERENCE = 18;
// Announced by initialize(): the client then sends edited ranges, so change() must apply them to
// exactly the text kept here.
constexpr int SYNC_INCREMENTAL = 2;

// Bytes of an alternative that its symbol's name shows.
constexpr size_t SYMBOL_TEXT = 40;

// A request about a document that is not open.
struct NotOpen : std::runtime_error {
  NotOpen() : std::runtime_error("the document is not open") {}
};

// A request the server refuses, with the protocol's code for it.
struct Refused : std::runtime_error {
  Refused(int refusal, const std::string& message) : std::runtime_error(message), code(refusal) {}
  // Becomes the code of the error response in request(), with what() as its message.
  int code;
};

// An alternative as its symbol names it: "{" its first line, cut, "}".
std::string alternative_name(std::string_view text) {
  // Set when anything was left out, by either cut, so that the name ends in an ellipsis. "ab"
  // gives "{ab}"; a text of "ab", a line feed and "cd" gives "{ab", the ellipsis and "}".
  bool more = false;
  if (text.find('\n') != std::string_view::npos) {
    text = text.substr(0, text.find('\n'));
    more = true;
  }
  if (text.size() > SYMBOL_TEXT) {
    // Step back from a UTF-8 continuation byte, so the cut never splits a character. If a 2-byte
    // character fills bytes 39 and 40, byte 40 is a continuation byte, end becomes 39 and the
    // whole character is left out. text[end] is in bounds because the text is longer than
    // SYMBOL_TEXT.
    size_t end = SYMBOL_TEXT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    more = true;
  }
  std::string name = "{";
  name += text;
  return name + (more ? "\u2026}" : "}");
}

}  // namespace

// Nothing is read before run(), and no survey thread exists before initialize(), which is where
// the position encoding it needs becomes known.
Server::Server(int in, int out, CheckFunction check, size_t max_message)
    : reader_(in, max_message), output_(out), check_(std::move(check)) {}

// Stops on the exit notification, the end of the input or an output that is gone. The status
// depends on state_ alone, so an exit without a shutdown request before it gives 1.
int Server::run() {
  std::string body;
  while (!exited_ && !output_.gone()) {
    switch (reader_.next(body)) {
      case FrameStatus::Message: handle(body); break;
      case FrameStatus::TooLarge:
        respond_error(nullptr, INVALID_REQUEST,
                      "the message is longer than " + std::to_string(MAX_MESSAGE_SIZE) +
                          " bytes and was dropped");
        break;
      case FrameStatus::NoLength:
        // There is no body to take an id from, so the error carries a null id, as JSON-RPC asks.
        respond_error(nullptr, INVALID_REQUEST, "a header without a Content-Length was dropped");
        break;
      case FrameStatus::End: return state_ == State::ShutDown ? 0 : 1;
    }
    // A large document's text is let go, not kept as the buffer of the next message.
    if (body.capacity() > (1 << 20)) std::string().swap(body);
  }
  return state_ == State::ShutDown ? 0 : 1;
}

// Sorts one message: one with a method and an id is a request and gets an answer; one with a
// method and no id is a notification and never does, even when it is malformed.
void Server::handle(const std::string& body) {
  // With exceptions off, bad JSON comes back as a discarded value. Neither this method nor run()
  // catches anything, so a throw here would end the server.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    reader_.resynchronize(body);
    respond_error(nullptr, PARSE_ERROR, "the message is not JSON");
    return;
  }
  if (!message.is_object()) {
    respond_error(nullptr, INVALID_REQUEST, "a message must be a JSON object");
    return;
  }
  const auto method = message.find("method");
  const auto id = message.find("id");
  if (method == message.end()) {
    // A response: the server sends no requests, so there is none to wait for.
    if (message.contains("result") || message.contains("error")) return;
    respond_error(
        id != message.end() && (id->is_number_integer() || id->is_string()) ? *id : json(),
        INVALID_REQUEST, "a message without a method");
    return;
  }
  const auto version = message.find("jsonrpc");
  // This also guards the calls below: they convert the method to a string outside any try block,
  // which would throw for a method that is, say, a number.
  const bool well_formed = method->is_string() && version != message.end() && *version == "2.0" &&
                           (id == message.end() || id->is_number_integer() || id->is_string());
  const auto params = message.find("params");
  const json no_params = json::object();
  if (id == message.end()) {
    if (well_formed) notification(*method, params == message.end() ? no_params : *params);
    return;
  }
  if (!well_formed) {
    // An id that is neither an integer nor a string, such as null or 1.5, is not echoed; the error
    // then carries a null id.
    respond_error(id->is_number_integer() || id->is_string() ? *id : json(), INVALID_REQUEST,
                  "not a JSON-RPC 2.0 request");
    return;
  }
  request(*id, *method, params == message.end() ? no_params : *params);
}

void Server::respond(const json& id, json result) {
  output_.send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::respond_error(const json& id, int code, const std::string& message) {
  output_.send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Checks the state first, then runs the one handler the method names. Handlers return their result
// or throw; the catch clauses below turn each kind of failure into an error response, so a handler
// never sends anything itself.
void Server::request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (state_ != State::Uninitialized) {
      respond_error(id, INVALID_REQUEST, "the server is initialized already");
      return;
    }
  } else if (state_ == State::Uninitialized) {
    respond_error(id, SERVER_NOT_INITIALIZED, "the server is not initialized yet");
    return;
  } else if (state_ == State::ShutDown) {
    respond_error(id, INVALID_REQUEST, "the server is shut down");
    return;
  }
  try {
    json result;
    if (method == "initialize") {
      result = initialize(params);
    } else if (method == "shutdown") {
      state_ = State::ShutDown;
      // The survey thread's object goes here. check() and close() use surveys_ without testing it,
      // which holds because notification() drops everything but exit once state_ is ShutDown.
      surveys_.reset();
      result = nullptr;
    } else if (method == "textDocument/definition") {
      result = definition(params);
    } else if (method == "textDocument/references") {
      result = references(params);
    } else if (method == "textDocument/documentSymbol") {
      result = symbols(params);
    } else if (method == "textDocument/hover") {
      result = hover(params);
    } else if (method == "textDocument/completion") {
      result = completion(params);
    } else if (method == "textDocument/prepareRename") {
      result = prepare_rename(params);
    } else if (method == "textDocument/rename") {
      result = rename(params);
    } else {
      respond_error(id, METHOD_NOT_FOUND, "no method " + method);
      return;
    }
    respond(id, std::move(result));
  } catch (const Refused& refused) {
    respond_error(id, refused.code, refused.what());
  } catch (const NotOpen& not_open) {
    respond_error(id, INVALID_PARAMS, not_open.what());
  } catch (const json::exception& wrong) {
    // Reached when a handler's at() misses a member or a value has the wrong type, so handlers
    // read parameters without checking them first.
    respond_error(id, INVALID_PARAMS, std::string("the parameters do not fit: ") + wrong.what());
  } catch (const std::bad_alloc&) {
    respond_error(id, INTERNAL_ERROR, "out of memory");
  }
}

void Server::notification(const std::string& method, const json& params) {
  // Tested before the state, so that exit is obeyed before initialize and after shutdown too.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  // Before initialize and after shutdown, notifications are dropped; so are those the server
  // does not know ("$/cancelRequest" among them: every request is answered before the next
  // message is read).
  if (state_ != State::Running) return;
  try {
    if (method == "textDocument/didOpen") {
      open(params);
    } else if (method == "textDocument/didChange") {
      change(params);
    } else if (method == "textDocument/didClose") {
      close(params);
    }
  } catch (const json::exception&) {
    // A notification has no answer; one that does not fit is dropped.
  } catch (const std::bad_alloc&) {
  }
}

json Server::initialize(const json& params) {
  // UTF-8 where the client offers it, else the protocol's UTF-16.
  encoding_ = PositionEncoding::Utf16;
  const json::json_pointer offered("/capabilities/general/positionEncodings");
  // The capability is optional, and at() would throw on a missing path, so contains() comes first.
  // The client's order of preference is not weighed: both ["utf-8", "utf-16"] and ["utf-16",
  // "utf-8"] choose UTF-8.
  if (params.contains(offered) && params.at(offered).is_array()) {
    for (const json& encoding : params.at(offered)) {
      if (encoding == "utf-8") encoding_ = PositionEncoding::Utf8;
    }
  }
  const json::json_pointer prepare("/capabilities/textDocument/rename/prepareSupport");
  const bool prepares = params.contains(prepare) && params.at(prepare) == true;
  // Must follow the choice of encoding, which the survey thread is given here. state_ changes only
  // afterwards, so running out of memory on this line leaves the server uninitialized and the
  // client may send initialize again.
  surveys_ = std::make_unique<SurveyThread>(output_, check_, encoding_);
  state_ = State::Running;
  return {
      {"capabilities",
       {
           {"positionEncoding", encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16"},
           {"textDocumentSync", {{"openClose", true}, {"change", SYNC_INCREMENTAL}}},
           {"definitionProvider", true},
           {"referencesProvider", true},
           {"documentSymbolProvider", true},
           {"hoverProvider", true},
           {"completionProvider", {{"triggerCharacters", {"$"}}}},
           {"renameProvider", prepares ? json{{"prepareProvider", true}} : json(true)},
       }},
      {"serverInfo", {{"name", "quorble-lsp"}, {"version", QUORBLE_VERSION}}},
  };
}

void Server::open(const json& params) {
  const json& item = params.at("textDocument");
  const std::string uri = item.at("uri");
  OpenDocument& open = documents_[uri];
  // Opening a uri that is already open starts it over, so no index or line table of the earlier
  // text is left behind.
  open = OpenDocument{};
  open.document.version = item.at("version");
  open.document.text = std::make_shared<const std::string>(item.at("text").get<std::string>());
  check(uri, open);
}

void Server::change(const json& params) {
  const json& item = params.at("textDocument");
  const std::string uri = item.at("uri");
  const auto found = documents_.find(uri);
  // A change to a document that is not open is ignored, since a notification has no error
  // response.
  if (found == documents_.end()) return;
  OpenDocument& open = found->second;
  // The edits go to a copy, and the version is read only after them. An event that does not fit
  // therefore throws with the document still at its old text and version.
  std::string text = *open.document.text;
  // Each event counts its positions in the text the one before it left. If the first inserts "x"
  // at the start of "abc", character 1 is "a" for the second. Applying them in another order, or
  // all to the first text, would put edits in the wrong place.
  for (const json& event : params.at("contentChanges")) {
    TextChange change;
    change.text = event.at("text");
    // An event without a range carries the document's whole new text.
    if (event.contains("range")) {
      const json& range = event.at("range");
      change.whole = false;
      change.start = Position{range.at("start").at("line"), range.at("start").at("character")};
      change.end = Position{range.at("end").at("line"), range.at("end").at("character")};
    }
    text = changed_text(text, change, encoding_);
  }
  open.document.version = item.at("version");
  // A new string replaces the old one rather than being edited in place, because the survey may
  // still share the old one.
  open.document.text = std::make_shared<const std::string>(std::move(text));
  // Both were made from the old text, and the line table is only a view into it, so neither may be
  // used again; the next request makes them anew.
  open.index.reset();
  open.lines.reset();
  check(uri, open);
}

void Server::close(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) return;
  // Copied before the erase, which destroys the entry that found points to.
  const long long version = found->second.document.version;
  documents_.erase(found);
  // Comes before the empty list is sent; in the other order, survey findings could still follow
  // that list and stay on display.
  surveys_->forget(uri);
  // The editor no longer shows the findings of a closed document.
  output_.send(publication(uri, version, json::array()));
}

void Server::check(const std::string& uri, OpenDocument& open) {
  // The order matters: the survey thread hears of the new version first, the quick findings go out
  // next, and the text is handed over last. The survey of a version thus cannot begin before its
  // quick findings are sent.
  surveys_->supersede(uri, open.document.version);
  const DocumentCheck quick = check_(*open.document.text, false, nullptr);
  output_.send(publication(uri, open.document.version,
                           diagnostics_of(quick, *open.document.text, encoding_)));
  surveys_->survey(uri, open.document.version, open.document.text);
}

// The reference stays valid while other documents are opened or closed, since a std::map does not
// move its entries.
Server::OpenDocument& Server::document(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) throw NotOpen();
  return found->second;
}

// Parses the text at most once for each version: change() and open() drop the index, and the first
// request to need it makes it again.
const SourceIndex& Server::index(OpenDocument& open) {
  if (!open.index) open.index = std::make_shared<const SourceIndex>(*open.document.text);
  return *open.index;
}

const LineIndex& Server::lines(OpenDocument& open) {
  if (!open.lines) open.lines = std::make_unique<LineIndex>(*open.document.text);
  return *open.lines;
}

// LineIndex clamps positions past a line or past the text, so the result is at most the text's
// size and callers may use it without a check.
size_t Server::offset(OpenDocument& open, const json& position) {
  return lines(open).offset(Position{position.at("line"), position.at("character")}, encoding_);
}

// end is exclusive, as in the protocol, so callers whose last byte is a closing brace pass one
// more than its offset.
json Server::range(OpenDocument& open, size_t begin, size_t end) {
  const Position start = lines(open).position(begin, encoding_);
  const Position stop = lines(open).position(end, encoding_);
  return {{"start", {{"line", start.line}, {"character", start.character}}},
          {"end", {{"line", stop.line}, {"character", stop.character}}}};
}

json Server::definition(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  const std::optional<int> record = source.record_at(offset(open, params.at("position")));
  // No record means the position is on neither a name nor a reference; a negative one means a
  // reference that names no template. Neither has a place to go to. On a definition's own name,
  // the answer is that name.
  if (!record || *record < 0) return nullptr;
  const TemplatePlace& place = source.templates()[static_cast<size_t>(*record)];
  return {{"uri", params.at("textDocument").at("uri")},
          {"range", range(open, place.name_begin, place.name_end)}};
}

json Server::references(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  const size_t at = offset(open, params.at("position"));
  const std::optional<int> record = source.record_at(at);
  if (!record) return nullptr;
  const json uri = params.at("textDocument").at("uri");
  json locations = json::array();
  const json::json_pointer declaration("/context/includeDeclaration");
  if (*record >= 0 && params.contains(declaration) && params.at(declaration) == true) {
    const TemplatePlace& place = source.templates()[static_cast<size_t>(*record)];
    locations.push_back({{"uri", uri}, {"range", range(open, place.name_begin, place.name_end)}});
  }
  // A reference that names no template: every one that spells the same name.
  const std::string unresolved = *record < 0 ? source.reference_at(at)->name : std::string();
  // reference_at() above cannot give null when the record is negative: record_at() takes a
  // negative record only from a reference, and gives no value where definition_at() finds nothing.
  for (const ReferencePlace& reference : source.references()) {
    // References that name no template share a negative record, so the name must tell them apart:
    // with neither defined, a search from "$ab" must not list "$cd".
    if (reference.record == *record && (*record >= 0 || reference.name == unresolved)) {
      locations.push_back(
          {{"uri", uri}, {"range", range(open, reference.dollar + 1, reference.name_end)}});
    }
  }
  return locations;
}

json Server::symbols(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  json symbols = json::array();
  for (const TemplatePlace& place : source.templates()) {
    json children = json::array();
    for (const AlternativePlace& alternative : place.alternatives) {
      // open and close are the offsets of the braces themselves; the extra byte takes in the
      // closing one.
      const json whole = range(open, alternative.open, alternative.close + 1);
      children.push_back({{"name", alternative_name(alternative.text)},
                          {"kind", SYMBOL_STRING},
                          {"range", whole},
                          {"selectionRange", whole}});
    }
    // The protocol does not allow an empty symbol name, so a template without one is shown as a
    // pair of quotes. It also wants selectionRange inside range, which holds because a place's end
    // is never before its name_end.
    symbols.push_back({{"name", place.name.empty() ? "\"\"" : place.name},
                       {"detail", alternatives_count(static_cast<int>(place.alternatives.size()))},
                       {"kind", SYMBOL_FUNCTION},
                       {"range", range(open, place.name_begin, place.end)},
                       {"selectionRange", range(open, place.name_begin, place.name_end)},
                       {"children", std::move(children)}});
  }
  return symbols;
}

json Server::hover(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  const size_t at = offset(open, params.at("position"));
  const ReferencePlace* reference = source.reference_at(at);
  int record;
  size_t begin, end;
  std::string name;
  // A reference is tried before a definition, the same precedence as in record_at(). The
  // highlighted range here includes the "$", unlike those of references and renames.
  if (reference != nullptr) {
    record = reference->record;
    begin = reference->dollar;
    end = reference->name_end;
    name = reference->name;
  } else {
    record = source.definition_at(at);
    if (record < 0) return nullptr;
    const TemplatePlace& place = source.templates()[static_cast<size_t>(record)];
    begin = place.name_begin;
    end = place.name_end;
  }
  return {{"contents", {{"kind", "markdown"}, {"value", hover_markdown(source, record, name)}}},
          {"range", range(open, begin, end)}};
}

json Server::completion(const json& params) {
  OpenDocument& open = document(params);
  const size_t at = offset(open, params.at("position"));
  const std::string& text = *open.document.text;
  // After a "$" and the letters and digits typed since.
  const char* name = name_run_start(text.data(), text.data() + at, MAX_REFERENCE_LENGTH);
  json items = json::array();
  // The first test keeps name[-1] from reading before the text. For "$ab" with the cursor at
  // offset 3 the run starts at 1 and the byte before it is "$", so names are offered; for "ab" the
  // list is empty.
  if (name == text.data() || name[-1] != '$') return {{"isIncomplete", false}, {"items", items}};
  // Fetched only once a "$" is known to be there, so a request elsewhere does not cost a parse.
  const SourceIndex& source = index(open);
  // Covers the letters typed so far but not the "$", so accepting an item keeps it: in "$ab" only
  // bytes 1 and 2 are replaced.
  const json replaced = range(open, static_cast<size_t>(name - text.data()), at);
  const TemplateTable& table = source.grammar().table();
  for (int r = 0; r < table.template_count; ++r) {
    const char* candidate = table.templates[r].name;
    // Each name once, as the record a reference to it names.
    if (!is_referenceable_name(candidate) ||
        engine_template_named(source.grammar(), candidate,
                              static_cast<int>(std::strlen(candidate))) != r) {
      continue;
    }
    items.push_back({{"label", candidate},
                     {"kind", COMPLETION_REFERENCE},
                     {"detail", alternatives_count(table.templates[r].count)},
                     {"textEdit", {{"range", replaced}, {"newText", candidate}}}});
  }
  // The items are not narrowed by the letters typed; a complete list lets the client filter it
  // itself as typing goes on.
  return {{"isIncomplete", false}, {"items", std::move(items)}};
}

json Server::prepare_rename(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  const size_t at = offset(open, params.at("position"));
  const std::optional<int> record = source.record_at(at);
  // Null tells the client that nothing here can be renamed. rename() refuses the same two cases,
  // with a message for each.
  if (!record || *record < 0) return nullptr;
  const TemplatePlace& place = source.templates()[static_cast<size_t>(*record)];
  const ReferencePlace* reference = source.reference_at(at);
  // The range must be the one under the cursor, so a reference gives its own name, without the
  // "$", and not the definition's.
  const json where = reference != nullptr ? range(open, reference->dollar + 1, reference->name_end)
                                          : range(open, place.name_begin, place.name_end);
  return {{"range", where}, {"placeholder", place.name}};
}

json Server::rename(const json& params) {
  OpenDocument& open = document(params);
  const SourceIndex& source = index(open);
  const std::optional<int> record = source.record_at(offset(open, params.at("position")));
  if (!record) {
    throw Refused(REQUEST_FAILED, "there is no template's name or reference here to rename");
  }
  if (*record < 0) {
    throw Refused(REQUEST_FAILED, "this reference names no template, so there is none to rename");
  }
  // A newName that is missing or not a string throws a JSON exception here, which request()
  // answers with INVALID_PARAMS; a name that is refused comes back as text in refusal instead.
  const Rename rename = rename_template(source, *record, params.at("newName"));
  if (!rename.refusal.empty()) throw Refused(REQUEST_FAILED, rename.refusal);
  json edits = json::array();
  for (const auto& [begin, end] : rename.ranges) {
    // The edits of one answer all refer to the text as it stands before any of them, so no range
    // is shifted for a change in the name's length.
    edits.push_back({{"range", range(open, begin, end)}, {"newText", params.at("newName")}});
  }
  const std::string uri = params.at("textDocument").at("uri");
  return {{"changes", {{uri, std::move(edits)}}}};
}
