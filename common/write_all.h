// Writing bytes out whole: the one loop for the screen, standard error, the save file and
// quorble-print's output, which continues after a partial write and after an interruption.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

// One write(2) that takes something: tried again after a signal and, where fd is non-blocking
// and full, after waiting up to poll_ms for room (-1: as long as it takes). The bytes written,
// or -1 with errno. Async-signal-safe.
ssize_t write_some(int fd, const char* bytes, size_t size, int poll_ms = -1);

// Writes all of bytes through write_some(bytes, size), which acts as write(2) does: a partial
// write is continued and an interrupted one tried again. False at the first write that takes
// nothing, errno saying why (EIO for a write that took nothing without failing, or failed
// without a reason, as it would never end). Async-signal-safe when write_some is.
template <typename WriteSome>
bool write_all(WriteSome&& write_some, const char* bytes, size_t size) {
  while (size > 0) {
    errno = 0;
    const ssize_t written = write_some(bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0 || errno == 0) errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Writes all of bytes to fd with write_some(). Async-signal-safe.
bool write_all(int fd, std::string_view bytes, int poll_ms = -1);
