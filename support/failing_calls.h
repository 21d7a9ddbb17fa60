// Support: system calls that fail on purpose, in a child process about to run what is tested,
// as a failing disk or a file system without unnamed files would make them fail. A seccomp
// filter does it, which lasts for the rest of the process and every program it runs.
#pragma once

enum class FailingCall {
  kSync,        // fsync and fdatasync fail with EIO
  kCloseOfFile, // close of a descriptor above standard error fails with EIO (and leaves it open)
  kUnnamedFile, // an open with O_TMPFILE fails with EOPNOTSUPP, as where a file system has none
  kTruncate,    // ftruncate fails with EIO: a store that writes a file in place fails at its start
};

// Whether filters can be installed on this machine (a known architecture and a kernel that
// takes them).
bool CanFailCalls();

// Makes `call` fail from now on, in this process; only system calls, so that it may run
// between fork and exec. False when the filter could not be installed.
bool FailCallsFromNowOn(FailingCall call) noexcept;
