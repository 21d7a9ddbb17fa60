// Storage internals: what a store does with the name it is given, and the new file that
// replaces an existing one or appears at a new name only once it is complete.
#pragma once

#include "storage_io.h"

#include <climits>
#include <cstddef>
#include <sys/stat.h>

namespace stringlist::storage {

enum class Plan {
  kRefuse,  // opening the name for writing would fail: a directory, a file we may not write
  kInPlace, // written through the name as opening it for writing does (a device, a FIFO, ...)
  kReplace, // an existing regular file that a complete new file replaces
  kCreate,  // a new name that only the complete new file is linked to
};

// Where a kReplace or kCreate plan puts the new file: the directory and the last part of the
// name, with the symbolic links of that last part followed.
struct Target {
  Descriptor directory;
  bool directorySyncable = false; // opened for reading, so that a new name can be synced
  char name[NAME_MAX + 1] = "";
  struct stat info {}; // the existing file
  Descriptor existing; // the existing file opened for writing, as "wb" would open it
};

// Decides the plan for `fileName` and fills `target` for kReplace and kCreate. `scratch`, of
// at least twice PATH_MAX bytes, holds the name and the text of a link while it is followed.
Plan ProbeTarget(const char *fileName, Target &target, unsigned char *scratch,
                 std::size_t scratchSize) noexcept;

// The new file of a kReplace or kCreate plan, in the target's directory: unnamed (O_TMPFILE)
// where the file system allows, else under a hidden temporary name. A replacement is made
// exactly like the file it replaces (owner, group, mode, extended attributes and ACL, inode
// flags) or not at all. Whatever has not been committed is gone when the object is.
class Replacement {
public:
  Replacement() noexcept = default;
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;
  ~Replacement();

  // False when no new file can be made there, or none that is exactly like the existing one:
  // the store is then written in place. `scratch` is used for copying the attributes.
  bool Prepare(Plan plan, const Target &target, unsigned char *scratch,
               std::size_t scratchSize) noexcept;
  int File() const noexcept { return file_.Get(); }
  // Syncs the complete file and gives it the target's name. -1: the sync failed (nothing has
  // changed at the name); 1: the name could not be given (a rename over a mount point or in
  // a sticky directory, an unnamed file that cannot be linked); 0: done.
  int Commit() noexcept;

private:
  bool CreateFile(mode_t mode) noexcept;
  bool LinkTemporaryName() noexcept;
  bool RenameOverTarget() noexcept;
  void RemoveTemporaryName() noexcept;

  Plan plan_ = Plan::kRefuse;
  const Target *target_ = nullptr;
  Descriptor file_;
  bool unnamed_ = false;
  char temporary_[24] = ""; // the temporary name while one exists
};

} // namespace stringlist::storage
