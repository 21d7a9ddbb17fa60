// Storage internals: a file name resolved one part at a time, as the kernel resolves it, with
// the protections of sticky world-writable directories (such as /tmp) applied whatever the
// system's settings say. No symbolic link anywhere in the name is followed when another user
// planted it there, and a store writes no file there that another user could have put in its
// way. Nothing here allocates.
#pragma once

#include "storage_io.h"

#include <climits>
#include <sys/stat.h>
#include <sys/types.h>

namespace stringlist::storage {

// Where a name leads once every link in it has been followed: the directory that holds the
// last part, and that part, which was no symbolic link when it was looked at. A name that ends
// in a directory (a slash, "/", "." or "..") ends in the part "." or "..", a directory.
struct NameEnd {
  Descriptor directory;           // searchable, and usable for the *at calls
  struct stat directoryInfo {};   // the directory as it was when its part was looked at
  char last[NAME_MAX + 1] = "";   // the last part
  bool exists = false;            // whether a file was there
  struct stat info {};            // that file, when it exists
  bool kernelFollowsLast = false; // the last part is one of the kernel's own links in /proc
};

// What the name is walked for. Opening to create refuses a last part that a slash follows
// (EISDIR) before looking at it, whatever it is, as the kernel's creating open does.
enum class WalkFor { kReading, kCreating };

// Resolves `name`; false with errno telling why it cannot be: EACCES for a link that may not be
// followed (or a directory that may not be searched), ELOOP for more links than the kernel
// follows in one name, ENOENT, ENOTDIR, EISDIR, ENAMETOOLONG as the kernel gives them.
bool WalkName(const char *name, NameEnd &end, WalkFor purpose = WalkFor::kReading) noexcept;

// Opens the last part of a walked name with `flags`, never through a link that was put in its
// place after the walk (that fails with ELOOP).
int OpenEnd(const NameEnd &end, int flags, mode_t mode = 0) noexcept;

// Whether a store may write the existing `file` in `directory`. In a sticky world-writable
// directory only a file with one name that belongs to the storing user or to the directory's
// owner may be written, as the kernel's protected_regular and protected_fifos rules allow it.
// A file with more names never is: anyone may have given a file another name there, and a hard
// link has no owner of its own.
bool MayWriteIn(const struct stat &directory, const struct stat &file) noexcept;

// Opens `name` for reading, following its links as WalkName does; -1 with errno otherwise.
int OpenToRead(const char *name) noexcept;

} // namespace stringlist::storage
