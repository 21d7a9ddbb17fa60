// Test support: runs the built program as a child over pipes, with a deadline, so that tests
// see the bytes it really writes, its standard error and its exit status.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ChildProcess {
public:
  using Clock = std::chrono::steady_clock;

  struct Result {
    std::string out;
    std::string err;
    bool finished = false; // false: the deadline passed and the child was killed
    bool exited = false;   // ended through exit() rather than a signal
    int exitCode = -1;
    int signal = 0; // the signal that ended it, when it did not exit
  };

  // Starts `program` with `arguments` after its name, in `directory` when one is given.
  // `inChild` runs in the child once the pipes are in place, just before the program starts,
  // to change its standard streams, signal dispositions or user; it must only make system
  // calls.
  explicit ChildProcess(const std::string &program, const std::string &directory = {},
                        const std::function<void()> &inChild = {},
                        std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), program);
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A child that exits before taking all its input must fail the test, not kill it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
          (!directory.empty() && ::chdir(directory.c_str()) != 0)) {
        ::_exit(126);
      }
      if (inChild) {
        inChild();
      }
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    for (const int fd : {in_, out_, err_}) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }

  pid_t Pid() const noexcept { return pid_; }

  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {in_, out_, err_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }

  // Waits until standard output has something or `timeout` passes, without sending input;
  // returns what arrived (empty on timeout).
  std::string ReadAvailableOutput(std::chrono::milliseconds timeout) {
    Result partial;
    Pump({}, partial, Clock::now() + timeout, /*untilOutput=*/true);
    return partial.out;
  }

  // Writes all of a small `input` (one that fits in the pipe) and keeps standard input open.
  void Send(std::string_view input) {
    while (!input.empty()) {
      const ssize_t wrote = ::write(in_, input.data(), input.size());
      if (wrote > 0) {
        input.remove_prefix(static_cast<std::size_t>(wrote));
      } else if (errno != EINTR) {
        throw std::runtime_error("write to the child failed");
      }
    }
  }

  // Sends `input`, closes standard input, collects both output streams to their end and
  // waits for the exit. Output is drained while writing, so a large input cannot deadlock.
  Result Finish(std::string_view input, std::chrono::milliseconds timeout) {
    Result result;
    const Clock::time_point deadline = Clock::now() + timeout;
    result.finished = Pump(input, result, deadline, /*untilOutput=*/false);
    if (!result.finished) {
      return result; // the destructor kills the child
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
  }

private:
  // Moves bytes until both output pipes are closed (or, with `untilOutput`, until some
  // standard output came). Returns false when the deadline passed first.
  bool Pump(std::string_view input, Result &result, Clock::time_point deadline, bool untilOutput) {
    std::size_t sent = 0;
    if (!untilOutput && input.empty()) {
      CloseFd(in_);
    }
    for (;;) {
      if (out_ < 0 && err_ < 0) {
        return true;
      }
      if (untilOutput && !result.out.empty()) {
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {-1, POLLOUT, 0}};
      if (!untilOutput && in_ >= 0) {
        fds[2].fd = in_;
      }
      if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw std::runtime_error("poll failed");
      }
      if (fds[0].revents != 0) {
        Drain(out_, result.out);
      }
      if (fds[1].revents != 0) {
        Drain(err_, result.err);
      }
      if (fds[2].revents != 0) {
        const ssize_t wrote = ::write(in_, input.data() + sent, input.size() - sent);
        if (wrote > 0) {
          sent += static_cast<std::size_t>(wrote);
        }
        if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
          CloseFd(in_); // done, or the child stopped reading
        }
      }
    }
  }

  // Reads what is there; closes the descriptor at its end.
  static void Drain(int &fd, std::string &into) {
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(fd);
      }
      return;
    }
  }

  static void CloseFd(int &fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};
