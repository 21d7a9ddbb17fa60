// Times whole processes side by side: each command in turn, round after round, with standard
// input from one file and standard output to /dev/null, and prints the fastest and the median
// wall time of each. Interleaving gives every command the same share of a busy machine, and the
// fastest round is the one least disturbed by it.
// Usage: stringlist_process_race ROUNDS INPUT -- PROGRAM [ARG...] [-- PROGRAM [ARG...]]...
// Prints one line per command: "process <number> fastest_us=<us> median_us=<us> exit=<status>".
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ratio>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Command = std::vector<char *>; // argv, closed by a null pointer

struct Timing {
  std::vector<double> micros;
  int lastStatus = 0;
};

// One run of `command` with `input` on standard input; the wall time in microseconds, or a
// negative number when it could not be started.
double RunOnce(const Command &command, const char *input, int &status) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    const int in = open(input, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) {
      _exit(126);
    }
    execv(command[0], command.data());
    _exit(127);
  }
  int waited = 0;
  while (waitpid(child, &waited, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

std::vector<Command> CommandsFrom(int argc, char **argv, int first) {
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else if (!commands.empty()) {
      commands.back().push_back(argv[i]);
    }
  }
  for (Command &command : commands) {
    command.push_back(nullptr);
  }
  return commands;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: %s ROUNDS INPUT -- PROGRAM [ARG...] [-- PROGRAM [ARG...]]...\n",
                 argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const char *input = argv[2];
  const std::vector<Command> commands = CommandsFrom(argc, argv, 3);
  for (const Command &command : commands) {
    if (command.size() < 2) {
      std::fprintf(stderr, "%s: an empty command\n", argv[0]);
      return 2;
    }
  }
  std::vector<Timing> timings(commands.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const double micros = RunOnce(commands[i], input, timings[i].lastStatus);
      if (micros < 0) {
        std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], commands[i][0],
                     std::strerror(errno));
        return 1;
      }
      timings[i].micros.push_back(micros);
    }
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::vector<double> &micros = timings[i].micros;
    std::printf("process %zu fastest_us=%.1f median_us=%.1f exit=%d\n", i + 1,
                *std::min_element(micros.begin(), micros.end()), Median(micros),
                timings[i].lastStatus);
  }
  return 0;
}
