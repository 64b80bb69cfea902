/*
 * Retries write(2) through signals and full non-blocking descriptors, and lends that single step
 * to the template loop that writes everything.
 */
#include "common/write_all.h"

#include <poll.h>
#include <unistd.h>

ssize_t write_some(int fd, const char* bytes, size_t size, int poll_ms) {
  for (;;) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, poll_ms);
    if (ready == 0) {
      // A poll() that times out reports no error, so the reason is set here.
      errno = EAGAIN;
      return -1;
    }
    // An interrupted wait leads back to the write, and a further wait gets the full poll_ms again.
    if (ready < 0 && errno != EINTR) return -1;
  }
}

bool write_all(int fd, std::string_view bytes, int poll_ms) {
  return write_all(
      [fd, poll_ms](const char* from, size_t size) { return write_some(fd, from, size, poll_ms); },
      bytes.data(), bytes.size());
}
