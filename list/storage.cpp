// StringList: the storage file, a sequence of records (32-bit little-endian len + 1, the text,
// its terminating zero) with nothing before, between or after them.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kFileBufferSize = 1 << 16;

struct FileCloser {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void EncodePrefix(std::int32_t value, unsigned char (&bytes)[4]) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

std::int32_t DecodePrefix(const unsigned char (&bytes)[4]) noexcept {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) {
    bits = (bits << 8) | bytes[i];
  }
  return static_cast<std::int32_t>(bits);
}

// Gathers records into blocks of the stream's buffer size and writes a block at a time: two
// stdio calls per record cost more than the bytes they write. A record that does not fit the
// free room goes out with the block before it, one longer than a block on its own.
class BlockWriter {
public:
  explicit BlockWriter(std::FILE *file) noexcept : file_(file) {}

  bool Append(const void *bytes, std::size_t size) noexcept {
    if (size > sizeof block_ - used_) {
      if (!Flush()) {
        return false;
      }
      if (size > sizeof block_) {
        return std::fwrite(bytes, 1, size, file_) == size;
      }
    }
    std::memcpy(block_ + used_, bytes, size);
    used_ += size;
    return true;
  }

  bool Flush() noexcept {
    const std::size_t size = std::exchange(used_, 0);
    return std::fwrite(block_, 1, size, file_) == size;
  }

private:
  std::FILE *file_;
  std::size_t used_ = 0;
  unsigned char block_[kFileBufferSize];
};

// Writes every record and closes the file; false when any write, the flush, the optional
// sync or the close failed. The file is closed on every path.
bool WriteRecords(std::FILE *raw, const ListNode *base, bool sync) noexcept {
  File file(raw);
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferSize);
  BlockWriter writer(file.get());
  for (const ListNode *node = base->next; node != base; node = node->next) {
    unsigned char prefix[4];
    EncodePrefix(node->len + 1, prefix);
    if (!writer.Append(prefix, sizeof prefix) ||
        !writer.Append(node->str, static_cast<std::size_t>(node->len) + 1)) {
      return false;
    }
  }
  if (!writer.Flush() || std::fflush(file.get()) != 0) {
    return false;
  }
  if (sync && ::fsync(fileno(file.get())) != 0) {
    return false;
  }
  return std::fclose(file.release()) == 0;
}

std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A store into a regular file goes through a temporary file beside it, renamed over the name
// once complete, so that a failed store leaves the earlier file as it was.
class ReplacementFile {
public:
  // Prepares the replacement of `target`, an existing regular file; false when no temporary
  // file can be made beside it.
  bool Create(const std::string &target, const struct stat &original) {
    temporary_ = DirectoryOf(target) + "/.stringlist-XXXXXX";
    const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd < 0) {
      temporary_.clear();
      return false;
    }
    // Best effort: an owner or mode that cannot be kept does not stop the store.
    (void)::fchown(fd, original.st_uid, original.st_gid);
    (void)::fchmod(fd, original.st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      ::close(fd);
      Discard();
      return false;
    }
    target_ = target;
    return true;
  }

  std::FILE *Release() noexcept { return std::exchange(file_, nullptr); }

  bool Commit() noexcept {
    const bool renamed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
      Discard();
    }
    temporary_.clear();
    return renamed;
  }

  void Discard() noexcept {
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      temporary_.clear();
    }
  }

  ~ReplacementFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    Discard();
  }

private:
  std::string temporary_;
  std::string target_;
  std::FILE *file_ = nullptr;
};

// What "wb" would do to the name, without doing it yet: -2 when it could not open it, 0 when
// it is an existing regular file or a new file could be created at it (its resolved path and
// attributes are returned then), 1 when it must be written in place (a device, a FIFO, a
// file with several hard links).
int ProbeTarget(const char *fileName, std::string &target, struct stat &info, bool &created) {
  if (::stat(fileName, &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      return S_ISDIR(info.st_mode) ? -2 : 1;
    }
    if (info.st_nlink > 1) {
      return 1; // a replacement would leave the other names of the file with the old bytes
    }
    const int fd = ::open(fileName, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      return -2;
    }
    ::close(fd);
  } else {
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      return errno == EEXIST ? 1 : -2;
    }
    const bool described = ::fstat(fd, &info) == 0;
    ::close(fd);
    created = true;
    if (!described) {
      return 1;
    }
  }
  // A symbolic link is followed: the file it names is replaced and the link stays.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName, nullptr), &std::free);
  if (!resolved) {
    return 1;
  }
  target = resolved.get();
  return 0;
}

ResultCode StoreInPlace(const char *fileName, const ListNode *base) noexcept {
  std::FILE *file = std::fopen(fileName, "wb");
  if (file == nullptr) {
    return -2;
  }
  return WriteRecords(file, base, false) ? 0 : -3;
}

} // namespace

ResultCode StringList::store(const char *fileName) const noexcept {
  if (count == 0) {
    return -1;
  }
  try {
    std::string target;
    struct stat original {};
    bool created = false;
    const int probe = ProbeTarget(fileName, target, original, created);
    if (probe < 0) {
      return -2;
    }
    ReplacementFile replacement;
    if (probe > 0 || !replacement.Create(target, original)) {
      return StoreInPlace(fileName, &base);
    }
    if (WriteRecords(replacement.Release(), &base, true) && replacement.Commit()) {
      return 0;
    }
    if (created) {
      ::unlink(target.c_str());
    }
    return -3;
  } catch (const std::bad_alloc &) {
    return StoreInPlace(fileName, &base); // no memory for the paths: write as "wb" always did
  }
}

namespace {

// Reads the records of an open file. For a regular file the bytes left are known, so that no
// prefix makes it allocate more than the file holds; input of unknown size (a pipe, a device)
// has each text staged as it arrives, so that memory grows only with the bytes really read.
class RecordReader {
public:
  explicit RecordReader(std::FILE *file) : file_(file) {
    struct stat info {};
    if (::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
      remaining_ = static_cast<long long>(info.st_size);
    }
  }

  // False at the end of the data, including an incomplete prefix.
  bool ReadPrefix(std::int32_t &prefix) noexcept {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes) {
      return false;
    }
    Consume(sizeof bytes);
    prefix = DecodePrefix(bytes);
    return true;
  }

  // Makes sure `size` text bytes follow before anything is allocated for them; false when the
  // data ends first. Throws std::bad_alloc when staging runs out of memory.
  bool Announce(std::int32_t size) {
    const auto wanted = static_cast<std::size_t>(size);
    if (remaining_ >= 0) {
      return wanted <= static_cast<unsigned long long>(remaining_);
    }
    staged_.clear();
    while (staged_.size() < wanted) {
      const std::size_t start = staged_.size();
      staged_.resize(start + std::min(wanted - start, kFileBufferSize));
      const std::size_t got = std::fread(staged_.data() + start, 1, staged_.size() - start, file_);
      if (got != staged_.size() - start) {
        return false;
      }
    }
    return true;
  }

  // Fills `buffer` with the `size` announced bytes; false when the data ends first.
  bool ReadText(char *buffer, std::int32_t size) noexcept {
    const auto wanted = static_cast<std::size_t>(size);
    if (remaining_ < 0) {
      std::memcpy(buffer, staged_.data(), wanted);
      return true;
    }
    if (std::fread(buffer, 1, wanted, file_) != wanted) {
      return false;
    }
    Consume(wanted);
    return true;
  }

private:
  void Consume(std::size_t bytes) noexcept {
    if (remaining_ >= 0) {
      remaining_ -= static_cast<long long>(bytes);
    }
  }

  std::FILE *file_;
  long long remaining_ = -1; // unknown
  std::string staged_;
};

bool IsWellFormed(const char *text, std::int32_t size) noexcept {
  const auto length = static_cast<std::size_t>(size) - 1;
  return text[length] == '\0' && std::memchr(text, '\0', length) == nullptr;
}

bool IsDirectory(std::FILE *file) noexcept {
  struct stat info {};
  return ::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

ResultCode StringList::restore(const char *fileName) noexcept {
  Clean();
  // A directory opens for reading on some systems, but holds no file to read.
  const File file(std::fopen(fileName, "rb"));
  if (!file || IsDirectory(file.get())) {
    return -1;
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferSize);
  try {
    RecordReader reader(file.get());
    std::int32_t prefix = 0;
    while (reader.ReadPrefix(prefix)) {
      if (prefix < 1) {
        return -4;
      }
      if (!reader.Announce(prefix)) {
        break; // an incomplete last record, found without allocating for it
      }
      ListNode *record = nullptr;
      if (const ResultCode code = AllocateNode(prefix - 1, record); code != 0) {
        return code - 1; // restore's own codes: -2 for the record, -3 for the text
      }
      if (!reader.ReadText(record->str, prefix)) {
        DestroyNode(record);
        break;
      }
      if (!IsWellFormed(record->str, prefix)) {
        DestroyNode(record);
        return -4;
      }
      LinkAfter(base.prev, record);
    }
  } catch (const std::bad_alloc &) {
    return -3; // no memory to stage the text of a pipe or a device
  }
  current = base.prev;
  return 0;
}
