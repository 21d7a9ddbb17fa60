// The adaptor over the file replacement's Open and Commit.
#include "session_replacement.h"

#include "file_replacement.h"

#include <cerrno>

bool ReplaceFile(const char *name, FileBody &body) noexcept {
  stringlist::storage::FileReplacement file;
  switch (file.Open(name)) {
  case stringlist::storage::Opened::kReplacement:
    break;
  case stringlist::storage::Opened::kInPlace:
    errno = EOPNOTSUPP;
    return false;
  case stringlist::storage::Opened::kRefused:
    return false;
  }
  return body.Write(file.File()) && file.Commit() == stringlist::storage::Committed::kDone;
}
