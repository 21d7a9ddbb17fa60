// Support: checks and programs run as an unprivileged user when the tests run as root, as CI
// runs them: a test that means something only for an ordinary user drops to one in a child.
#pragma once

#include "scratch_directory.h"

#include <functional>
#include <string>
#include <sys/types.h>

// The user and group that privileged test runs drop to (nobody and nogroup on Debian).
constexpr uid_t kUnprivileged = 65534;

bool Privileged();

// Makes this process the unprivileged user and group, without supplementary groups, when it
// is privileged; an ordinary user stays who it is. There is no way back, so it is for a child
// process; it makes system calls only, so that it may run between fork and exec. False when it
// could not.
bool DropToUnprivileged() noexcept;

// Runs `check` in a child process as the unprivileged user and returns the child's exit status:
// check's result; -1 when the child did not exit, 125 when it could not drop its privileges.
int AsUnprivileged(const std::function<int()> &check);

// A copy of the program file `program` in `directory` (a scratch directory, which every user
// may enter), for a child that runs it as the unprivileged user: the build tree may lie where
// only root may enter, as a checkout in /root or in `mktemp -d` does. Throws
// std::filesystem::filesystem_error when it cannot be made.
std::string ReachableCopy(const std::string &program, const ScratchDirectory &directory);
