// Storage internals: a file written whole, so that a failed or killed write leaves the old file
// or nothing at its name. The caller gives the bytes as a body that writes them to a
// descriptor. This module knows files: where the name leads (name_walk.h), whether the file is
// replaced by a new one or written in place, the second writing when a complete new file cannot
// take the name. It also owns the syncs, the turns of in-place writers (file_lock.h) and the
// signals that a failed write raises. Nothing here allocates. It serves any file of the program's
// (the storage file, a history), from the library and from the shell alike.
#pragma once

#include <sys/types.h>

namespace stringlist::storage {

// What WriteFile gives. On kRefused and kFailed errno tells why.
enum class Written {
  kDone,
  kRefused, // the name cannot be written: a directory, a file the user may not write, a
            // link that another user planted in a sticky world-writable directory, a file
            // there that another user could have put in the way, ...; nothing was written
  kFailed,  // the body, a sync or a close failed: a new file is gone and the name as it was;
            // a file written in place holds what was written before the failure
};

// The bytes of a file: writes all of them to the descriptor it is given, at the start of an
// empty file, and tells whether every write succeeded (errno tells why not). It may be called
// a second time, from the start of the same file emptied, when a complete new file could not
// take the name. A write that fails there must not end the program (SIGPIPE and SIGXFSZ are
// held off while WriteFile runs).
using FileBody = bool (*)(int fd, const void *context) noexcept;

// Whether a file that cannot be replaced is written in place, or left as it is. A file that a
// write cut short must never leave neither old nor new (the session file) is never written in
// place. WriteFile gives kRefused with EOPNOTSUPP for it instead (at a name without a file,
// where no new file could be made, with the errno that kept it from being made).
enum class InPlace { kAllowed, kNever };

// Writes the file that `name` leads to whole, with the bytes that `body` (given `context`)
// writes. A regular file with one name and nothing beyond its owner, group and mode is
// replaced by a new file that takes its owner, group and mode; every other file is written in
// place, as opening it with "wb" would write it, unless `inPlace` forbids it. A name with no
// file gets a new one of mode `newMode` less the umask. `name` must outlive the call.
Written WriteFile(const char *name, FileBody body, const void *context, mode_t newMode = 0666,
                  InPlace inPlace = InPlace::kAllowed) noexcept;

// The same with any callable `body(int fd) noexcept -> bool` as the body.
template <typename Body>
Written WriteFile(const char *name, const Body &body, mode_t newMode = 0666,
                  InPlace inPlace = InPlace::kAllowed) noexcept {
  return WriteFile(
      name,
      [](int fd, const void *context) noexcept {
        return (*static_cast<const Body *>(context))(fd);
      },
      &body, newMode, inPlace);
}

} // namespace stringlist::storage
