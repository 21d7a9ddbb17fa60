// Support: a program run as a child process, over pipes or on a pseudo-terminal, with deadlines,
// so that tests see the bytes it really writes, its standard error, its exit status and the
// memory it used.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <time.h>
#include <vector>

class ChildProcess {
public:
  using Clock = std::chrono::steady_clock;

  // How the child's standard streams are connected: three pipes, or a pseudo-terminal for all
  // three (standard error included), or the terminal with standard input or standard output a
  // pipe instead.
  enum class Wiring { kPipes, kTerminal, kTerminalInputPiped, kTerminalOutputPiped };

  struct Options {
    // After the program's name.
    std::vector<std::string> arguments{};
    // Where it runs; empty: where the test runs.
    std::string directory{};
    // Entries that replace the test's own environment ("NAME=value"; a bare "NAME" takes the
    // variable away); the later setting of a name wins.
    std::vector<std::string> environment{};
    // Runs in the child once its streams are in place, just before the program starts, to
    // change them, signal dispositions or the user; it must only make system calls.
    std::function<void()> inChild{};
    Wiring wiring = Wiring::kPipes;
    // How much of standard output Finish keeps (all of it is counted).
    std::size_t keptOutput = std::numeric_limits<std::size_t>::max();
  };

  struct Result {
    std::string out;         // the first Options::keptOutput bytes not read before
    std::size_t outSize = 0; // every byte of standard output that Finish read
    std::string err;         // all of standard error (nothing on a terminal)
    bool finished = false;   // false: the deadline passed and the child was killed
    bool exited = false;     // ended through exit() rather than a signal
    int exitCode = -1;
    int signal = 0;         // the signal that ended it, when it did not exit
    long maxResidentKb = 0; // its peak resident size
  };

  // Input as pieces, each repeated, so that a huge input never exists as one string.
  struct Piece {
    std::string bytes;
    std::size_t times = 1;
  };

  // Starts `program`; throws std::system_error when it cannot. A child that exits before
  // taking all its input then fails a test instead of killing it: SIGPIPE is ignored here.
  ChildProcess(const std::string &program, const Options &options);
  explicit ChildProcess(const std::string &program);
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const noexcept { return pid_; }
  // The pseudo-terminal's controlling side, for its modes; -1 over pipes.
  int TerminalDescriptor() const noexcept { return terminal_; }

  // Closes the terminal's controlling side, as a terminal window that is closed does: the
  // program gets SIGHUP, and its reads and writes at the terminal fail. Nothing over pipes.
  void HangUp() noexcept;

  // Writes all of `bytes` to standard input and keeps it open.
  void Send(std::string_view bytes);
  // Writes keys at the terminal itself, also when standard input is a pipe (Ctrl-C there
  // signals the program all the same).
  void TypeAtTerminal(std::string_view keys);

  // Waits until standard output has something, it ends or `timeout` passes; returns what
  // arrived (empty on timeout), which Finish does not return again.
  std::string ReadAvailableOutput(std::chrono::milliseconds timeout);
  // Reads standard output onto `seen` until `seen` ends with `ending`; false when the output
  // ends or `timeout` passes first.
  bool ReadUntilEndsWith(std::string_view ending, std::string &seen,
                         std::chrono::milliseconds timeout);
  // Whether standard output has ended (the program closed it or ended).
  bool OutputEnded() const noexcept { return out_ < 0; }
  // A field of the running child's /proc/PID/status in kilobytes (VmRSS, VmSize, ...); -1 when
  // it cannot be read.
  long StatusKb(std::string_view field) const;
  // What follows `field`'s name in /proc/PID/status of a process (SigPnd, State, ...), white
  // space trimmed; empty when it cannot be read.
  static std::string StatusField(pid_t pid, std::string_view field);

  // Sends `input` (none: nothing more), closes standard input unless it is the terminal,
  // collects the output to its end and waits for the exit. Output is drained while writing,
  // so a large input cannot deadlock.
  Result Finish(std::string_view input, std::chrono::milliseconds timeout);
  Result Finish(const std::vector<Piece> &input, std::chrono::milliseconds timeout);

  // After standard output ended: waits up to `timeout` for the exit and returns the wait
  // status, or nothing when the child did not end in time.
  std::optional<int> WaitStatus(std::chrono::milliseconds timeout);

private:
  struct Input; // what remains to be sent

  void StartOnPipes(const std::string &program, const Options &options, char **argv,
                    char **environment);
  void StartOnTerminal(const std::string &program, const Options &options, char **argv,
                       char **environment);
  [[noreturn]] static void Exec(const std::string &program, const Options &options, char **argv,
                                char **environment);
  bool Pump(Input &input, Result &result, Clock::time_point deadline);
  void DrainOutput(Result &result);
  void DrainError();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;         // once reaped
  long maxResidentKb_ = 0; // once reaped
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int terminal_ = -1; // the pseudo-terminal's controlling side; in_ or out_ may be it
  std::size_t keptOutput_;
  std::string error_; // standard error read so far
};

// Runs `body` in a forked child (a copy of this process, for a check made as another user or
// in a namespace of its own) and returns the child's exit status, which is body's result;
// -1 when the child could not be made or did not exit.
int ExitStatusInChild(const std::function<int()> &body);
