// Storage internals: the advisory lock by which stores that write a file in place take turns
// with each other and with restores, so that no restore reads a file half written. It is
// flock(2), which BSD and Linux have and POSIX does not: where it is missing, nothing waits.
#pragma once

#include <cerrno>

#if __has_include(<sys/file.h>)
#include <sys/file.h>
#endif

namespace stringlist::storage {

enum class FileLock {
  kShared,    // a restore's: any number of them at once
  kExclusive, // an in-place writer's: no other writer and no restore beside it
};

// Waits until the open file `fd` holds `lock`, which lasts until the file is closed. False
// only when a signal interrupted the wait (errno EINTR); a file system without locks has no
// turns to wait for.
inline bool LockFile(int fd, FileLock lock) noexcept {
#if defined(LOCK_EX)
  if (::flock(fd, lock == FileLock::kExclusive ? LOCK_EX : LOCK_SH) == 0) {
    return true;
  }
  return errno != EINTR;
#else
  (void)fd;
  (void)lock;
  return true;
#endif
}

} // namespace stringlist::storage
