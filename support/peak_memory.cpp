// Support: a program's peak resident size, as a test cannot read it itself. A program that a
// test starts begins as a copy of the test's process, and the system counts that copy in the
// program's peak; started from this small program instead, it is counted alone.
//
// Usage: stringlist_peak_memory REPORT PROGRAM [ARGUMENT]...
// Runs PROGRAM with the same streams, writes its peak resident size in KiB to the file REPORT,
// and ends as PROGRAM ended: with its exit status, or by its signal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kCannotRun = 127;

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fputs("usage: stringlist_peak_memory REPORT PROGRAM [ARGUMENT]...\n", stderr);
    return kCannotRun;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(kCannotRun);
  }
  if (child < 0) {
    return kCannotRun;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      return kCannotRun;
    }
  }
  if (std::FILE *report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotRun;
}
