// The session file rewritten whole through the program's file replacement (list/
// file_replacement.h), as store writes a file: at any kill or power cut the name holds the old
// file or the complete new one.
#pragma once

// The bytes of the new file: writes them to `fd`, an empty file, and tells whether every write
// succeeded (errno tells why not). Called once.
using ReplacementBody = bool (*)(int fd, const void *context) noexcept;

// Writes a new file for `name` with `body` (given `context`) and lets it take the name. A file
// that can only be written in place (another link to it, attributes a new file could not have,
// ...) is left as it is, with EOPNOTSUPP: written in place, a rewrite cut short would leave
// neither file. Returns whether the new file has the name; errno says why not. Allocates
// nothing; SIGPIPE and SIGXFSZ are held off meanwhile.
bool ReplaceFile(const char *name, ReplacementBody body, const void *context) noexcept;
