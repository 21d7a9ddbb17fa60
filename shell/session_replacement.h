// The session file rewritten whole through the program's file replacement (list/
// file_replacement.h), as store writes a file: at any kill or power cut the name holds the old
// file or the complete new one.
#pragma once

// What a rewrite puts into the new file.
class FileBody {
public:
  FileBody() = default;
  FileBody(const FileBody &) = delete;
  FileBody &operator=(const FileBody &) = delete;
  // Writes the file's bytes to `fd`; whether every one was written (errno says why not).
  virtual bool Write(int fd) noexcept = 0;

protected:
  ~FileBody() = default;
};

// Writes a new file for `name` with `body` and lets it take the name. A file that can only be
// written in place (another link to it, attributes a new file could not have, ...) is refused
// with EOPNOTSUPP: written in place, a rewrite cut short would leave neither file. Returns
// whether the new file has the name; errno says why not. Allocates nothing.
bool ReplaceFile(const char *name, FileBody &body) noexcept;
