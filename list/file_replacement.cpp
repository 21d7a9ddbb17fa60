// Storage internals: the file that a store writes, replaced or written in place.
#include "file_replacement.h"

#include "name_walk.h"
#include "storage_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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
bool EmptyInTurn(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return true; // a device or a FIFO is written as it is
  }
  return TakeTurns(fd, true) && ::ftruncate(fd, 0) == 0;
}

} // namespace

bool TakeTurns(int fd, bool writing) noexcept {
  if (::flock(fd, writing ? LOCK_EX : LOCK_SH) == 0) {
    return true;
  }
  return errno != EINTR;
}

FileReplacement::~FileReplacement() {
  Abandon();
}

Opened FileReplacement::Open(const char *name) noexcept {
  name_ = name;
  for (int look = 0; look < kLooks; ++look) {
    Opened opened = Opened::kRefused;
    if (Examine(opened) == Look::kDecided) {
      return opened;
    }
  }
  return OpenInPlace();
}

// A race with another store (the file replaced or created under the name after it was looked
// at) is never a reason to write in place: the name is looked at again.
FileReplacement::Look FileReplacement::Examine(Opened &opened) noexcept {
  Abandon();
  reached_.Reset();
  if (!WalkName(name_, end_)) {
    opened = Opened::kRefused;
    return Look::kDecided;
  }
  struct stat info {};
  if (end_.exists) {
    // Judged before it is opened, as opening a FIFO there could wait for another user.
    if (!MayWriteIn(end_.directoryInfo, end_.info)) {
      errno = EACCES;
      opened = Opened::kRefused;
      return Look::kDecided;
    }
    reached_.Reset(OpenEnd(end_, O_WRONLY));
    if (!reached_.IsOpen()) {
      if (errno == ENOENT || errno == ELOOP) {
        return Look::kChanged; // gone, or a link in its place
      }
      opened = Opened::kRefused;
      return Look::kDecided;
    }
    if (::fstat(reached_.Get(), &info) != 0) {
      opened = Opened::kRefused;
      return Look::kDecided;
    }
    if (info.st_dev != end_.info.st_dev || info.st_ino != end_.info.st_ino || info.st_nlink == 0) {
      return Look::kChanged;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || HasMoreThanAMode(reached_.Get())) {
      opened = OpenInPlace();
      return Look::kDecided;
    }
  }
  creating_ = !end_.exists;
  // A new file gets the mode "wb" gives it; a replacement starts private and takes the
  // existing file's owner, group and mode before anything is written.
  if (!PrepareDirectory() || !CreateFile(end_.exists ? 0600 : 0666) ||
      (end_.exists && !CanBeExactly(reached_.Get(), info))) {
    opened = OpenInPlace();
    return Look::kDecided;
  }
  opened = Opened::kReplacement;
  return Look::kDecided;
}

// Opens the directory of the name for reading where possible, so that the new name can be
// synced. The kernel's own links lead to no directory where a file could be made.
bool FileReplacement::PrepareDirectory() noexcept {
  if (end_.kernelFollowsLast) {
    return false;
  }
  syncable_.Reset(::openat(end_.directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return true;
}

bool FileReplacement::CreateFile(mode_t mode) noexcept {
  inPlace_ = false;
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
bool FileReplacement::CanBeExactly(int existing, const struct stat &info) noexcept {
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

Opened FileReplacement::OpenInPlace() noexcept {
  Abandon();
  if (!reached_.IsOpen()) {
    reached_.Reset(OpenEnd(end_, O_WRONLY | O_CREAT, 0666));
    // A file that another user made at the name since it was looked at is judged as one that
    // was there, before anything of it changes.
    struct stat info {};
    if (reached_.IsOpen() &&
        (::fstat(reached_.Get(), &info) != 0 || !MayWriteIn(end_.directoryInfo, info))) {
      reached_.Reset();
      errno = EACCES;
    }
  }
  if (!reached_.IsOpen() || !EmptyInTurn(reached_.Get())) {
    reached_.Reset();
    return Opened::kRefused;
  }
  file_.Reset(reached_.Release());
  inPlace_ = true;
  return Opened::kInPlace;
}

Committed FileReplacement::Commit() noexcept {
  if (inPlace_) {
    // Only a regular file can be synced; a device or a FIFO has nothing to sync.
    struct stat info {};
    const bool synced =
        ::fstat(file_.Get(), &info) != 0 || !S_ISREG(info.st_mode) || ::fsync(file_.Get()) == 0;
    const bool closed = file_.Close();
    return synced && closed ? Committed::kDone : Committed::kFailed;
  }
  if (::fsync(file_.Get()) != 0) {
    return Committed::kFailed;
  }
  if (creating_ ? !TakeNewName() : !ReplaceName()) {
    const int error = errno;
    Abandon();
    errno = error;
    return Committed::kNameNotTaken;
  }
  // The store is done either way: the sync only makes the new name survive a power cut, and
  // the file, synced and named, is what a close could still have failed to write.
  if (syncable_.IsOpen()) {
    (void)::fsync(syncable_.Get());
  }
  file_.Reset();
  return Committed::kDone;
}

// Links the complete file to a name where there was none, which never replaces a file that
// another store made there in the meantime: that one is then replaced as any existing file.
bool FileReplacement::TakeNewName() noexcept {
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

// Renames the complete file over the name. A file another store put there since it was looked
// at is replaced all the same: each of them is complete.
bool FileReplacement::ReplaceName() noexcept {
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

void FileReplacement::Abandon() noexcept {
  const int error = errno;
  file_.Reset();
  if (temporary_[0] != '\0') {
    ::unlinkat(end_.directory.Get(), temporary_, 0);
    temporary_[0] = '\0';
  }
  unnamed_ = false;
  errno = error;
}

} // namespace stringlist::storage
