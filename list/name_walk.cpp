// Storage internals: a name walked one part at a time, each part looked up in the directory
// that the parts before it reached, so that the kernel never follows a link on its own.
#include "name_walk.h"

#include "storage_io.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

// The kernel's own links in /proc (a process's descriptors, its working directory) lead to an
// open file, not to a name, so that only the kernel can follow them.
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#endif

namespace stringlist::storage {
namespace {

constexpr int kMostLinksFollowed = 40; // as many as the kernel follows in one name
constexpr int kLooksAtAPart = 100;     // a directory that keeps turning into something else
constexpr int kLooksAtTheEnd = 100;    // a last part that keeps turning into a link

// Opens a directory for looking up names in it and nothing more, where the system allows that.
#if defined(O_PATH)
constexpr int kSearchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kSearchOnly = O_SEARCH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif
constexpr int kDirectoryFlags = kSearchOnly | O_DIRECTORY | O_CLOEXEC;

// A sticky directory that every user may write, where anyone can make a name but only its
// owner (or the directory's) can remove it.
bool Guarded(const struct stat &directory) noexcept {
  return (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// The kernel's protection of links in such a directory: one is followed only when the
// following user or the directory's owner owns it.
bool MayFollow(const struct stat &directory, const struct stat &link) noexcept {
  return !Guarded(directory) || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

// A part that names a directory by itself.
bool IsDots(const char *part) noexcept {
  return std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0;
}

bool OnProcFileSystem(int directory) noexcept {
#if defined(__linux__)
  struct statfs system {};
  return ::fstatfs(directory, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
#else
  (void)directory;
  return false;
#endif
}

// The parts of a name still to be walked. A link met on the way puts its own text in front of
// the parts that follow it.
class Parts {
public:
  // False with errno for a name that no file can have.
  bool Start(const char *name) noexcept {
    const std::size_t length = std::strlen(name);
    if (length == 0) {
      errno = ENOENT;
      return false;
    }
    if (length >= sizeof pending_) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(pending_, name, length + 1);
    next_ = 0;
    fromRoot_ = pending_[0] == '/';
    return true;
  }

  // Whether the walk goes on from the root directory: once after a start or a replacement
  // whose text is an absolute name.
  bool FromRoot() noexcept { return std::exchange(fromRoot_, false); }

  // The next part into `part`; false when there is none left (errno ENAMETOOLONG for a part
  // longer than a name can be, else 0).
  bool Next(char (&part)[NAME_MAX + 1]) noexcept {
    errno = 0;
    while (pending_[next_] == '/') {
      ++next_;
    }
    const std::size_t length = std::strcspn(pending_ + next_, "/");
    if (length == 0) {
      return false;
    }
    if (length > NAME_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(part, pending_ + next_, length);
    part[length] = '\0';
    start_ = next_;
    next_ += length;
    return true;
  }

  // Whether the part just taken ends the name: nothing, not even a slash, follows it.
  bool AtEnd() const noexcept { return pending_[next_] == '\0'; }

  // Whether only slashes follow the part just taken, one at least.
  bool OnlySlashesFollow() const noexcept {
    const std::size_t slashes = std::strspn(pending_ + next_, "/");
    return slashes > 0 && pending_[next_ + slashes] == '\0';
  }

  // Takes the part just taken once more.
  void Again() noexcept { next_ = start_; }

  // Puts the `size` bytes of `text` (a link's) in place of the part just taken; false with
  // ENAMETOOLONG when the name would grow too long.
  bool Replace(const char *text, std::size_t size) noexcept {
    const std::size_t rest = std::strlen(pending_ + next_);
    if (size + rest >= sizeof pending_) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memmove(pending_ + size, pending_ + next_, rest + 1);
    std::memcpy(pending_, text, size);
    next_ = 0;
    fromRoot_ = text[0] == '/';
    return true;
  }

private:
  char pending_[PATH_MAX] = "";
  std::size_t next_ = 0;  // where the parts not taken yet begin
  std::size_t start_ = 0; // where the part just taken begins
  bool fromRoot_ = false;
};

// The end of a name at `directory`, in the part `last` described by `info`, or in nothing.
bool EndAt(Descriptor &directory, const char *last, const struct stat *info,
           NameEnd &end) noexcept {
  if (::fstat(directory.Get(), &end.directoryInfo) != 0) {
    return false;
  }
  end.directory.Reset(directory.Release());
  std::memcpy(end.last, last, std::strlen(last) + 1); // a part, no longer than NAME_MAX
  end.exists = info != nullptr;
  if (info != nullptr) {
    end.info = *info;
  }
  return true;
}

// One walk of a name, part by part, from the working or the root directory. The parts of the
// root are looked up by their absolute names, and the root itself is opened only when the name
// ends there. The user-mode emulator that runs the big-endian tests puts a tree of its own in
// the place of a name such as "/", though not of "/tmp".
class Walk {
public:
  explicit Walk(WalkFor purpose) noexcept : purpose_(purpose) {}

  bool To(const char *name, NameEnd &end) noexcept {
    end.directory.Reset();
    end.kernelFollowsLast = false;
    if (!parts_.Start(name)) {
      return false;
    }
    for (;;) {
      if (parts_.FromRoot()) {
        directory_.Reset();
        atRoot_ = true;
      } else if (!atRoot_ && !directory_.IsOpen()) {
        directory_.Reset(::open(".", kDirectoryFlags));
        if (!directory_.IsOpen()) {
          return false;
        }
      }
      const Step step = Take(end);
      if (step != Step::kOn) {
        return step == Step::kReached;
      }
    }
  }

private:
  enum class Step { kOn, kReached, kFailed };

  static Step Ends(bool reached) noexcept { return reached ? Step::kReached : Step::kFailed; }

  // Where part_ is looked up, and by which name.
  int Base() const noexcept { return atRoot_ ? AT_FDCWD : directory_.Get(); }
  const char *Named() const noexcept { return atRoot_ ? absolute_ : part_; }

  // The directory reached as a descriptor, the root's too.
  bool Opened() noexcept {
    if (atRoot_) {
      directory_.Reset(::open("/", kDirectoryFlags));
      atRoot_ = false;
    }
    return directory_.IsOpen();
  }

  // Takes the next part in the directory reached so far.
  Step Take(NameEnd &end) noexcept {
    if (!parts_.Next(part_)) {
      // The name ends in the directory reached, unless its last part was too long.
      struct stat itself {};
      return Ends(errno == 0 && Opened() && ::fstat(directory_.Get(), &itself) == 0 &&
                  EndAt(directory_, ".", &itself, end));
    }
    if (purpose_ == WalkFor::kCreating && parts_.OnlySlashesFollow() && !IsDots(part_)) {
      errno = EISDIR;
      return Step::kFailed;
    }
    absolute_[0] = '/';
    std::memcpy(absolute_ + 1, part_, sizeof part_);
    struct stat info {};
    if (::fstatat(Base(), Named(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return Ends(errno == ENOENT && parts_.AtEnd() && Opened() &&
                  EndAt(directory_, part_, nullptr, end));
    }
    if (S_ISLNK(info.st_mode)) {
      return Follow(info, end);
    }
    if (parts_.AtEnd()) {
      return Ends(Opened() && EndAt(directory_, part_, &info, end));
    }
    return Enter(info);
  }

  // Follows the link part_, described by `link`, if it may be followed.
  Step Follow(const struct stat &link, NameEnd &end) noexcept {
    struct stat holder {};
    if (++followed_ > kMostLinksFollowed) {
      errno = ELOOP;
      return Step::kFailed;
    }
    if ((atRoot_ ? ::stat("/", &holder) : ::fstat(directory_.Get(), &holder)) != 0) {
      return Step::kFailed;
    }
    if (!MayFollow(holder, link)) {
      errno = EACCES;
      return Step::kFailed;
    }
    if (!atRoot_ && OnProcFileSystem(directory_.Get())) {
      if (parts_.AtEnd()) {
        struct stat reached {};
        end.kernelFollowsLast = true;
        return Ends(::fstatat(directory_.Get(), part_, &reached, 0) == 0 &&
                    EndAt(directory_, part_, &reached, end));
      }
      directory_.Reset(::openat(directory_.Get(), part_, kDirectoryFlags));
      return directory_.IsOpen() ? Step::kOn : Step::kFailed;
    }
    const ssize_t size = ::readlinkat(Base(), Named(), text_, sizeof text_);
    if (size < 0) {
      return Step::kFailed;
    }
    if (size == 0 || static_cast<std::size_t>(size) == sizeof text_) {
      errno = size == 0 ? ENOENT : ENAMETOOLONG;
      return Step::kFailed;
    }
    // A relative link leads on from the directory that holds it.
    return parts_.Replace(text_, static_cast<std::size_t>(size)) ? Step::kOn : Step::kFailed;
  }

  // Enters the directory part_, described by `info`, on the way to the last part.
  Step Enter(const struct stat &info) noexcept {
    const int next = ::openat(Base(), Named(), kDirectoryFlags | O_NOFOLLOW);
    if (next >= 0) {
      directory_.Reset(next);
      atRoot_ = false;
      return Step::kOn;
    }
    // A directory that became a link or went since it was looked at is looked at again.
    const bool changed =
        S_ISDIR(info.st_mode) && (errno == ENOTDIR || errno == ELOOP || errno == ENOENT);
    if (changed && ++looks_ < kLooksAtAPart) {
      parts_.Again();
      return Step::kOn;
    }
    return Step::kFailed;
  }

  WalkFor purpose_;
  Parts parts_;
  Descriptor directory_; // where the next part is looked up, unless that is the root
  bool atRoot_ = false;
  int followed_ = 0; // links followed so far
  int looks_ = 0;    // directories looked at again
  char part_[NAME_MAX + 1] = "";
  char absolute_[NAME_MAX + 2] = ""; // "/" and part_
  char text_[PATH_MAX] = "";         // a link's text
};

} // namespace

bool WalkName(const char *name, NameEnd &end, WalkFor purpose) noexcept {
  Walk walk(purpose);
  return walk.To(name, end);
}

int OpenEnd(const NameEnd &end, int flags, mode_t mode) noexcept {
  const int follow = end.kernelFollowsLast ? 0 : O_NOFOLLOW;
  return ::openat(end.directory.Get(), end.last, flags | follow | O_CLOEXEC | O_NOCTTY, mode);
}

bool MayWriteIn(const struct stat &directory, const struct stat &file) noexcept {
  if (!Guarded(directory) || S_ISDIR(file.st_mode)) {
    return true; // opening a directory for writing fails anyway
  }
  const bool owned = file.st_uid == ::geteuid() || file.st_uid == directory.st_uid;
  return owned && file.st_nlink == 1;
}

int OpenToRead(const char *name) noexcept {
  for (int look = 0; look < kLooksAtTheEnd; ++look) {
    NameEnd end;
    if (!WalkName(name, end)) {
      return -1;
    }
    if (!end.exists) {
      errno = ENOENT;
      return -1;
    }
    const int fd = OpenEnd(end, O_RDONLY);
    // A link or nothing in its place since the walk: the name is walked again.
    if (fd >= 0 || (errno != ELOOP && errno != ENOENT)) {
      return fd;
    }
  }
  return -1;
}

} // namespace stringlist::storage
