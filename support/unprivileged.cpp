// Support: the unprivileged user.
#include "unprivileged.h"

#include "child_process.h"
#include "scratch_directory.h"

#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

bool Privileged() {
  return ::geteuid() == 0;
}

bool DropToUnprivileged() noexcept {
  // The user must change last: once it is no longer root, the process may not change its groups.
  // The chain stops at the first call that fails.
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kUnprivileged) == 0 &&
                              ::setuid(kUnprivileged) == 0);
}

int AsUnprivileged(const std::function<int()> &check) {
  return ExitStatusInChild([&] { return DropToUnprivileged() ? check() : 125; });
}

std::string ReachableCopy(const std::string &program, const ScratchDirectory &directory) {
  std::string copy = directory / fs::path(program).filename().string();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  // The child counts as "others" for a copy that root owns, so read and execute permission for
  // them is what lets it run the program.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}
