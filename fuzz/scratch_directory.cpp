// Fuzz support: the scratch working directory.
#include "scratch_directory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::filesystem::path MakeScratchDirectory() {
  std::string scratch =
      (std::filesystem::temp_directory_path() / "stringlist-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X's in the string's own buffer, so `scratch` holds the real name
  // afterwards.
  if (::mkdtemp(scratch.data()) == nullptr) {
    std::perror("cannot make the scratch directory");
    std::abort();
  }
  return scratch;
}

const std::filesystem::path &ScratchPath() {
  static const std::filesystem::path path = MakeScratchDirectory();
  // Registered once, and after `path` is constructed: exit work runs in reverse order, so the
  // handler still finds `path` alive.
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ignored;
                                      std::filesystem::remove_all(ScratchPath(), ignored);
                                    }) == 0;
  (void)removedAtExit;
  return path;
}

} // namespace

InScratchDirectory::InScratchDirectory() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(ScratchPath());
}

InScratchDirectory::~InScratchDirectory() {
  // With an error code the call reports failure without throwing, which would end the program in a
  // destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void EmptyScratchDirectory() {
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
}
