// Storage internals: a file written whole, replaced or written in place.
#include "file_replacement.h"

#include "file_lock.h"
#include "name_walk.h"
#include "storage_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Linux gives a new file without a name (O_TMPFILE), which a killed store cannot leave behind,
// and random bits for temporary names. Elsewhere, or built with STRINGLIST_POSIX_FILES (so
// that its tests run on Linux too), the new file has a hidden temporary name from the start.
#if defined(__linux__) && defined(O_TMPFILE) && !defined(STRINGLIST_POSIX_FILES)
#define STRINGLIST_UNNAMED_FILES 1
#include <sys/random.h>
#else
#define STRINGLIST_UNNAMED_FILES 0
#endif

// What a new file could not be given: extended attributes (an ACL among them) and inode flags
// are Linux's to list here; where they cannot be listed, owner, group and mode are all a file
// is known to have.
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#define STRINGLIST_LINUX_ATTRIBUTES 1
#else
#define STRINGLIST_LINUX_ATTRIBUTES 0
#endif

namespace stringlist::storage {
namespace {

constexpr int kLooks = 100; // a name that keeps changing under the store is written in place

// A hidden name of the form .stringlist-XXXXXX, with letters that no other store is likely to
// pick at the same moment: random where the system gives random bits at once, else from the
// process and a count of the names it drew (O_EXCL and the retries take care of a collision).
void MakeTemporaryName(char *name) noexcept {
  static constexpr char kPrefix[] = ".stringlist-";
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kRandomLetters = 6;
  static std::atomic<std::uint64_t> drawn{0};
  std::uint64_t bits = 0;
#if STRINGLIST_UNNAMED_FILES
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
#endif
  {
    bits = static_cast<std::uint64_t>(::getpid()) * 1000003U + drawn++;
  }
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name[sizeof kPrefix - 1 + i] = kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  name[sizeof kPrefix - 1 + kRandomLetters] = '\0';
}

// Draws temporary names into `name` until `make` succeeds with one, or fails otherwise than
// by finding the name taken; `name` is left empty when nothing was made.
template <typename Make> bool WithTemporaryName(char *name, Make make) noexcept {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    MakeTemporaryName(name);
    if (make(static_cast<const char *>(name))) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  name[0] = '\0';
  return false;
}

#if STRINGLIST_UNNAMED_FILES
// Gives the unnamed `file` the name `name` in `directory`; false with errno set otherwise.
// (snprintf rather than std::to_chars, whose table of digits a shared library would export.)
bool LinkUnnamedFile(int file, int directory, const char *name) noexcept {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  // Without /proc the descriptor itself can be linked, by newer kernels or with privilege.
  return errno == ENOENT && ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0;
}
#endif

#if STRINGLIST_LINUX_ATTRIBUTES
// The security label that SELinux gives every file: a new file in the same directory gets one
// from the system's policy, so it is compared rather than counted as more than a mode.
constexpr char kSecurityLabel[] = "security.selinux";

// The file's security label into `label` of `size` bytes; its length, 0 when it has none.
ssize_t SecurityLabel(int fd, char *label, std::size_t size) noexcept {
  const ssize_t length = ::fgetxattr(fd, kSecurityLabel, label, size);
  return length < 0 && (errno == ENODATA || errno == ENOTSUP) ? 0 : length;
}
#endif

// Whether a file has more than its owner, group and mode (and a security label): extended
// attributes (an ACL among them) or inode flags that a user may set. A new file could not be
// given those exactly.
bool HasMoreThanAMode(int fd) noexcept {
#if STRINGLIST_LINUX_ATTRIBUTES
  char names[256];
  const ssize_t listed = ::flistxattr(fd, names, sizeof names);
  if (listed < 0 && errno != ENOTSUP) {
    return true; // a list too long for the buffer, or one that cannot be read
  }
  for (const char *name = names; name < names + std::max<ssize_t>(listed, 0);
       name += std::strlen(name) + 1) {
    if (std::strcmp(name, kSecurityLabel) != 0) {
      return true;
    }
  }
  constexpr int kUserFlags =
      FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kUserFlags) != 0;
#else
  (void)fd;
  return false;
#endif
}

// Empties a regular file that is written in place once no other in-place writer or restore
// is at work on it.
bool LockAndEmpty(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return true; // a device or a FIFO is written as it is
  }
  return LockFile(fd, FileLock::kExclusive) && ::ftruncate(fd, 0) == 0;
}

// A write into a FIFO whose reader has gone raises SIGPIPE, one past the file size limit
// SIGXFSZ; either would end the program, though the write reports its failure anyway. Both are
// blocked in this thread while a file is written, and one that the writing raised is taken
// before they are unblocked, so that the failed write is a failed write and nothing more.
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

// One file being written whole. A regular file with one name and nothing beyond its owner,
// group and mode is replaced. Every other file is written in place: a device or a FIFO, a file
// with more links, extended attributes, an ACL or inode flags, a file that a new one could not
// exactly be. So is a file in a directory where no new file can be made, and a file whose
// complete replacement could not take the name. In-place writers take turns with each other and
// with restores (file_lock.h). Whatever has not been completed is abandoned when the object goes;
// errno survives that.
class WholeFile {
public:
  WholeFile(const char *name, mode_t newMode, InPlace inPlace) noexcept
      : name_(name), newMode_(newMode), inPlace_(inPlace) {}
  WholeFile(const WholeFile &) = delete;
  WholeFile &operator=(const WholeFile &) = delete;
  ~WholeFile() { Abandon(); }

  Written Write(FileBody body, const void *context) noexcept;

private:
  // How the file that the name reaches is written, once it has been looked at.
  enum class Decision {
    kReplace,      // by the new file in file_, which takes the name once it is complete
    kWriteInPlace, // in place: the file itself (reached_, where it is open already)
    kRefuse,       // not at all; errno tells why
    kLookAgain,    // the name changed while it was looked at
  };

  Decision Examine() noexcept;
  Written WriteInPlace(FileBody body, const void *context) noexcept;
  bool OpenInPlace() noexcept;
  bool PrepareDirectory() noexcept;
  bool CreateFile(mode_t mode) noexcept;
  bool CanBeExactly(int existing, const struct stat &info) noexcept;
  bool TakeName() noexcept;
  bool TakeNewName() noexcept;
  bool ReplaceName() noexcept;
  void Abandon() noexcept;

  const char *name_;
  mode_t newMode_; // of a file made where there was none
  InPlace inPlace_;
  NameEnd end_;           // where the name leads: the new file goes into end_.directory
  Descriptor reached_;    // the file that opening the name reached, open for writing
  Descriptor file_;       // what the body writes to: reached_ in place, else the new file
  Descriptor syncable_;   // end_.directory opened for reading, where it can be, to be synced
  bool creating_ = false; // no file at the name: the new file is linked to it
  bool unnamed_ = false;  // the new file has no name yet
  char temporary_[NAME_MAX + 1] = ""; // the new file's temporary name, while it has one
};

Written WholeFile::Write(FileBody body, const void *context) noexcept {
  Decision decision = Decision::kLookAgain;
  for (int look = 0; look < kLooks && decision == Decision::kLookAgain; ++look) {
    decision = Examine();
  }
  switch (decision) {
  case Decision::kRefuse:
    return Written::kRefused;
  case Decision::kReplace:
    if (!body(file_.Get(), context) || ::fsync(file_.Get()) != 0) {
      return Written::kFailed;
    }
    if (TakeName()) {
      // The write is done either way: the sync only makes the new name survive a power cut,
      // and the file, synced and named, is what a close could still have failed to write.
      if (syncable_.IsOpen()) {
        (void)::fsync(syncable_.Get());
      }
      file_.Reset();
      return Written::kDone;
    }
    // The complete new file could not be given the name (a rename over a mount point, or over
    // a file that another user put there meanwhile in a sticky directory): it goes, and
    // nothing changed.
    break;
  case Decision::kWriteInPlace:
  case Decision::kLookAgain: // a name that keeps changing under the write
    break;
  }
  if (inPlace_ == InPlace::kNever) {
    // Where no file was, a new one in place would fail as the new file did: errno says why.
    const bool noFileMade = creating_ && decision == Decision::kWriteInPlace;
    Abandon();
    if (!noFileMade) {
      errno = EOPNOTSUPP;
    }
    return Written::kRefused;
  }
  return WriteInPlace(body, context);
}

// A race with another writer (the file replaced or created under the name after it was looked
// at) is never a reason to write in place: the name is looked at again.
WholeFile::Decision WholeFile::Examine() noexcept {
  Abandon();
  reached_.Reset();
  if (!WalkName(name_, end_, WalkFor::kCreating)) {
    return Decision::kRefuse;
  }
  struct stat info {};
  if (end_.exists) {
    // Judged before it is opened, as opening a FIFO there could wait for another user.
    if (!MayWriteIn(end_.directoryInfo, end_.info)) {
      errno = EACCES;
      return Decision::kRefuse;
    }
    reached_.Reset(OpenEnd(end_, O_WRONLY));
    if (!reached_.IsOpen()) {
      // Gone, or a link in its place.
      return errno == ENOENT || errno == ELOOP ? Decision::kLookAgain : Decision::kRefuse;
    }
    if (::fstat(reached_.Get(), &info) != 0) {
      return Decision::kRefuse;
    }
    if (info.st_dev != end_.info.st_dev || info.st_ino != end_.info.st_ino || info.st_nlink == 0) {
      return Decision::kLookAgain;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || HasMoreThanAMode(reached_.Get())) {
      return Decision::kWriteInPlace;
    }
  }
  creating_ = !end_.exists;
  // A new file gets the mode "wb" gives it; a replacement starts private and takes the
  // existing file's owner, group and mode before anything is written.
  if (!PrepareDirectory() || !CreateFile(end_.exists ? 0600 : newMode_) ||
      (end_.exists && !CanBeExactly(reached_.Get(), info))) {
    return Decision::kWriteInPlace;
  }
  return Decision::kReplace;
}

Written WholeFile::WriteInPlace(FileBody body, const void *context) noexcept {
  if (!OpenInPlace()) {
    return Written::kRefused;
  }
  if (!body(file_.Get(), context)) {
    return Written::kFailed;
  }
  // Only a regular file can be synced; a device or a FIFO has nothing to sync.
  struct stat info {};
  const bool synced =
      ::fstat(file_.Get(), &info) != 0 || !S_ISREG(info.st_mode) || ::fsync(file_.Get()) == 0;
  const bool closed = file_.Close();
  return synced && closed ? Written::kDone : Written::kFailed;
}

// Abandons a new file and opens the name to be written in place.
bool WholeFile::OpenInPlace() noexcept {
  Abandon();
  if (!reached_.IsOpen()) {
    reached_.Reset(OpenEnd(end_, O_WRONLY | O_CREAT, newMode_));
    // A file that another user made at the name since it was looked at is judged as one that
    // was there, before anything of it changes.
    struct stat info {};
    if (reached_.IsOpen() &&
        (::fstat(reached_.Get(), &info) != 0 || !MayWriteIn(end_.directoryInfo, info))) {
      reached_.Reset();
      errno = EACCES;
    }
  }
  if (!reached_.IsOpen() || !LockAndEmpty(reached_.Get())) {
    reached_.Reset();
    return false;
  }
  file_.Reset(reached_.Release());
  return true;
}

// Opens the directory of the name for reading where possible, so that the new name can be
// synced. The kernel's own links lead to no directory where a file could be made.
bool WholeFile::PrepareDirectory() noexcept {
  if (end_.kernelFollowsLast) {
    return false;
  }
  syncable_.Reset(::openat(end_.directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return true;
}

bool WholeFile::CreateFile(mode_t mode) noexcept {
#if STRINGLIST_UNNAMED_FILES
  file_.Reset(::openat(end_.directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  unnamed_ = file_.IsOpen();
  if (unnamed_) {
    return true;
  }
#endif
  return WithTemporaryName(temporary_, [&](const char *name) {
    file_.Reset(::openat(end_.directory.Get(), name,
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    return file_.IsOpen();
  });
}

// Gives the new file the owner, group and mode of `existing` (described by `info`), and tells
// whether it now is exactly that. The owner goes first, as a change of owner clears the set-id
// bits; the new file is private until its mode is set, so that it is at no moment readable by
// anyone who cannot read the existing one. A directory's default ACL, which the new file may
// have been given, would widen who may read it: such a file is not used.
bool WholeFile::CanBeExactly(int existing, const struct stat &info) noexcept {
  struct stat made {};
  if (::fstat(file_.Get(), &made) != 0 || HasMoreThanAMode(file_.Get()) ||
      HasMoreThanAMode(existing)) {
    return false;
  }
#if STRINGLIST_LINUX_ATTRIBUTES
  char label[256];
  char newLabel[256];
  const ssize_t length = SecurityLabel(existing, label, sizeof label);
  if (length < 0 || length != SecurityLabel(file_.Get(), newLabel, sizeof newLabel) ||
      std::memcmp(label, newLabel, static_cast<std::size_t>(length)) != 0) {
    return false;
  }
#endif
  if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      ::fchown(file_.Get(), info.st_uid, info.st_gid) != 0) {
    return false;
  }
  if (::fchmod(file_.Get(), info.st_mode & 07777) != 0 || ::fstat(file_.Get(), &made) != 0) {
    return false;
  }
  // A set-id bit that the owner may not give is dropped without an error.
  return made.st_uid == info.st_uid && made.st_gid == info.st_gid &&
         (made.st_mode & 07777) == (info.st_mode & 07777);
}

bool WholeFile::TakeName() noexcept {
  return creating_ ? TakeNewName() : ReplaceName();
}

// Links the complete file to a name where there was none, which never replaces a file that
// another writer made there in the meantime: that one is then replaced as any existing file.
bool WholeFile::TakeNewName() noexcept {
#if STRINGLIST_UNNAMED_FILES
  if (unnamed_) {
    if (LinkUnnamedFile(file_.Get(), end_.directory.Get(), end_.last)) {
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
    return ReplaceName();
  }
#endif
  if (::linkat(end_.directory.Get(), temporary_, end_.directory.Get(), end_.last, 0) == 0) {
    ::unlinkat(end_.directory.Get(), temporary_, 0);
    temporary_[0] = '\0';
    return true;
  }
  // A file system without hard links takes the rename alone.
  return errno == EEXIST || errno == EPERM || errno == ENOTSUP ? ReplaceName() : false;
}

// Renames the complete file over the name. A file another writer put there since it was looked
// at is replaced all the same: each of them is complete.
bool WholeFile::ReplaceName() noexcept {
#if STRINGLIST_UNNAMED_FILES
  if (unnamed_) {
    if (!WithTemporaryName(temporary_, [&](const char *name) {
          return LinkUnnamedFile(file_.Get(), end_.directory.Get(), name);
        })) {
      return false;
    }
    unnamed_ = false;
  }
#endif
  if (::renameat(end_.directory.Get(), temporary_, end_.directory.Get(), end_.last) != 0) {
    return false;
  }
  temporary_[0] = '\0';
  return true;
}

void WholeFile::Abandon() noexcept {
  const int error = errno;
  file_.Reset();
  if (temporary_[0] != '\0') {
    ::unlinkat(end_.directory.Get(), temporary_, 0);
    temporary_[0] = '\0';
  }
  unnamed_ = false;
  errno = error;
}

} // namespace

Written WriteFile(const char *name, FileBody body, const void *context, mode_t newMode,
                  InPlace inPlace) noexcept {
  const WriteSignalsBlocked quiet;
  WholeFile file(name, newMode, inPlace);
  return file.Write(body, context);
}

} // namespace stringlist::storage
