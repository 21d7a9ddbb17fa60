// The terminal and the standard streams as other programs share them. The terminal's open file,
// which the shell that started the program uses too, keeps the flags the shell gave it however
// the program ends. A stream that another program left non-blocking is waited for, never an
// error, and the program idle at its prompt uses no processor time, whatever signal it had.
#include "child_process.h"
#include "messages.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"
#include "scripted_streams.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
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
  void Type(std::string_view keys) {
    [[maybe_unused]] const ssize_t typed = write(controller_, keys.data(), keys.size());
    Drain();
  }

  // Reads what the program drew so far.
  void Drain() {
    char drawn[4096];
    for (ssize_t got = 0; (got = read(controller_, drawn, sizeof drawn)) > 0;) {
      shown_.append(drawn, static_cast<std::size_t>(got));
    }
  }

  // Reads until what the program drew ends with `ending`; false when patience runs out.
  bool ReadUntilEndsWith(std::string_view ending) {
    return Terminal::AwaitWithoutReading([&] {
      Drain();
      return shown_.ends_with(ending);
    });
  }

  const std::string &Shown() const { return shown_; }

  // Stops or restarts the terminal's output, as Ctrl-S and Ctrl-Q do.
  void StopOutput(bool stop) const { tcflow(shared_, stop ? TCOOFF : TCOON); }

  // Sets the flags of the terminal's open file, as another program on the terminal could.
  void SetFlags(int flags) const { fcntl(shared_, F_SETFL, flags); }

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
  std::string shown_;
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

// Output far beyond what a pipe or a terminal holds: 32768 texts, 150 KB.
std::vector<std::string> ManyTexts() {
  std::vector<std::string> lines = {"1AddToHead", "text"};
  for (int doubling = 0; doubling < 15; ++doubling) {
    lines.insert(lines.end(), {"2=1", "1+=2"});
  }
  lines.emplace_back("1PrintState");
  return lines;
}

void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    _exit(125);
  }
}

// Standard input left non-blocking: the program waits for the next line when none is there.
TEST(NonBlockingStreams, InputIsWaitedFor) {
  ChildProcess child(STRINGLIST_BINARY, {.inChild = [] { MakeNonBlocking(STDIN_FILENO); }});
  child.Send("1AddToHead\n");
  std::string seen;
  ASSERT_TRUE(child.ReadUntilEndsWith(messages::kInputString, seen, kPatience)) << seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // it reads in vain meanwhile
  const ChildProcess::Result result = child.Finish("pear\n1PrintState\n", kPatience);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(PipedOutput({"1AddToHead", "pear", "1PrintState"}), seen + result.out);
}

// Standard output left non-blocking: the program waits while a reader is slow.
TEST(NonBlockingStreams, OutputIsWaitedFor) {
  const std::vector<std::string> lines = ManyTexts();
  ScratchDirectory directory("non-blocking");
  const std::string script = directory.path() + "/script";
  ASSERT_TRUE(WriteFile(script, scripted::ScriptOf(lines)));
  ChildProcess child(STRINGLIST_BINARY, {.inChild = [&script] {
                       const int input = open(script.c_str(), O_RDONLY);
                       if (input < 0 || dup2(input, STDIN_FILENO) < 0) {
                         _exit(125);
                       }
                       MakeNonBlocking(STDOUT_FILENO);
                     }});
  // Nothing is read for a while: the pipe fills, and the program finds it full.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ChildProcess::Result result = child.Finish("", kPatience);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
  EXPECT_TRUE(result.out == PipedOutput(lines)) << result.out.size() << " bytes";
}

// The terminal's open file left non-blocking, by a program that ended before the shell could
// put it right: the keys are read and the output waits while the terminal is full.
TEST(NonBlockingStreams, TerminalIsWaitedFor) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  SharedTerminal terminal(home);
  ASSERT_TRUE(terminal.Started());
  terminal.SetFlags(terminal.Flags() | O_NONBLOCK);
  ASSERT_TRUE(terminal.ReadUntilEndsWith(messages::kPrompt));
  std::string keys;
  for (const std::string &line : ManyTexts()) {
    keys += line + "\r";
  }
  terminal.Type(keys);
  ASSERT_TRUE(Terminal::AwaitWithoutReading([&] {
    terminal.Drain();
    return terminal.Shown().find(">1PrintState\r\n") != std::string::npos;
  })) << terminal.Shown().substr(terminal.Shown().size() -
                                 std::min<std::size_t>(terminal.Shown().size(), 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the terminal fills up
  ASSERT_TRUE(terminal.ReadUntilEndsWith("text\r\n>"));
  const std::string &shown = terminal.Shown();
  const std::string printed = shown.substr(shown.rfind(">1PrintState\r\n"));
  std::size_t texts = 0;
  for (std::size_t at = printed.find("\ntext\r"); at != std::string::npos;
       at = printed.find("\ntext\r", at + 1)) {
    ++texts;
  }
  EXPECT_EQ(32768U, texts);
}

// Output to the terminal stopped for a while (as Ctrl-S does) while its open file is
// non-blocking: what the editor draws waits as the session's output does, and nothing is lost.
TEST(NonBlockingStreams, StoppedTerminalIsWaitedForByTheEditorToo) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  SharedTerminal terminal(home);
  ASSERT_TRUE(terminal.Started());
  terminal.SetFlags(terminal.Flags() | O_NONBLOCK);
  ASSERT_TRUE(terminal.ReadUntilEndsWith(messages::kPrompt));
  ASSERT_TRUE(Terminal::AwaitWithoutReading([&] { return terminal.Editing(); }));
  terminal.StopOutput(true);
  terminal.Type("1AddToHead\rpear\r1PrintState\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  terminal.StopOutput(false);
  EXPECT_TRUE(terminal.ReadUntilEndsWith(
      ">1AddToHead\r\n? Input the string:\r\npear\r\n>1PrintState\r\npear\r\n>"))
      << terminal.Shown();
}

enum class Disturbance { kInterrupt, kResize };

void PrintTo(Disturbance disturbance, std::ostream *out) {
  *out << (disturbance == Disturbance::kInterrupt ? "Ctrl-C" : "a new window size");
}

class IdleAtThePrompt : public TerminalTest, public testing::WithParamInterface<Disturbance> {};

// A signal the program answered leaves nothing behind that would wake its wait again and again.
TEST_P(IdleAtThePrompt, UsesNoProcessorTimeAfterTheSignal) {
  constexpr long kAllowedTicks = 10; // a tenth of the second, where busy waiting takes all
  if (GetParam() == Disturbance::kInterrupt) {
    Type({"\x03"});
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Text().ends_with("^C\n>"); }));
  } else {
    terminal_->Resize(30, 100);
  }
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Editing(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long before = terminal_->ProcessorTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(terminal_->ProcessorTicks() - before, kAllowedTicks);
  Enter({"1IsEmpty"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1IsEmpty\nMyList1 is Empty\n>")) << terminal_->Text();
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleAtThePrompt,
                         testing::Values(Disturbance::kInterrupt, Disturbance::kResize),
                         [](const testing::TestParamInfo<Disturbance> &info) {
                           return info.param == Disturbance::kInterrupt ? "CtrlC" : "Resize";
                         });

} // namespace
