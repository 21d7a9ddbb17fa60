// Storage internals shared by store and restore: the record prefix, an owned file descriptor
// and whole writes. Plain system calls only: nothing here allocates.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace stringlist::storage {

// The size of the read and the write block, each on the stack of its operation: large enough
// that a system call per block costs little beside the bytes it moves, small enough for a
// caller's thread with a small stack.
constexpr std::size_t kBlockSize = std::size_t{32} << 10;

// A record's prefix: len + 1 as a signed 32-bit little-endian integer.
constexpr std::size_t kPrefixSize = 4;

inline void EncodePrefix(std::int32_t value, unsigned char *bytes) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

inline std::int32_t DecodePrefix(const unsigned char *bytes) noexcept {
  std::uint32_t bits = 0;
  for (std::size_t i = kPrefixSize; i-- > 0;) {
    bits = (bits << 8) | bytes[i];
  }
  return static_cast<std::int32_t>(bits);
}

// Owns a file descriptor; closes it on every path, keeping errno for the caller.
class Descriptor {
public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over, to be closed elsewhere.
  int Release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      const int error = errno;
      ::close(fd_);
      errno = error;
    }
    fd_ = fd;
  }
  // Closes now and tells whether the close succeeded, since a file system may report a
  // failed write only there. Interrupted, it fails with EINTR like any wait a signal ends
  // (Linux releases the descriptor all the same, so it is never closed twice).
  bool Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_ = -1;
};

// Writes all `size` bytes, resuming after partial writes. A write that a signal interrupts
// fails with EINTR, so that a handler installed without SA_RESTART ends a store that waits on
// a FIFO or a slow device, as it ends a read or write of stdio.
inline bool WriteAllUnlessInterrupted(int fd, const void *bytes, std::size_t size) noexcept {
  const auto *next = static_cast<const unsigned char *>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, next, size);
    if (wrote == 0) {
      errno = EIO; // nothing taken and no reason given
    }
    if (wrote <= 0) {
      return false;
    }
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace stringlist::storage
