// Support: the child process runner.
#include "child_process.h"

#include "write_all.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Runs a program as a child on pipes or a pseudo-terminal, feeds it, collects its output and
// reports how it ended. The constructor builds the argument and environment arrays, forks, and
// makes the parent's descriptors non-blocking; Pump then serves input and both outputs in one poll
// loop, so that neither process blocks the other on a full pipe. in_ and out_ may be the same
// descriptor as terminal_, so whatever closes one compares them first, and a member whose stream
// has ended becomes -1. Standard error gathers in error_ across calls. Fail reads errno, so it
// must directly follow the failed call.
[[noreturn]] void Fail(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int MillisecondsUntil(ChildProcess::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(deadline - ChildProcess::Clock::now()).count();
  // A negative timeout would make poll wait for ever, so a passed deadline gives 0. With 2500 ms
  // left the result is 1000, and the callers' loops poll again.
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// The test's environment with `changes` applied: the later setting of a name wins.
std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes) {
  std::vector<std::string> variables;
  std::vector<std::string_view> decided;
  // Read from the back, the first setting met for a name is the last one given. A change without
  // '=' removes the variable: {"A=1", "A=2", "B"} yields A=2 and no B, whatever environ holds.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    const std::string_view name = std::string_view(*change).substr(0, change->find('='));
    if (std::find(decided.begin(), decided.end(), name) == decided.end()) {
      decided.push_back(name);
      if (change->find('=') != std::string::npos) {
        variables.push_back(*change);
      }
    }
  }
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (std::find(decided.begin(), decided.end(), entry.substr(0, entry.find('='))) ==
        decided.end()) {
      variables.emplace_back(entry);
    }
  }
  return variables;
}

// The pointers an exec call takes, to `words` and a terminating null.
std::vector<char *> PointersTo(std::vector<std::string> &words) {
  // The pointers lead into the strings themselves, so `words` must outlive them and stay unchanged
  // until the exec.
  std::vector<char *> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string &word : words) {
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Writes what it can of `bytes` without waiting; false when the descriptor refuses for good.
bool WriteSome(int fd, std::string_view &bytes) {
  const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
  if (wrote > 0) {
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    return true;
  }
  // True with nothing written means try again after the next poll. A child that closed its input
  // gives EPIPE, not a signal, because the constructor ignores SIGPIPE. `bytes` must not be empty,
  // as a write that returns 0 counts as a refusal.
  return wrote < 0 && (errno == EAGAIN || errno == EINTR);
}

// How long a write to the child waits for room before the test gives up on it.
constexpr int kWaitForRoomMs = 60000;

} // namespace

// The rest of Finish's input, piece by piece, without copying it.
struct ChildProcess::Input {
  // The views borrow the caller's bytes, which have to last until Pump returns.
  std::vector<std::pair<std::string_view, std::size_t>> pieces; // bytes and times
  std::size_t piece = 0;
  std::size_t repeated = 0;
  std::string_view left; // of the current repetition

  // Also loads the next repetition into `left`, so it must be called after each write, before
  // `left` is used again. {"ab", 2}, {"", 1}, {"c", 1} gives ab, ab, c: empty pieces and those
  // repeated 0 times are passed over.
  bool Empty() {
    while (left.empty() && piece < pieces.size()) {
      if (repeated == pieces[piece].second) {
        ++piece;
        repeated = 0;
        continue;
      }
      left = pieces[piece].first;
      ++repeated;
    }
    return left.empty();
  }
};

ChildProcess::ChildProcess(const std::string &program, const Options &options)
    : keptOutput_(options.keptOutput) {
  // These four vectors own what the exec call reads, and are complete before the fork, so the
  // child only passes pointers on.
  std::vector<std::string> words = {program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char *> argv = PointersTo(words);
  std::vector<std::string> variables = EnvironmentWith(options.environment);
  std::vector<char *> environment = PointersTo(variables);
  ::signal(SIGPIPE, SIG_IGN);
  if (options.wiring == Wiring::kPipes) {
    StartOnPipes(program, options, argv.data(), environment.data());
  } else {
    StartOnTerminal(program, options, argv.data(), environment.data());
  }
  // Only the parent's ends become non-blocking; the child's ends are separate open files and keep
  // blocking as a program expects.
  for (const int fd : {in_, out_, err_, terminal_}) {
    if (fd >= 0) {
      SetNonBlocking(fd);
    }
  }
}

ChildProcess::ChildProcess(const std::string &program) : ChildProcess(program, Options{}) {}

void ChildProcess::StartOnPipes(const std::string &program, const Options &options, char **argv,
                                char **environment) {
  int in[2];
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipes' original descriptors out of the program; dup2 makes copies
  // without the flag. A child that inherited in[1] would hold its own input open and never read
  // its end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    Fail("pipe2");
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    Fail("fork");
  }
  if (pid_ == 0) {
    if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    Exec(program, options, argv, environment);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed in this process by now. If out[1] or err[1] stayed open here,
  // reading out_ or err_ would never reach the end.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

void ChildProcess::StartOnTerminal(const std::string &program, const Options &options, char **argv,
                                   char **environment) {
  int pipe[2] = {-1, -1};
  // A pipe is needed only when one stream bypasses the terminal.
  if (options.wiring != Wiring::kTerminal && ::pipe2(pipe, O_CLOEXEC) != 0) {
    Fail("pipe2");
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    Fail("forkpty");
  }
  if (pid_ == 0) {
    // forkpty has already put all three standard streams on the terminal; this replaces one of
    // them. Standard error stays on the terminal, so err_ is not set in these wirings.
    if ((options.wiring == Wiring::kTerminalInputPiped && ::dup2(pipe[0], STDIN_FILENO) < 0) ||
        (options.wiring == Wiring::kTerminalOutputPiped && ::dup2(pipe[1], STDOUT_FILENO) < 0)) {
      ::_exit(126);
    }
    Exec(program, options, argv, environment);
  }
  in_ = out_ = terminal_;
  if (options.wiring == Wiring::kTerminalInputPiped) {
    ::close(pipe[0]);
    in_ = pipe[1];
  } else if (options.wiring == Wiring::kTerminalOutputPiped) {
    ::close(pipe[1]);
    out_ = pipe[0];
  }
}

void ChildProcess::Exec(const std::string &program, const Options &options, char **argv,
                        char **environment) {
  // The program starts as from a shell, whatever this process does with SIGPIPE.
  ::signal(SIGPIPE, SIG_DFL);
  // Status 126 marks a failed preparation and 127 a failed exec, as in a shell. _exit leaves the
  // parent's buffered streams and exit handlers alone. A relative `program` is looked up from the
  // new directory, and PATH is not searched.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
    ::_exit(126);
  }
  // The hook runs last, with the streams and the directory already as the program will find them.
  if (options.inChild) {
    options.inChild();
  }
  ::execve(program.c_str(), argv, environment);
  ::_exit(127);
}

ChildProcess::~ChildProcess() {
  // Once reaped, the process id may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {in_, out_, err_}) {
    // The terminal is closed once, below, even when in_ and out_ both refer to it.
    if (fd >= 0 && fd != terminal_) {
      ::close(fd);
    }
  }
  if (terminal_ >= 0) {
    ::close(terminal_);
  }
}

void ChildProcess::HangUp() noexcept {
  if (terminal_ < 0) {
    return;
  }
  ::close(terminal_);
  // Compared while terminal_ still holds the old number. A piped stream stays open; one that was
  // the terminal must not be used again, as the number may be given to another file.
  in_ = in_ == terminal_ ? -1 : in_;
  out_ = out_ == terminal_ ? -1 : out_;
  terminal_ = -1;
}

void ChildProcess::Send(std::string_view bytes) {
  // in_ is non-blocking, so WriteAll waits for room. Output is not read meanwhile, unlike in Pump.
  WriteAll(in_, bytes, kWaitForRoomMs);
}

void ChildProcess::TypeAtTerminal(std::string_view keys) {
  // Reaches the terminal even where the child's standard input is a pipe.
  WriteAll(terminal_, keys, kWaitForRoomMs);
}

std::string ChildProcess::ReadAvailableOutput(milliseconds timeout) {
  Result partial;
  const Clock::time_point deadline = Clock::now() + timeout;
  // Returns at the first output, not at the full timeout; the string is empty when the time ran
  // out or the output ended.
  while (partial.out.empty() && out_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, MillisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR) {
      Fail("poll");
    }
    // Standard error is drained too, or a child that fills its pipe would stop before printing
    // what is awaited. The text waits in error_ for Pump to hand over.
    if (ready > 0 && fds[1].revents != 0) {
      DrainError();
    }
    if (ready > 0 && fds[0].revents != 0) {
      DrainOutput(partial);
    }
    // Tested after the poll, so a timeout of 0 still takes what is already there.
    if (Clock::now() >= deadline) {
      break;
    }
  }
  return partial.out;
}

bool ChildProcess::ReadUntilEndsWith(std::string_view ending, std::string &seen,
                                     milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // `seen` is tested before any read, so text from an earlier call can satisfy it at once. On
  // failure it keeps what arrived.
  while (!seen.ends_with(ending)) {
    if (out_ < 0 || Clock::now() >= deadline) {
      return false;
    }
    seen += ReadAvailableOutput(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
  }
  return true;
}

ChildProcess::Result ChildProcess::Finish(std::string_view input, milliseconds timeout) {
  Input rest;
  rest.pieces.emplace_back(input, 1);
  Result result;
  result.finished = Pump(rest, result, Clock::now() + timeout);
  return result;
}

ChildProcess::Result ChildProcess::Finish(const std::vector<Piece> &input, milliseconds timeout) {
  Input rest;
  for (const Piece &piece : input) {
    rest.pieces.emplace_back(piece.bytes, piece.times);
  }
  Result result;
  result.finished = Pump(rest, result, Clock::now() + timeout);
  return result;
}

// Moves bytes until both outputs have ended, then waits for the exit; false when the deadline
// passed first.
bool ChildProcess::Pump(Input &input, Result &result, Clock::time_point deadline) {
  // A terminal is left open because output still comes through it, so the child sees no end of
  // input there; a pipe's closing is that end.
  const auto closeInput = [this] {
    if (in_ >= 0 && in_ != terminal_) {
      ::close(in_);
    }
    in_ = -1;
  };
  // With nothing to send, the input ends at once, or a child that reads to the end would wait
  // until the deadline.
  if (input.Empty()) {
    closeInput();
  }
  while (out_ >= 0 || err_ >= 0) {
    // The child is left running here; the destructor kills it if nothing reaps it before.
    if (Clock::now() >= deadline) {
      result.err = error_;
      return false;
    }
    // poll skips negative descriptors and reports no events for them, so streams that have ended
    // need no case of their own.
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
    if (::poll(fds, 3, MillisecondsUntil(deadline)) < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("poll");
    }
    if (fds[0].revents != 0) {
      DrainOutput(result);
    }
    if (fds[1].revents != 0) {
      DrainError();
    }
    if (fds[2].revents != 0 && in_ >= 0) {
      // Done, or the child stopped reading.
      if (!WriteSome(in_, input.left) || input.Empty()) {
        closeInput();
      }
    }
  }
  result.err = error_;
  // A child can close its outputs before it exits. If the time left is already negative,
  // WaitStatus still asks once.
  const std::optional<int> status =
      WaitStatus(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
  if (!status) {
    return false;
  }
  result.exited = WIFEXITED(*status);
  result.exitCode = result.exited ? WEXITSTATUS(*status) : -1;
  result.signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
  result.maxResidentKb = maxResidentKb_;
  return true;
}

long ChildProcess::StatusKb(std::string_view field) const {
  const std::string value = StatusField(pid_, field);
  const char *const end = value.data() + value.size();
  long kilobytes = -1;
  // For a value of "1234 kB", from_chars stops at the space and the rest must be exactly " kB",
  // giving 1234. A missing field is an empty string, which fails to parse and gives -1.
  const auto [unit, error] = std::from_chars(value.data(), end, kilobytes);
  return error == std::errc() && std::string_view(unit, end) == " kB" ? kilobytes : -1;
}

std::string ChildProcess::StatusField(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The colon must follow directly, so "Sig" does not match the line "SigQ:". The size test
    // comes first and keeps the index within the line.
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      const std::size_t begin = line.find_first_not_of(" \t", field.size() + 1);
      const std::size_t end = line.find_last_not_of(" \t");
      // Trims both ends: "State:\tS (sleeping)" gives "S (sleeping)".
      return begin == std::string::npos ? std::string() : line.substr(begin, end + 1 - begin);
    }
  }
  return {};
}

std::optional<int> ChildProcess::WaitStatus(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // A child can be waited for only once, so the status is kept and later calls return it without
  // asking the system.
  while (!reaped_) {
    int status = 0;
    rusage usage{};
    const pid_t result = ::wait4(pid_, &status, WNOHANG, &usage);
    if (result == pid_) {
      reaped_ = true;
      status_ = status;
      // The usage comes with the reaping and cannot be asked for later; Linux gives this figure in
      // kilobytes.
      maxResidentKb_ = usage.ru_maxrss;
    } else if ((result < 0 && errno != EINTR) || Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  return status_;
}

// Reads what is there; standard output has ended at the end of its pipe, or when the
// terminal's program side has closed (which reads as an error).
void ChildProcess::DrainOutput(Result &result) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got > 0) {
      const auto size = static_cast<std::size_t>(got);
      result.outSize += size;
      // Output past the limit is still read and counted, so the child never blocks on it. With a
      // limit of 10 and 8 bytes kept, a chunk of 5 adds 5 to outSize and 2 bytes to the text.
      const std::size_t room = keptOutput_ - std::min(keptOutput_, result.out.size());
      result.out.append(chunk, std::min(size, room));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    // in_ may still use the terminal, so only a pipe is closed here.
    if (out_ != terminal_) {
      ::close(out_);
    }
    out_ = -1;
    return;
  }
}

// Kept without a limit, unlike standard output. err_ is only ever a pipe, so it is closed without
// comparing it to terminal_.
void ChildProcess::DrainError() {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(err_, chunk, sizeof chunk);
    if (got > 0) {
      error_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    ::close(err_);
    err_ = -1;
    return;
  }
}

int ExitStatusInChild(const std::function<int()> &body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    // No exit status can be mistaken for -1: only the low eight bits of the body's result come
    // through, so 256 would read as 0.
    return -1;
  }
  return WEXITSTATUS(status);
}
