// StringList::store: every text as a record (32-bit little-endian len + 1, the text, its
// terminating zero), with nothing before, between or after them. A store needs no heap memory:
// it writes through the file descriptor from one block on its own stack.
#include "file_replacement.h"
#include "interruption.h"
#include "storage_io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stringlist/string_list.h>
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

  bool Flush() noexcept {
    return storage::WriteAllUnlessInterrupted(fd_, block_, std::exchange(used_, 0));
  }

private:
  // Fills the block up and writes it as often as the bytes need.
  bool AppendBytes(const void *bytes, std::size_t size) noexcept {
    const auto *next = static_cast<const unsigned char *>(bytes);
    while (size > kBlockSize - used_) {
      if (used_ == 0) {
        return storage::WriteAllUnlessInterrupted(fd_, next, size);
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

// An interrupt ends it between two records, as a failed write would.
bool WriteRecords(int fd, const ListNode *base, unsigned char *block) noexcept {
  RecordWriter writer(fd, block);
  const interruption::Watch interrupt;
  std::int64_t written = 0;
  for (const ListNode *node = base->next; node != base; node = node->next, ++written) {
    if (interrupt.RaisedAt(written)) {
      errno = EINTR;
      return false;
    }
    if (!writer.Append(*node)) {
      return false;
    }
  }
  return writer.Flush();
}

} // namespace

ResultCode StringList::store(const char *fileName) const noexcept {
  if (count == 0) {
    errno = ENODATA;
    return store_result::kEmptyList;
  }
  unsigned char block[kBlockSize];
  const auto records = [&](int fd) noexcept { return WriteRecords(fd, &base, block); };
  switch (storage::WriteFile(fileName, records)) {
  case storage::Written::kDone:
    return 0;
  case storage::Written::kRefused:
    return store_result::kNotOpened;
  case storage::Written::kFailed:
    break;
  }
  return store_result::kNotWritten;
}

} // namespace stringlist
