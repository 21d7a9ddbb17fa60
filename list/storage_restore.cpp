// StringList::restore: the records of a storage file, parsed where they lie in one read block.
#include "file_lock.h"
#include "interruption.h"
#include "link_primitives.h" // IWYU pragma: keep (the inline primitives' definitions)
#include "name_walk.h"
#include "storage_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h> // struct stat, as the lock's <sys/file.h> brings it in first
#include <new>
#include <string.h>
#include <string>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace stringlist {

namespace {

using storage::kBlockSize;
using storage::kPrefixSize;

// The first zero of a well-formed text is its last byte.
bool IsWellFormed(const char *text, std::size_t size) noexcept {
  return ::strnlen(text, size) == size - 1;
}

bool HoldsZero(const char *bytes, std::size_t size) noexcept {
  return std::memchr(bytes, '\0', size) != nullptr;
}

// Reads the records of an open file through one block, so that most records cost no system
// call of their own. For a regular file the bytes left are known, so that no prefix makes it
// allocate more than the file holds. Input of unknown size (a pipe, a device) is believed only
// as far as its bytes arrive: a text longer than the block is staged as it comes. Every text is
// checked for zeros as its bytes arrive, so that a record that is not well formed costs no more
// than the bytes read before its first misplaced zero.
class RecordReader {
public:
  // kReadError: a read failed (errno tells why), also when a signal interrupted it.
  enum class Step { kRecord, kEnd, kMalformed, kReadError };

  // `size` is the file's size, or -1 when it cannot be known.
  RecordReader(int fd, long long size) noexcept : fd_(fd), unread_(size) {}
  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  // Reads the next prefix and makes sure its text is there before anything is allocated for
  // it. kEnd at the end of the data, also inside a record (which is dropped). Throws
  // std::bad_alloc when staging runs out of memory.
  Step Next(std::int32_t &prefix) {
    if (!Fill(kPrefixSize)) {
      return Ended();
    }
    prefix = storage::DecodePrefix(block_ + begin_);
    if (prefix < 1) {
      return Step::kMalformed;
    }
    const auto size = static_cast<std::size_t>(prefix);
    if (unread_ >= 0 && size > Available() - kPrefixSize + static_cast<std::size_t>(unread_)) {
      return Step::kEnd; // announced beyond the end of the file
    }
    if (kPrefixSize + size > kBlockSize) {
      text_ = nullptr;
      if (unread_ < 0) {
        begin_ += kPrefixSize;
        return StageLongText(size);
      }
      if (!Fill(kBlockSize)) {
        return Ended();
      }
      begin_ += kPrefixSize;
      return CheckLongTextStart();
    }
    if (!Fill(kPrefixSize + size)) {
      return failed_ ? Step::kReadError : EndInsideText();
    }
    text_ = reinterpret_cast<const char *>(block_ + begin_ + kPrefixSize);
    begin_ += kPrefixSize + size;
    return IsWellFormed(text_, size) ? Step::kRecord : Step::kMalformed;
  }

  // Copies the text that Next announced into its element's buffer of `size` bytes; a text
  // longer than the block in a regular file is read straight into it.
  Step TakeText(char *buffer, std::size_t size) noexcept {
    if (text_ != nullptr) {
      std::memcpy(buffer, text_, size);
      return Step::kRecord;
    }
    const std::size_t buffered = Available();
    std::memcpy(buffer, block_ + begin_, buffered);
    begin_ = end_ = 0;
    for (std::size_t have = buffered; have < size;) {
      const ssize_t got = ReadSome(buffer + have, std::min(size - have, kBlockSize));
      if (got <= 0) {
        return Ended();
      }
      const std::size_t checked = std::min(have + static_cast<std::size_t>(got), size - 1);
      if (checked > have && HoldsZero(buffer + have, checked - have)) {
        return Step::kMalformed;
      }
      have += static_cast<std::size_t>(got);
    }
    return buffer[size - 1] == '\0' ? Step::kRecord : Step::kMalformed;
  }

private:
  std::size_t Available() const noexcept { return end_ - begin_; }

  // Why the data stopped: its end, or a read that failed.
  Step Ended() const noexcept { return failed_ ? Step::kReadError : Step::kEnd; }

  // Makes sure the block holds `size` bytes from the read position; false when the data ends
  // or a read fails first.
  bool Fill(std::size_t size) noexcept {
    if (Available() >= size) {
      return true;
    }
    std::memmove(block_, block_ + begin_, Available());
    end_ -= begin_;
    begin_ = 0;
    while (end_ < size) {
      const ssize_t got = ReadSome(block_ + end_, kBlockSize - end_);
      if (got <= 0) {
        return false;
      }
      end_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  // One read; a signal that interrupts it ends the restore, so that a handler installed
  // without SA_RESTART ends a wait on a FIFO or a slow device.
  ssize_t ReadSome(void *into, std::size_t size) noexcept {
    const ssize_t got = ::read(fd_, into, size);
    failed_ = got < 0;
    if (got > 0 && unread_ >= 0) {
      unread_ = std::max(0LL, unread_ - got);
    }
    return got;
  }

  // The first bytes of a long text of a regular file, a block of them: a zero among them is
  // too early, and is found before memory is taken for the whole text.
  Step CheckLongTextStart() const noexcept {
    return HoldsZero(reinterpret_cast<const char *>(block_ + begin_), Available())
               ? Step::kMalformed
               : Step::kRecord;
  }

  // The data ended inside a text that fits the block. From input of unknown size a zero among
  // the bytes that came shows a record that is not well formed, as it does in a staged text.
  Step EndInsideText() const noexcept {
    const char *text = reinterpret_cast<const char *>(block_ + begin_ + kPrefixSize);
    return unread_ < 0 && HoldsZero(text, Available() - kPrefixSize) ? Step::kMalformed
                                                                     : Step::kEnd;
  }

  // Stages a text of `size` bytes from input of unknown size, so that memory grows only with
  // the bytes that really arrive.
  Step StageLongText(std::size_t size) {
    constexpr std::size_t kStagedChunk = 1 << 16;
    staged_.assign(reinterpret_cast<const char *>(block_ + begin_), Available());
    begin_ = end_ = 0;
    if (HoldsZero(staged_.data(), staged_.size())) {
      return Step::kMalformed; // fewer than `size` bytes: every zero among them is too early
    }
    while (staged_.size() < size) {
      const std::size_t start = staged_.size();
      staged_.resize(start + std::min(size - start, kStagedChunk));
      const ssize_t got = ReadSome(staged_.data() + start, staged_.size() - start);
      staged_.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got <= 0) {
        return Ended();
      }
      const std::size_t checked = std::min(staged_.size(), size - 1);
      if (checked > start && HoldsZero(staged_.data() + start, checked - start)) {
        return Step::kMalformed;
      }
    }
    if (staged_[size - 1] != '\0') {
      return Step::kMalformed;
    }
    text_ = staged_.data();
    return Step::kRecord;
  }

  int fd_;
  long long unread_;    // bytes of a regular file not read yet; -1 when the size is unknown
  bool failed_ = false; // the last read failed
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  const char *text_ = nullptr; // the text announced by Next, unless it is still to be read
  std::string staged_;
  unsigned char block_[kBlockSize];
};

// Node creation's failure as restore reports it.
ResultCode RestoreResultOf(ResultCode allocation) noexcept {
  return allocation == add_result::kNoMemoryForNode ? restore_result::kNoMemoryForNode
                                                    : restore_result::kNoMemoryForText;
}

} // namespace

// Replaces the list's content by the records of the open `file`; errno tells why it failed.
ResultCode StringList::RestoreRecords(int file) noexcept {
  struct stat info {};
  const bool described = ::fstat(file, &info) == 0;
  // A directory opens for reading on some systems, but holds no file to read.
  if (described && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return restore_result::kNotOpened;
  }
  // The size is known only once no in-place store is at work on the file.
  const bool regular = described && S_ISREG(info.st_mode);
  if (regular &&
      (!storage::LockFile(file, storage::FileLock::kShared) || ::fstat(file, &info) != 0)) {
    return restore_result::kNotOpened;
  }
  using Step = RecordReader::Step;
  RecordReader reader(file, regular ? info.st_size : -1);
  const interruption::Watch interrupt;
  try {
    for (std::int64_t read = 0;; ++read) {
      // An interrupt ends it between two records, as a failed read would.
      if (interrupt.RaisedAt(read)) {
        errno = EINTR;
        return -5;
      }
      std::int32_t prefix = 0;
      Step step = reader.Next(prefix);
      ListNode *node = nullptr;
      if (step == Step::kRecord) {
        if (const ResultCode code = AllocateNode(prefix - 1, node); code != 0) {
          errno = ENOMEM;
          return RestoreResultOf(code);
        }
        step = reader.TakeText(node->str, static_cast<std::size_t>(prefix));
      }
      if (step != Step::kRecord) {
        if (node != nullptr) {
          DestroyNode(node);
        }
        switch (step) {
        case Step::kMalformed:
          errno = EBADMSG;
          return restore_result::kMalformedRecord;
        case Step::kReadError:
          return restore_result::kReadFailed;
        default:
          return 0;
        }
      }
      LinkAfter(base.prev, node);
    }
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return restore_result::kNoMemoryForText; // to stage the text of a pipe or a device
  }
}

ResultCode StringList::restore(const char *fileName) noexcept {
  Clean();
  const storage::Descriptor file(storage::OpenToRead(fileName));
  const ResultCode result = file.IsOpen() ? RestoreRecords(file.Get()) : restore_result::kNotOpened;
  current = result == 0 ? base.prev : &base;
  return result;
}

} // namespace stringlist
