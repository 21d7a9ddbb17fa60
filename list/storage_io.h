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

// Copies a text of a few dozen bytes, the common case in a store or a restore, without a call:
// two overlapping fixed-size copies cover every length in a range, and read nothing outside
// the `size` bytes.
inline void CopyBytes(void *to, const void *from, std::size_t size) noexcept {
  auto *target = static_cast<unsigned char *>(to);
  const auto *source = static_cast<const unsigned char *>(from);
  if (size > 32) {
    std::memcpy(target, source, size);
  } else if (size >= 16) {
    std::memcpy(target, source, 16);
    std::memcpy(target + size - 16, source + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(target, source, 8);
    std::memcpy(target + size - 8, source + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(target, source, 4);
    std::memcpy(target + size - 4, source + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      target[i] = source[i];
    }
  }
}

// Owns a file descriptor; closes it on every path.
class Descriptor {
public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  // Closes now and tells whether the close succeeded, since a file system may report a
  // failed write only there. Linux releases the descriptor even when interrupted.
  bool Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

private:
  int fd_ = -1;
};

// Writes all `size` bytes, resuming after partial writes. A write that a signal interrupts
// fails: a handler installed without SA_RESTART asks for that, to end a wait for a reader.
inline bool WriteAll(int fd, const void *bytes, std::size_t size) noexcept {
  const auto *next = static_cast<const unsigned char *>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, next, size);
    if (wrote <= 0) {
      return false;
    }
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace stringlist::storage
