// Storage internals: the plan for a name, and the new file that takes its place.
#include "storage_target.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace stringlist::storage {
namespace {

constexpr int kMostLinksFollowed = 40; // as many as the kernel follows in one name

// The length of `path` up to and including its last slash: where its last part begins.
std::size_t DirectoryLength(const char *path) noexcept {
  const char *slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// Follows the symbolic links of the last part of `path`, a buffer of PATH_MAX bytes, so that
// the file they lead to is replaced and the links stay; `link` holds a link's text. False when
// they cannot be followed (a loop, a name too long, a directory that cannot be searched): the
// store is then written in place, where opening the name decides. `exists` tells whether the
// name, once followed, is there.
bool FollowLinks(char *path, char *link, struct stat &info, bool &exists) noexcept {
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    if (::lstat(path, &info) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return true;
    }
    const ssize_t size = ::readlink(path, link, PATH_MAX);
    if (size <= 0 || size >= PATH_MAX) {
      return false;
    }
    // An absolute link replaces the whole name, a relative one only its last part.
    const std::size_t kept = link[0] == '/' ? 0 : DirectoryLength(path);
    if (kept + static_cast<std::size_t>(size) >= PATH_MAX) {
      return false;
    }
    std::memcpy(path + kept, link, static_cast<std::size_t>(size));
    path[kept + static_cast<std::size_t>(size)] = '\0';
  }
  return false;
}

// A hidden name of the form .stringlist-XXXXXX, with letters that no other store is likely to
// pick at the same moment.
void MakeTemporaryName(char (&name)[24]) noexcept {
  static constexpr char kPrefix[] = ".stringlist-";
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kRandomLetters = 6;
  unsigned char noise[kRandomLetters];
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^
                         (++counter * 0x9E3779B97F4A7C15ULL);
    for (unsigned char &byte : noise) {
      byte = static_cast<unsigned char>(bits);
      bits >>= 8;
    }
  }
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name[sizeof kPrefix - 1 + i] = kLetters[noise[i] % (sizeof kLetters - 1)];
  }
  name[sizeof kPrefix - 1 + kRandomLetters] = '\0';
}

// Draws temporary names into `name` until `make` succeeds with one, or fails otherwise than
// by finding the name taken; `name` is left empty when nothing was made.
template <typename Make> bool WithTemporaryName(char (&name)[24], Make make) noexcept {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    MakeTemporaryName(name);
    if (make(name)) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  name[0] = '\0';
  return false;
}

// Gives the unnamed `file` the name `name` in `directory`; false with errno set otherwise.
bool LinkUnnamedFile(int file, int directory, const char *name) noexcept {
  char path[32] = "/proc/self/fd/";
  char digits[12];
  std::size_t count = 0;
  for (auto value = static_cast<unsigned>(file); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  std::size_t length = std::strlen(path);
  while (count > 0) {
    path[length++] = digits[--count];
  }
  path[length] = '\0';
  if (::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  // Without /proc the descriptor itself can be linked, by newer kernels or with privilege.
  return errno == ENOENT && ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0;
}

bool ListContains(const char *names, std::size_t size, const char *name) noexcept {
  for (const char *entry = names; entry < names + size; entry += std::strlen(entry) + 1) {
    if (std::strcmp(entry, name) == 0) {
      return true;
    }
  }
  return false;
}

// Copies every extended attribute of `from`, the access ACL among them, and removes those the
// new file was given that `from` lacks (a directory's default ACL); false when one cannot be
// read or written, or does not fit the scratch.
bool CopyExtendedAttributes(int from, int to, unsigned char *scratch, std::size_t size) noexcept {
  const std::size_t listSize = size / 4;
  char *names = reinterpret_cast<char *>(scratch);
  char *ownNames = names + listSize;
  char *value = ownNames + listSize;
  const std::size_t valueSize = size - 2 * listSize;
  const ssize_t listed = ::flistxattr(from, names, listSize);
  if (listed < 0) {
    return errno == ENOTSUP; // a file system without them: nothing to lose
  }
  const ssize_t ownListed = ::flistxattr(to, ownNames, listSize);
  if (ownListed < 0) {
    return false;
  }
  const auto namesEnd = static_cast<std::size_t>(listed);
  for (const char *name = ownNames; name < ownNames + ownListed; name += std::strlen(name) + 1) {
    if (!ListContains(names, namesEnd, name) && ::fremovexattr(to, name) != 0) {
      return false;
    }
  }
  for (const char *name = names; name < names + namesEnd; name += std::strlen(name) + 1) {
    const ssize_t length = ::fgetxattr(from, name, value, valueSize);
    if (length < 0 || ::fsetxattr(to, name, value, static_cast<std::size_t>(length), 0) != 0) {
      return false;
    }
  }
  return true;
}

// The inode flags that a user may set and that a new file would not get by itself.
constexpr int kKeptInodeFlags =
    FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

bool CopyInodeFlags(int from, int to) noexcept {
  int flags = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &flags) != 0) {
    return true; // a file system without them
  }
  int own = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &own) != 0) {
    return false;
  }
  if (((flags ^ own) & kKeptInodeFlags) == 0) {
    return true;
  }
  int wanted = (own & ~kKeptInodeFlags) | (flags & kKeptInodeFlags);
  return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &own) == 0 &&
         ((flags ^ own) & kKeptInodeFlags) == 0;
}

// Gives the new `file` what the existing one has beside its bytes, and tells whether it now
// has exactly that. The owner goes first, as a change of owner clears the set-id bits; the
// attributes with the ACL go before the mode, so that the new file is at no moment readable by
// anyone who cannot read the existing one.
bool MakeLike(int file, int existing, const struct stat &info, unsigned char *scratch,
              std::size_t size) noexcept {
  struct stat made {};
  if (::fstat(file, &made) != 0) {
    return false;
  }
  if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      ::fchown(file, info.st_uid, info.st_gid) != 0) {
    return false;
  }
  if (!CopyExtendedAttributes(existing, file, scratch, size) ||
      ::fchmod(file, info.st_mode & 07777) != 0 || !CopyInodeFlags(existing, file) ||
      ::fstat(file, &made) != 0) {
    return false;
  }
  // A set-id bit that the owner may not give is dropped without an error.
  return made.st_uid == info.st_uid && made.st_gid == info.st_gid &&
         (made.st_mode & 07777) == (info.st_mode & 07777);
}

// Opens the directory of `path`, whose last part begins at `nameStart`; for reading where
// possible, so that the new name can be synced.
bool OpenDirectory(char *path, std::size_t nameStart, Target &target) noexcept {
  const char *directory = ".";
  if (nameStart == 1) {
    directory = "/";
  } else if (nameStart > 1) {
    path[nameStart - 1] = '\0';
    directory = path;
  }
  target.directory.Reset(::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  target.directorySyncable = target.directory.IsOpen();
  if (!target.directorySyncable) {
    target.directory.Reset(::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return target.directory.IsOpen();
}

} // namespace

Plan ProbeTarget(const char *fileName, Target &target, unsigned char *scratch,
                 std::size_t scratchSize) noexcept {
  if (scratchSize < std::size_t{2} * PATH_MAX) {
    return Plan::kInPlace;
  }
  auto *path = reinterpret_cast<char *>(scratch);
  const std::size_t length = std::strlen(fileName);
  if (length == 0 || length >= PATH_MAX) {
    return Plan::kInPlace;
  }
  std::memcpy(path, fileName, length + 1);
  bool exists = false;
  if (!FollowLinks(path, path + PATH_MAX, target.info, exists)) {
    return Plan::kInPlace;
  }
  const std::size_t nameStart = DirectoryLength(path);
  const char *name = path + nameStart;
  // A name ending in a slash can only be a directory, which opening decides about.
  if (name[0] == '\0' || std::strlen(name) > NAME_MAX) {
    return exists && S_ISDIR(target.info.st_mode) ? Plan::kRefuse : Plan::kInPlace;
  }
  Plan plan = Plan::kCreate;
  if (exists) {
    if (S_ISDIR(target.info.st_mode)) {
      return Plan::kRefuse;
    }
    if (!S_ISREG(target.info.st_mode)) {
      return Plan::kInPlace;
    }
    target.existing.Reset(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!target.existing.IsOpen()) {
      return Plan::kRefuse;
    }
    // A replacement would leave the file's other names with the old records.
    if (target.info.st_nlink != 1) {
      return Plan::kInPlace;
    }
    plan = Plan::kReplace;
  }
  std::memcpy(target.name, name, std::strlen(name) + 1);
  return OpenDirectory(path, nameStart, target) ? plan : Plan::kInPlace;
}

Replacement::~Replacement() {
  RemoveTemporaryName();
}

bool Replacement::Prepare(Plan plan, const Target &target, unsigned char *scratch,
                          std::size_t scratchSize) noexcept {
  plan_ = plan;
  target_ = &target;
  // A new file gets the mode "wb" gives it; a replacement starts private and takes the
  // existing file's attributes before anything is written.
  if (!CreateFile(plan == Plan::kReplace ? 0600 : 0666)) {
    return false;
  }
  return plan == Plan::kCreate ||
         MakeLike(file_.Get(), target.existing.Get(), target.info, scratch, scratchSize);
}

bool Replacement::CreateFile(mode_t mode) noexcept {
  file_.Reset(::openat(target_->directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (file_.IsOpen()) {
    unnamed_ = true;
    return true;
  }
  return WithTemporaryName(temporary_, [&](const char *name) {
    file_.Reset(::openat(target_->directory.Get(), name,
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    return file_.IsOpen();
  });
}

int Replacement::Commit() noexcept {
  if (::fsync(file_.Get()) != 0) {
    return -1;
  }
  bool named = false;
  if (plan_ == Plan::kCreate && unnamed_) {
    named = LinkUnnamedFile(file_.Get(), target_->directory.Get(), target_->name);
  } else {
    named = (!unnamed_ || LinkTemporaryName()) && RenameOverTarget();
  }
  if (!named) {
    return 1;
  }
  // The store is done either way: the sync only makes the new name survive a power cut.
  if (target_->directorySyncable) {
    (void)::fsync(target_->directory.Get());
  }
  return 0;
}

bool Replacement::LinkTemporaryName() noexcept {
  return WithTemporaryName(temporary_, [&](const char *name) {
    return LinkUnnamedFile(file_.Get(), target_->directory.Get(), name);
  });
}

bool Replacement::RenameOverTarget() noexcept {
  if (::renameat(target_->directory.Get(), temporary_, target_->directory.Get(), target_->name) !=
      0) {
    RemoveTemporaryName();
    return false;
  }
  temporary_[0] = '\0';
  return true;
}

void Replacement::RemoveTemporaryName() noexcept {
  if (temporary_[0] != '\0') {
    ::unlinkat(target_->directory.Get(), temporary_, 0);
    temporary_[0] = '\0';
  }
}

} // namespace stringlist::storage
