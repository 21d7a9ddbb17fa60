// Test support: a library the program is started with (LD_PRELOAD) that records, in a log, every
// write, sync and truncation of a regular file, every sync of a directory, what one name leads to
// after every open, rename and link, and every read of the input (standard input or a
// terminal), each with the time, so
// that a test can rebuild what a power cut at any moment would have left of the file.
//
// The log's lines: "W time inode offset hex-bytes", "S time inode", "T time inode length",
// "D time", "N time inode" (0: no file at the name), "R time bytes-read".
// STRINGLIST_RECORD_LOG names the log, STRINGLIST_RECORD_NAME the name to follow.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

template <typename Function> Function *Next(const char *name) {
  return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t(int, const void *, size_t);
using PwriteFunction = ssize_t(int, const void *, size_t, off_t);
using ReadFunction = ssize_t(int, void *, size_t);
using SyncFunction = int(int);
using TruncateFunction = int(int, off_t);
using RenameFunction = int(const char *, const char *);
using RenameAtFunction = int(int, const char *, int, const char *);
using RenameAt2Function = int(int, const char *, int, const char *, unsigned);
using LinkAtFunction = int(int, const char *, int, const char *, int);
using OpenFunction = int(const char *, int, ...);
using OpenAtFunction = int(int, const char *, int, ...);

std::atomic<int> logFd{-2}; // -2: not opened yet

// The log's descriptor, opened once; -1 without a log.
int Log() {
  int fd = logFd.load();
  if (fd != -2) {
    return fd;
  }
  const char *path = std::getenv("STRINGLIST_RECORD_LOG");
  static OpenFunction *const realOpen = Next<OpenFunction>("open");
  fd = path == nullptr ? -1 : realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int expected = -2;
  if (!logFd.compare_exchange_strong(expected, fd) && fd >= 0) {
    close(fd);
    fd = expected;
  }
  return fd;
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// One line, whole, in one write: the log is opened for appending, so that the two threads of
// the program never mix their lines.
void Record(const std::string &line) {
  const int fd = Log();
  if (fd < 0) {
    return;
  }
  static WriteFunction *const realWrite = Next<WriteFunction>("write");
  const int error = errno;
  std::string whole = line;
  whole.push_back('\n');
  realWrite(fd, whole.data(), whole.size());
  errno = error;
}

// The inode of a regular file open at `fd` (not the log), or 0.
std::uint64_t RegularFile(int fd) {
  struct stat info {};
  if (fd < 0 || fd == Log() || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  return info.st_ino;
}

bool IsDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Head(char kind) {
  return std::string(1, kind) + " " + std::to_string(Now());
}

void RecordWrite(int fd, const void *bytes, ssize_t written, off_t offset) {
  const std::uint64_t inode = RegularFile(fd);
  if (written <= 0 || inode == 0) {
    return;
  }
  static const char digits[] = "0123456789abcdef";
  std::string line = Head('W') + " " + std::to_string(inode) + " " + std::to_string(offset) + " ";
  const auto *next = static_cast<const unsigned char *>(bytes);
  for (ssize_t i = 0; i < written; ++i) {
    line.push_back(digits[next[i] >> 4]);
    line.push_back(digits[next[i] & 0xf]);
  }
  Record(line);
}

void RecordName() {
  const char *name = std::getenv("STRINGLIST_RECORD_NAME");
  if (name == nullptr) {
    return;
  }
  struct stat info {};
  const int error = errno;
  const std::uint64_t inode = stat(name, &info) == 0 ? info.st_ino : 0;
  errno = error;
  Record(Head('N') + " " + std::to_string(inode));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *bytes, size_t size) {
  static WriteFunction *const real = Next<WriteFunction>("write");
  const off_t offset = RegularFile(fd) != 0 ? lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t written = real(fd, bytes, size);
  RecordWrite(fd, bytes, written, offset);
  return written;
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t offset) {
  static PwriteFunction *const real = Next<PwriteFunction>("pwrite");
  const ssize_t written = real(fd, bytes, size, offset);
  RecordWrite(fd, bytes, written, offset);
  return written;
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off_t offset) {
  return pwrite(fd, bytes, size, offset);
}

ssize_t read(int fd, void *bytes, size_t size) {
  static ReadFunction *const real = Next<ReadFunction>("read");
  const ssize_t got = real(fd, bytes, size);
  // Standard input, or the terminal that a line editor reads through a descriptor of its own.
  if (got >= 0 && (fd == 0 || isatty(fd) == 1)) {
    Record(Head('R') + " " + std::to_string(got));
  }
  return got;
}

int fsync(int fd) {
  static SyncFunction *const real = Next<SyncFunction>("fsync");
  const int result = real(fd);
  if (result == 0 && IsDirectory(fd)) {
    Record(Head('D'));
  } else if (const std::uint64_t inode = RegularFile(fd); result == 0 && inode != 0) {
    Record(Head('S') + " " + std::to_string(inode));
  }
  return result;
}

int fdatasync(int fd) {
  static SyncFunction *const real = Next<SyncFunction>("fdatasync");
  const int result = real(fd);
  if (const std::uint64_t inode = RegularFile(fd); result == 0 && inode != 0) {
    Record(Head('S') + " " + std::to_string(inode));
  }
  return result;
}

int ftruncate(int fd, off_t length) {
  static TruncateFunction *const real = Next<TruncateFunction>("ftruncate");
  const int result = real(fd, length);
  if (const std::uint64_t inode = RegularFile(fd); result == 0 && inode != 0) {
    Record(Head('T') + " " + std::to_string(inode) + " " + std::to_string(length));
  }
  return result;
}

int ftruncate64(int fd, off_t length) {
  return ftruncate(fd, length);
}

int rename(const char *from, const char *to) {
  static RenameFunction *const real = Next<RenameFunction>("rename");
  const int result = real(from, to);
  RecordName();
  return result;
}

int renameat(int fromDirectory, const char *from, int toDirectory, const char *to) {
  static RenameAtFunction *const real = Next<RenameAtFunction>("renameat");
  const int result = real(fromDirectory, from, toDirectory, to);
  RecordName();
  return result;
}

int renameat2(int fromDirectory, const char *from, int toDirectory, const char *to,
              unsigned flags) {
  static RenameAt2Function *const real = Next<RenameAt2Function>("renameat2");
  const int result = real(fromDirectory, from, toDirectory, to, flags);
  RecordName();
  return result;
}

int linkat(int fromDirectory, const char *from, int toDirectory, const char *to, int flags) {
  static LinkAtFunction *const real = Next<LinkAtFunction>("linkat");
  const int result = real(fromDirectory, from, toDirectory, to, flags);
  RecordName();
  return result;
}

int open(const char *name, int flags, ...) {
  static OpenFunction *const real = Next<OpenFunction>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    // clang-tidy run over two files at once loses the va_start above (clang 14's analyzer).
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const int fd = real(name, flags, mode);
  if ((flags & O_CREAT) != 0) {
    RecordName();
  }
  return fd;
}

int open64(const char *name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    // clang-tidy run over two files at once loses the va_start above (clang 14's analyzer).
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return open(name, flags, mode);
}

} // extern "C"
