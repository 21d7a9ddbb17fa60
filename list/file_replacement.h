// Storage internals: writing a file so that a failed or killed write leaves the old file or
// nothing at its name. The container knows records; this module knows files: it opens a target
// for writing (a new file that replaces the name, or the file itself, written in place), and
// then commits or abandons what was written. Nothing here allocates.
#pragma once

#include "name_walk.h"
#include "storage_io.h"

#include <climits>
#include <sys/stat.h>
#include <sys/types.h>

namespace stringlist::storage {

// What Open and OpenInPlace give. On kRefused errno tells why.
enum class Opened {
  kReplacement, // a new file that takes the name only once it is committed
  kInPlace,     // the file itself, emptied and then written, as opening it with "wb" would
  kRefused,     // the name cannot be written: a directory, a file the user may not write, a
                // link that another user planted in a sticky world-writable directory, a file
                // there that another user could have put in the store's way, ...
};

// What Commit gives. On kFailed and kNameNotTaken errno tells why.
enum class Committed {
  kDone,
  kFailed,       // a sync or close failed; a replacement is gone, the name is as it was
  kNameNotTaken, // the complete replacement could not be given the name (a rename over a
                 // mount point, or over the directory owner's file in a sticky directory): it is
                 // gone, nothing changed, and only OpenInPlace can still write the file
};

// One file being written. A regular file with one name and nothing beyond its owner, group and
// mode is replaced; every other file is written in place: a device or a FIFO, a file with more
// links, extended attributes, an ACL or inode flags, a file that a new one could not exactly be,
// and a file in a directory where no new file can be made. In-place writers take turns with
// each other and with restores (TakeTurns). Whatever has not been committed is abandoned when
// the object goes; errno survives that.
class FileReplacement {
public:
  FileReplacement() noexcept = default;
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;
  ~FileReplacement();

  // Opens `name`, which must outlive the object, as the kernel resolves it (but for the links
  // and files that sticky directories guard, see name_walk.h), and decides how the file it
  // reaches is written. A blocking open (a FIFO without a reader) interrupted by a signal is
  // kRefused with EINTR.
  Opened Open(const char *name) noexcept;
  // Abandons a replacement and opens the name to be written in place.
  Opened OpenInPlace() noexcept;
  // Where the bytes go.
  int File() const noexcept { return file_.Get(); }
  // Syncs what was written and, for a replacement, gives it the name and syncs the directory.
  Committed Commit() noexcept;

private:
  enum class Look { kDecided, kChanged };
  Look Examine(Opened &opened) noexcept;
  bool PrepareDirectory() noexcept;
  bool CreateFile(mode_t mode) noexcept;
  bool CanBeExactly(int existing, const struct stat &info) noexcept;
  bool TakeNewName() noexcept;
  bool ReplaceName() noexcept;
  void Abandon() noexcept;

  const char *name_ = nullptr;
  NameEnd end_;         // where the name leads: the new file goes into end_.directory
  Descriptor reached_;  // the file that opening the name reached, open for writing
  Descriptor file_;     // what the records go to: reached_ in place, else the new file
  Descriptor syncable_; // end_.directory opened for reading, where it can be, to be synced
  bool inPlace_ = false;
  bool creating_ = false;             // no file at the name: the new file is linked to it
  bool unnamed_ = false;              // the new file has no name yet
  char temporary_[NAME_MAX + 1] = ""; // the new file's temporary name, while it has one
};

// Waits until no in-place writer is at work on the open file `fd` (a restore's side of their
// turns). False only when a signal interrupted the wait (errno EINTR); a file system without
// locks has no turns to wait for.
bool TakeTurns(int fd, bool writing) noexcept;

} // namespace stringlist::storage
