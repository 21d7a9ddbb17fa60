// The terminal and the standard streams as other programs share them: the terminal's open file,
// which the shell that started the program uses too, keeps the flags the shell gave it however
// the program ends.
#include "pseudo_terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pseudo_terminal;

// The program on a pseudo-terminal whose open file this test holds too, as an interactive shell
// holds the one it hands to the programs it starts: a flag set on that file shows here.
class SharedTerminal {
public:
  explicit SharedTerminal(const Home &home) {
    const std::string homeEntry = "HOME=" + home.Path().string();
    const std::string settings = "EDITRC=" + (home.Path() / ".editrc").string();
    char term[] = "TERM=xterm";
    char *environment[] = {term, const_cast<char *>(homeEntry.c_str()),
                           const_cast<char *>(settings.c_str()), nullptr};
    char name[] = "stringlist";
    char *arguments[] = {name, nullptr};
    if (openpty(&controller_, &shared_, nullptr, nullptr, nullptr) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(shared_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) {
        dup2(shared_, fd);
      }
      close(shared_);
      close(controller_);
      DefaultSignals();
      execve(STRINGLIST_BINARY, arguments, environment);
      _exit(127);
    }
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~SharedTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {controller_, shared_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  SharedTerminal(const SharedTerminal &) = delete;
  SharedTerminal &operator=(const SharedTerminal &) = delete;

  bool Started() const { return pid_ > 0; }

  // The flags of the terminal's open file that the program was given.
  int Flags() const { return fcntl(shared_, F_GETFL); }

  // Whether the line editor reads the keys one by one.
  bool Editing() const {
    termios modes{};
    return tcgetattr(shared_, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
  }

  // Types `keys`, as many as the terminal takes now, and throws away what the program drew.
  void Type(std::string_view keys) const {
    [[maybe_unused]] const ssize_t typed = write(controller_, keys.data(), keys.size());
    Drain();
  }

  void Drain() const {
    char drawn[4096];
    while (read(controller_, drawn, sizeof drawn) > 0) {
    }
  }

  // Sends `signal` and returns the signal that ended the program (0 when it did not end so).
  int EndBy(int signal) {
    kill(pid_, signal);
    int status = 0;
    pid_t waited = -1;
    do {
      Drain();
      waited = waitpid(pid_, &status, WNOHANG);
      if (waited == 0) {
        std::this_thread::sleep_for(kPollInterval);
      }
    } while (waited == 0);
    reaped_ = waited == pid_;
    return reaped_ && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

private:
  int controller_ = -1;
  int shared_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class KilledWhileKeysArrive : public testing::TestWithParam<int> {};

// Killed at a random moment while it reads a stream of keys, the program leaves the terminal's
// open file blocking: the shell's next read of it would otherwise fail with EAGAIN.
TEST_P(KilledWhileKeysArrive, LeavesTheSharedTerminalFileBlocking) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  constexpr int kTrials = 15;
  Home home;
  std::mt19937 random(20261226);
  std::uniform_int_distribution<int> microseconds(0, 3000);
  std::string keys;
  // Ctrl-U now and then keeps the line short, so that each key is read and drawn at once.
  for (int key = 1; key <= 1000; ++key) {
    keys += key % 16 == 0 ? '\x15' : 'k';
  }
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    SharedTerminal terminal(home);
    ASSERT_TRUE(terminal.Started());
    ASSERT_EQ(0, terminal.Flags() & O_NONBLOCK);
    ASSERT_TRUE(Terminal::AwaitWithoutReading([&] {
      terminal.Drain();
      return terminal.Editing();
    }));
    terminal.Type(keys);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
    EXPECT_EQ(GetParam(), terminal.EndBy(GetParam()));
    EXPECT_EQ(0, terminal.Flags() & O_NONBLOCK) << "the shell's terminal file is non-blocking";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileKeysArrive, testing::Values(SIGKILL, SIGUSR1, SIGALRM),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(sigabbrev_np(info.param));
                         });

} // namespace
