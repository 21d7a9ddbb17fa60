// The adaptor over the file replacement's WriteFile.
#include "session_replacement.h"

#include "file_replacement.h"

bool ReplaceFile(const char *name, ReplacementBody body, const void *context) noexcept {
  // A name without a file (gone since the session began) gets a private one.
  return stringlist::storage::WriteFile(name, body, context, 0600,
                                        stringlist::storage::InPlace::kNever) ==
         stringlist::storage::Written::kDone;
}
