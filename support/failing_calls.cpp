// Support: seccomp filters that make one kind of system call fail.
#include "failing_calls.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/bpf_common.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0; // not known here: no filter
#endif

// BPF loads 32-bit words while each argument takes 64 bits, so this is the offset of an argument's
// low half on these little-endian machines: args start at 16, so index 2 gives 32.
constexpr unsigned kArgumentLow(int index) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * index);
}

constexpr sock_filter Statement(unsigned short code, unsigned value) {
  return sock_filter{code, 0, 0, value};
}
// Both distances count from the instruction after the jump, so 0 falls through and 1 skips one
// instruction.
constexpr sock_filter Jump(unsigned short code, unsigned value, unsigned char ifTrue,
                           unsigned char ifFalse) {
  return sock_filter{code, ifTrue, ifFalse, value};
}

constexpr unsigned kAllow = SECCOMP_RET_ALLOW;
// The error number travels in the low 16 bits of the filter's return value; the mask keeps it out
// of the action bits.
constexpr unsigned Fail(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
}

bool Install(sock_filter *program, unsigned short length) noexcept {
  sock_fprog filter{length, program};
  // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
  // process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

constexpr unsigned kNumber = offsetof(seccomp_data, nr);
constexpr unsigned kArch = offsetof(seccomp_data, arch);

// Makes call `number` fail with `error` when its argument `argument` passes the BPF jump `test`
// against `value`. Every program starts by checking the architecture, so that a call number
// means the call.
bool FailWhenArgument(unsigned number, int argument, unsigned short test, unsigned value,
                      int error) noexcept {
  // Another call's number jumps 2, over the argument's load and test, to the second allow. For the
  // wanted number, a passing test jumps 1 over that allow to the failure. Inserting an instruction
  // means recounting these distances.
  std::array<sock_filter, 9> program{
      Statement(BPF_LD | BPF_W | BPF_ABS, kArch),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      Statement(BPF_RET | BPF_K, kAllow),
      Statement(BPF_LD | BPF_W | BPF_ABS, kNumber),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 2),
      Statement(BPF_LD | BPF_W | BPF_ABS, kArgumentLow(argument)),
      Jump(BPF_JMP | test | BPF_K, value, 1, 0),
      Statement(BPF_RET | BPF_K, kAllow),
      Statement(BPF_RET | BPF_K, Fail(error)),
  };
  return Install(program.data(), program.size());
}

} // namespace

bool FailCallsFromNowOn(FailingCall call) noexcept {
  if (kArchitecture == 0) {
    return false;
  }
  switch (call) {
  case FailingCall::kSync: {
    // Either number lands on the last statement: fsync skips 2 instructions, fdatasync 1.
    std::array<sock_filter, 8> program{
        Statement(BPF_LD | BPF_W | BPF_ABS, kArch),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        Statement(BPF_RET | BPF_K, kAllow),
        Statement(BPF_LD | BPF_W | BPF_ABS, kNumber),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
        Statement(BPF_RET | BPF_K, kAllow),
        Statement(BPF_RET | BPF_K, Fail(EIO)),
    };
    return Install(program.data(), program.size());
  }
  case FailingCall::kCloseOfFile:
    // The comparison is unsigned and strict: descriptor 2 still closes, 3 fails.
    return FailWhenArgument(SYS_close, 0, BPF_JGT, STDERR_FILENO, EIO);
  case FailingCall::kUnnamedFile: {
    // O_TMPFILE holds O_DIRECTORY's bit and one of its own; the one of its own tells it.
    constexpr unsigned kOwnBit = O_TMPFILE & ~O_DIRECTORY;
    // Argument 2 of openat is its flags. BPF_JSET passes when any tested bit is set, so a plain
    // O_DIRECTORY open still works.
    return FailWhenArgument(SYS_openat, 2, BPF_JSET, kOwnBit, EOPNOTSUPP);
  }
  case FailingCall::kTruncate:
    // An unsigned value is at least 0 whatever it is, so the test passes each time.
    return FailWhenArgument(SYS_ftruncate, 1, BPF_JGE, 0, EIO); // whatever the length
  }
  return false;
}

bool CanFailCalls() {
  if (kArchitecture == 0) {
    return false;
  }
  // An installed filter cannot be removed, so the trial happens in a child and the caller's own
  // calls keep working.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(FailCallsFromNowOn(FailingCall::kSync) && ::fsync(STDOUT_FILENO) != 0 && errno == EIO
                ? 0
                : 1);
  }
  int status = 0;
  // Checking child first matters: after a failed fork, waitpid(-1) would wait for any other child.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}
