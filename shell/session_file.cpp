// The session file: opening and taking it, resuming, appending, syncing, the clock, and the
// rewrite as a snapshot.
#include "session_file.h"

#include "error_lines.h"
#include "messages.h"
#include "session_format.h"
#include "session_replacement.h"
#include "write_all.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

namespace texts = messages::session_file;
using session_format::Resumed;
using stringlist::StringList;

// The block a rewrite or a record of whole lists is gathered in, on the stack.
constexpr std::size_t kBlockSize = std::size_t{32} << 10;
constexpr std::size_t kClockStackSize = std::size_t{128} << 10;

std::string Decimal(std::uint64_t value) {
  char digits[24];
  const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

// The session's lock on the open file `fd`, for the open file itself (not the process), so that
// a restore of the same name, which opens and closes it, does not let it go. False with
// EAGAIN or EACCES when another program holds it.
bool TakeLock(int fd) noexcept {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
  return ::fcntl(fd, F_SETLK, &lock) == 0; // POSIX before 2024: the process's lock
#endif
}

bool SameFile(const struct stat &a, const struct stat &b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Syncs the directory that holds `name`, so that a file just created there survives a power
// cut. A directory that cannot be opened for reading has nothing to sync.
void SyncDirectoryOf(const std::string &name) noexcept {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : name.substr(0, slash);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// A write past the file size limit raises SIGXFSZ, which would end the program though the write
// reports its failure anyway: it is held back in this thread while the file is written, and one
// that a write raised is taken before it is let through.
class FileSizeSignalHeld {
public:
  // Nothing to hold without a limit, which is the common case: then no system call is made.
  explicit FileSizeSignalHeld(bool limited) noexcept : limited_(limited) {
    if (!limited_) {
      return;
    }
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGXFSZ) == 1;
  }
  FileSizeSignalHeld(const FileSizeSignalHeld &) = delete;
  FileSizeSignalHeld &operator=(const FileSizeSignalHeld &) = delete;
  ~FileSizeSignalHeld() {
    if (!limited_) {
      return;
    }
    const int error = errno;
    sigset_t pending;
    sigpending(&pending);
    if (!pendingBefore_ && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec immediately{};
      while (sigtimedwait(&signal_, nullptr, &immediately) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
  }

private:
  bool limited_;
  sigset_t signal_{};
  sigset_t previous_{};
  bool pendingBefore_ = false;
};

bool FileSizeLimited() noexcept {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

// The file read from its start for resuming.
class DescriptorSource final : public session_format::Source {
public:
  explicit DescriptorSource(int fd) noexcept : fd_(fd) {}

  long Read(unsigned char *into, std::size_t size) noexcept override {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t read = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset_));
      if (read < 0 && errno == EINTR) {
        continue;
      }
      if (read < 0) {
        return -1;
      }
      if (read == 0) {
        break;
      }
      got += static_cast<std::size_t>(read);
      offset_ += static_cast<std::uint64_t>(read);
    }
    return static_cast<long>(got);
  }

private:
  int fd_;
  std::uint64_t offset_ = 0;
};

// Bytes written to a descriptor one after another, for a rewrite.
class DescriptorSink final : public session_format::Sink {
public:
  explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

  bool Put(const unsigned char *bytes, std::size_t size) noexcept override {
    const int error = WriteAll(fd_, {reinterpret_cast<const char *>(bytes), size});
    if (error != 0) {
      errno = error;
      return false;
    }
    written_ += size;
    return true;
  }

  std::uint64_t Written() const noexcept { return written_; }

private:
  int fd_;
  std::uint64_t written_ = 0;
};

std::int64_t MonotonicMilliseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

} // namespace

SessionFile::SessionFile(std::string name, ErrorLines &errors)
    : name_(std::move(name)), errors_(errors) {}

SessionFile::~SessionFile() {
  Finish();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool SessionFile::Open() {
  buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (buffer_ == nullptr) {
    refusal_ = std::strerror(ENOMEM);
    return false;
  }
  sizeLimited_ = FileSizeLimited();
  if (!OpenDescriptor()) {
    return false;
  }
  syncedEnd_ = end_;
  open_ = true;
  StartClock();
  return true;
}

// Opens the name, or creates a file there, and takes the lock. A file that the session before
// replaced with its rewrite after this one opened the name is opened again.
bool SessionFile::OpenDescriptor() {
  for (;;) {
    bool created = false;
    int fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) {
        continue; // another program made it first
      }
    }
    if (fd < 0) {
      refusal_ = std::strerror(errno);
      return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      refusal_ = S_ISDIR(opened.st_mode) ? std::strerror(EISDIR) : std::string(texts::kNotRegular);
      ::close(fd);
      return false;
    }
    if (!TakeLock(fd)) {
      const int error = errno;
      refusal_ = error == EAGAIN || error == EACCES ? std::string(texts::kInUse)
                                                    : std::string(std::strerror(error));
      ::close(fd);
      return false;
    }
    struct stat named {};
    if (::stat(name_.c_str(), &named) != 0 || !SameFile(opened, named)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    if (created) {
      return Begin();
    }
    return ReadLists();
  }
}

// A new session file: its header, synced with the name that leads to it.
bool SessionFile::Begin() {
  const auto header = session_format::Header();
  if (::ftruncate(fd_, 0) != 0 || !WriteBytesLocked(header.data(), header.size()) ||
      ::fdatasync(fd_) != 0) {
    refusal_ = std::strerror(errno);
    return false;
  }
  SyncDirectoryOf(name_);
  recorded_ = end_;
  return true;
}

bool SessionFile::ReadLists() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    refusal_ = std::strerror(errno);
    return false;
  }
  DescriptorSource source(fd_);
  const Resumed resumed = session_format::Resume(source, static_cast<std::uint64_t>(info.st_size),
                                                 lists_[0], lists_[1]);
  const std::string at = Decimal(resumed.offset);
  switch (resumed.status) {
  case Resumed::Status::kResumed:
    end_ = recorded_ = resumed.offset;
    // The session before may have been killed before its last records were synced: the lists
    // about to be shown as resumed may be in the page cache alone. They are synced as a change
    // is, by the clock within its period or before the first wait for the keyboard, and not in
    // the way of the start.
    unsynced_ = true;
    return true;
  case Resumed::Status::kEmpty:
    return Begin();
  case Resumed::Status::kTorn:
    errors_.Write({name_, messages::command_line::kFileErrorSeparator, texts::kCutShortBefore, at,
                   texts::kCutShortAfter});
    if (resumed.offset < session_format::kHeaderSize) {
      return Begin();
    }
    if (::ftruncate(fd_, static_cast<off_t>(resumed.offset)) != 0 || ::fdatasync(fd_) != 0) {
      refusal_ = std::strerror(errno);
      return false;
    }
    end_ = recorded_ = resumed.offset;
    return true;
  case Resumed::Status::kForeign:
    refusal_ = texts::kForeign;
    break;
  case Resumed::Status::kVersion:
    refusal_ = std::string(texts::kVersionBefore) + Decimal(resumed.version) +
               std::string(texts::kVersionAfter);
    break;
  case Resumed::Status::kDamaged:
    refusal_ = std::string(texts::kDamaged) + at;
    break;
  case Resumed::Status::kMalformed:
    refusal_ = std::string(texts::kMalformed) + at;
    break;
  case Resumed::Status::kNotApplied:
    refusal_ = std::string(texts::kNotApplied) + at;
    break;
  case Resumed::Status::kNoMemory:
  case Resumed::Status::kReadError:
    refusal_ = std::strerror(resumed.error != 0 ? resumed.error : EIO);
    break;
  }
  return false;
}

bool SessionFile::IsReachedBy(const char *name) const noexcept {
  struct stat info {};
  return open_ && ::stat(name, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

void SessionFile::TakeLists(StringList &list1, StringList &list2) noexcept {
  list1 = std::move(lists_[0]);
  list2 = std::move(lists_[1]);
}

// ---- Appending ----

void SessionFile::Append(const session_format::Operation &operation) noexcept {
  if (!open_ || !Kept()) {
    return;
  }
  if (operation.text.size() > kMaxText) {
    // Not a line of the console's: a resume would not take its record. What came before stays.
    WritePending(false);
    Fail(EMSGSIZE);
    return;
  }
  std::size_t used = committed_.load(std::memory_order_relaxed);
  if (kBufferSize - used < kMaxOperationRecord) {
    WritePending(false);
    if (!Kept()) {
      return;
    }
    used = committed_.load(std::memory_order_relaxed);
  }
  const std::size_t size = session_format::EncodeOperation(operation, buffer_.get() + used);
  recorded_ += size;
  committed_.store(used + size, std::memory_order_release);
}

void SessionFile::AppendLists(unsigned char which, const StringList &list1,
                              const StringList &list2) noexcept {
  if (!open_ || !Kept()) {
    return;
  }
  WritePending(false);
  // Streamed into the file from a block: the lists may be far larger than the buffer.
  class FileSink final : public session_format::Sink {
  public:
    explicit FileSink(SessionFile &file) noexcept : file_(file) {}
    bool Put(const unsigned char *bytes, std::size_t size) noexcept override {
      const std::lock_guard lock(file_.mutex_);
      return file_.WriteBytesLocked(bytes, size);
    }

  private:
    SessionFile &file_;
  } sink(*this);
  std::uint64_t start = 0;
  {
    const std::lock_guard lock(mutex_);
    start = end_;
  }
  unsigned char block[kBlockSize];
  const bool written = session_format::WriteLists(sink, which, list1, list2, block, sizeof block);
  const std::lock_guard lock(mutex_);
  if (!written) {
    DropPartLocked(start);
  }
  recorded_ += end_ - start;
}

void SessionFile::WritePending(bool sync) noexcept {
  if (!open_) {
    return;
  }
  std::unique_lock lock(mutex_);
  WriteBufferLocked();
  // Everything gathered is in the file: the buffer starts again.
  if (written_ == committed_.load(std::memory_order_relaxed)) {
    written_ = 0;
    committed_.store(0, std::memory_order_relaxed);
  }
  if (sync) {
    SyncLocked(lock);
  }
}

void SessionFile::WriteBufferLocked() noexcept {
  const std::size_t committed = committed_.load(std::memory_order_acquire);
  if (committed <= written_ || !Kept()) {
    return;
  }
  const std::uint64_t start = end_;
  if (!WriteBytesLocked(buffer_.get() + written_, committed - written_)) {
    DropPartLocked(start);
    return;
  }
  written_ = committed;
}

// After a failed write: the part of a record that went out is taken back, so that the file ends
// with a whole record, as the one that failed found it.
void SessionFile::DropPartLocked(std::uint64_t start) noexcept {
  if (end_ > start && ::ftruncate(fd_, static_cast<off_t>(start)) == 0) {
    end_ = start;
  }
}

bool SessionFile::WriteBytesLocked(const unsigned char *bytes, std::size_t size) noexcept {
  if (!Kept()) {
    return false;
  }
  const FileSizeSignalHeld held(sizeLimited_);
  while (size > 0) {
    const ssize_t wrote = ::pwrite(fd_, bytes, size, static_cast<off_t>(end_));
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      Fail(wrote == 0 ? EIO : errno);
      return false;
    }
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
    end_ += static_cast<std::uint64_t>(wrote);
    unsynced_ = true;
  }
  // Much written since the last sync: the clock syncs it at once, beside the session's thread,
  // so that a sync that must be waited for (before the keyboard, at the end) finds little left.
  if (clockRunning_ && !syncSoon_ && end_ - syncedEnd_ >= kEarlySync) {
    syncSoon_ = true;
    wake_.notify_all();
  }
  return true;
}

// Syncs without holding the mutex, so that records can be gathered and written meanwhile; the
// descriptor stays open until the sync is over (a rewrite waits for it). What was written is
// durable when it returns: a sync that the other thread has begun, which took it over, is
// waited for.
void SessionFile::SyncLocked(std::unique_lock<std::mutex> &lock) noexcept {
  // Asked for or not, this is the sync that was asked for: a request left standing would wake
  // the clock at once, again and again, without its ever letting go of the mutex.
  syncSoon_ = false;
  if (!Kept()) {
    return;
  }
  if (!unsynced_) {
    wake_.wait(lock, [this] { return syncing_ == 0; });
    return;
  }
  unsynced_ = false;
  syncedEnd_ = end_;
  const int fd = fd_;
  ++syncing_;
  lock.unlock();
  const bool synced = ::fdatasync(fd) == 0;
  const int error = errno;
  lock.lock();
  --syncing_;
  wake_.notify_all();
  if (!synced) {
    Fail(error);
  }
}

void SessionFile::Fail(int error) noexcept {
  int expected = 0;
  failure_.compare_exchange_strong(expected, error != 0 ? error : EIO);
}

void SessionFile::ReportFailure() noexcept {
  const int error = failure_.load();
  if (error == 0 || failureReported_) {
    return;
  }
  failureReported_ = true;
  errors_.Write({name_, messages::command_line::kFileErrorSeparator, texts::kNoLongerKept,
                 std::strerror(error)});
}

// ---- The clock ----

void SessionFile::StartClock() noexcept {
  // Every signal stays with the program's own thread: Ctrl-C, a terminal's size and a stop
  // must reach the thread that reads the keys.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, kClockStackSize);
    // Set before the thread starts, which reads it when it writes.
    clockRunning_ = true;
    if (pthread_create(&clock_, &attributes, &SessionFile::Clock, this) != 0) {
      clockRunning_ = false;
    }
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void *SessionFile::Clock(void *self) noexcept {
  static_cast<SessionFile *>(self)->RunClock();
  return nullptr;
}

void SessionFile::RunClock() noexcept {
  std::unique_lock lock(mutex_);
  while (!stopClock_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kClockPeriodMilliseconds),
                   [this] { return stopClock_ || syncSoon_; });
    if (stopClock_) {
      break;
    }
    // Woken early, the clock syncs what the session's thread wrote, and leaves the writing to
    // it: each takes the mutex for as short as it can.
    if (!syncSoon_) {
      WriteBufferLocked();
    }
    SyncLocked(lock);
  }
}

void SessionFile::StopClock() noexcept {
  if (!clockRunning_) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stopClock_ = true;
  }
  wake_.notify_all();
  pthread_join(clock_, nullptr);
  clockRunning_ = false;
}

// Without a clock thread the boundary of each command is where a change waits longest.
void SessionFile::CheckClockWithoutThread() noexcept {
  if (clockRunning_) {
    return;
  }
  bool pending = committed_.load(std::memory_order_relaxed) > 0;
  {
    const std::lock_guard lock(mutex_);
    pending = pending || unsynced_;
  }
  if (!pending) {
    unsyncedSince_ = 0;
    return;
  }
  const std::int64_t now = MonotonicMilliseconds();
  if (unsyncedSince_ == 0) {
    unsyncedSince_ = now;
  } else if (now - unsyncedSince_ >= kClockPeriodMilliseconds) {
    WritePending(true);
    unsyncedSince_ = 0;
  }
}

// ---- Command boundaries, the rewrite, the end ----

bool SessionFile::AfterCommand(const StringList &list1, const StringList &list2,
                               bool bounded) noexcept {
  bool compacted = false;
  if (open_ && Kept()) {
    if (!bounded && recorded_ >= compactionFloor_) {
      compacted = Compact(list1, list2);
    }
    CheckClockWithoutThread();
  }
  ReportFailure();
  return compacted;
}

bool SessionFile::Compact(const StringList &list1, const StringList &list2) noexcept {
  // The snapshot: a header and one record of both lists. The new file is this session's
  // (locked through a descriptor of its own) before it has the name: no other program can take
  // it in between.
  struct Snapshot {
    const StringList &list1;
    const StringList &list2;
    int kept = -1;
    std::uint64_t size = 0;

    static bool Write(int fd, const void *context) noexcept {
      auto &snapshot = *static_cast<Snapshot *>(const_cast<void *>(context));
      snapshot.kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (snapshot.kept < 0 || !TakeLock(snapshot.kept)) {
        return false;
      }
      DescriptorSink sink(fd);
      const auto header = session_format::Header();
      unsigned char block[kBlockSize];
      const bool written =
          sink.Put(header.data(), header.size()) &&
          session_format::WriteLists(sink, session_format::kBothLists, snapshot.list1,
                                     snapshot.list2, block, sizeof block);
      snapshot.size = sink.Written();
      return written;
    }
  } snapshot{list1, list2};
  const bool replaced = ReplaceFile(name_.c_str(), &Snapshot::Write, &snapshot);
  const int kept = snapshot.kept;
  const std::uint64_t size = snapshot.size;
  if (!replaced) {
    const int error = errno;
    if (kept >= 0) {
      ::close(kept);
    }
    // Tried again once the file has grown as much again.
    compactionFloor_ = 2 * recorded_;
    errno = error;
    return false;
  }
  struct stat info {};
  if (::fstat(kept, &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  int old = -1;
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return syncing_ == 0; });
    old = std::exchange(fd_, kept);
    end_ = size;
    // What was gathered is in the snapshot.
    written_ = 0;
    committed_.store(0, std::memory_order_relaxed);
    unsynced_ = false; // the rewrite was synced before it took the name
    syncedEnd_ = size;
    recorded_ = size;
    compactionFloor_ = 0;
  }
  ::close(old);
  return true;
}

void SessionFile::Finish() noexcept {
  if (!open_ || finished_) {
    return;
  }
  finished_ = true;
  StopClock();
  WritePending(true);
  ReportFailure();
}
