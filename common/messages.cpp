/*
 * Picks one destination per message: the capture string, else the held text, else standard error.
 */
#include "common/messages.h"

#include <unistd.h>

#include <utility>

#include "common/write_all.h"

void Messages::report(std::string_view message) {
  if (capture_ != nullptr) {
    capture_->append(message);
  } else if (held_) {
    kept_.append(message);
  } else {
    write_all(STDERR_FILENO, message);
  }
}

void Messages::release() {
  // Cleared first, or report() would keep the text again.
  held_ = false;
  const std::string kept = std::exchange(kept_, std::string{});
  report(kept);
}
