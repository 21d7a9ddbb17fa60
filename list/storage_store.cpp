// StringList::store: every text as a record (32-bit little-endian len + 1, the text, its
// terminating zero), with nothing before, between or after them. A store needs no heap memory:
// it writes through the file descriptor from one block on its own stack.
#include "file_replacement.h"
#include "storage_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <stringlist/string_list.h>
#include <unistd.h>
#include <utility>

namespace stringlist {

namespace {

using storage::kBlockSize;
using storage::kPrefixSize;

// Gathers records into the block and writes it whenever it is full: a system call per record
// costs more than the bytes it carries. A text longer than a block goes out from the list's
// own buffer instead of through the block.
class RecordWriter {
public:
  RecordWriter(int fd, unsigned char *block) noexcept : fd_(fd), block_(block) {}

  bool Append(const ListNode &node) noexcept {
    const std::size_t textSize = static_cast<std::size_t>(node.len) + 1;
    if (kPrefixSize + textSize <= kBlockSize - used_) {
      storage::EncodePrefix(node.len + 1, block_ + used_);
      std::memcpy(block_ + used_ + kPrefixSize, node.str, textSize);
      used_ += kPrefixSize + textSize;
      return true;
    }
    unsigned char prefix[kPrefixSize];
    storage::EncodePrefix(node.len + 1, prefix);
    return AppendBytes(prefix, sizeof prefix) && AppendBytes(node.str, textSize);
  }

  bool Flush() noexcept { return storage::WriteAll(fd_, block_, std::exchange(used_, 0)); }

private:
  // Fills the block up and writes it as often as the bytes need.
  bool AppendBytes(const void *bytes, std::size_t size) noexcept {
    const auto *next = static_cast<const unsigned char *>(bytes);
    while (size > kBlockSize - used_) {
      if (used_ == 0) {
        return storage::WriteAll(fd_, next, size);
      }
      const std::size_t room = kBlockSize - used_;
      std::memcpy(block_ + used_, next, room);
      used_ = kBlockSize;
      next += room;
      size -= room;
      if (!Flush()) {
        return false;
      }
    }
    std::memcpy(block_ + used_, next, size);
    used_ += size;
    return true;
  }

  int fd_;
  unsigned char *block_;
  std::size_t used_ = 0;
};

bool WriteRecords(int fd, const ListNode *base, unsigned char *block) noexcept {
  RecordWriter writer(fd, block);
  for (const ListNode *node = base->next; node != base; node = node->next) {
    if (!writer.Append(*node)) {
      return false;
    }
  }
  return writer.Flush();
}

// A write into a FIFO whose reader has gone raises SIGPIPE, one past the file size limit
// SIGXFSZ; either would end the program, though the write reports its failure anyway. Both are
// blocked in this thread for the store, and one that the store raised is taken before they
// are unblocked, so that the failed write is a failed store and nothing more.
class WriteSignalsBlocked {
public:
  WriteSignalsBlocked() noexcept {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    sigpending(&pendingBefore_);
  }
  WriteSignalsBlocked(const WriteSignalsBlocked &) = delete;
  WriteSignalsBlocked &operator=(const WriteSignalsBlocked &) = delete;

  ~WriteSignalsBlocked() {
    const int error = errno;
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&pending, signal) == 1 && sigismember(&pendingBefore_, signal) == 0) {
        sigset_t raised;
        sigemptyset(&raised);
        sigaddset(&raised, signal);
        const timespec immediately{};
        while (sigtimedwait(&raised, nullptr, &immediately) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
  }

private:
  sigset_t previous_{};
  sigset_t pendingBefore_{};
};

// Writes the records to the file the name leads to, replaced where it can be and else in
// place; errno tells why it failed.
ResultCode StoreRecords(const char *fileName, const ListNode *base, unsigned char *block) noexcept {
  storage::FileReplacement file;
  storage::Opened opened = file.Open(fileName);
  for (;;) {
    if (opened == storage::Opened::kRefused) {
      return -2;
    }
    if (!WriteRecords(file.File(), base, block)) {
      return -3;
    }
    switch (file.Commit()) {
    case storage::Committed::kDone:
      return 0;
    case storage::Committed::kFailed:
      return -3;
    case storage::Committed::kNameNotTaken:
      opened = file.OpenInPlace();
      break;
    }
  }
}

} // namespace

ResultCode StringList::store(const char *fileName) const noexcept {
  if (count == 0) {
    errno = ENODATA;
    return -1;
  }
  const WriteSignalsBlocked quiet;
  unsigned char block[kBlockSize];
  return StoreRecords(fileName, &base, block);
}

} // namespace stringlist
