// The program's one way to write bytes to a file descriptor whole.
#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

// Writes all of `bytes` to `fd`: again after a signal interrupts a write, and, when someone
// sharing the descriptor left it non-blocking, after waiting for room, at most `waitLimit`
// milliseconds each time (-1: as long as it takes). Returns 0, or the errno value that stopped
// it: ETIMEDOUT when a wait ran out, EIO for a write that took nothing (tried again, it would
// take nothing for ever).
inline int WriteAll(int fd, std::string_view bytes, int waitLimit = -1) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      return EIO;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    }
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, waitLimit);
    if (ready == 0) {
      return ETIMEDOUT;
    }
    if (ready < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}
