/*
 * Serializes and frames JSON messages, and writes each under a lock so that those of different
 * threads do not mix.
 */
#include "lsp/output.h"

#include "common/write_all.h"
#include "lsp/framing.h"

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Output::send(const nlohmann::json& message) {
  // Built before locking, so a large message does not hold up other senders meanwhile.
  const std::string framed = frame_message(json_text(message));
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_.load()) return;
  if (!write_all(fd_, framed)) gone_.store(true);
}
