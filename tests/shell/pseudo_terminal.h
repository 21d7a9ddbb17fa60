// Test support: the built program on a pseudo-terminal, typed at key by key, and a model of the
// screen it draws, so that tests see what a person at the terminal would see.
#pragma once

#include "command_table.h"
#include "memory_streams.h"
#include "messages.h"
#include "scratch_directory.h"
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pseudo_terminal {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a sanitizer build on a busy machine; only a fault waits this long.
constexpr milliseconds kPatience{10000};
constexpr milliseconds kPollInterval{10};

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kEndOfInput = "\x04";

inline bool LineEditingBuiltIn() {
  return STRINGLIST_LINE_EDITING;
}

// Skips a test of line editing in a build that has none by choice; fails it where libedit was
// merely not found although scripts/install-deps provides it, a build the README's commands
// would not give.
#define STRINGLIST_REQUIRE_LINE_EDITING()                                                          \
  do {                                                                                             \
    if (!pseudo_terminal::LineEditingBuiltIn()) {                                                  \
      if (STRINGLIST_LINE_EDITING_EXPECTED) {                                                      \
        FAIL() << "built without libedit although scripts/install-deps provides it: run "          \
                  "scripts/install-deps and configure again (or turn line editing off with "       \
                  "-DSTRINGLIST_LINE_EDITING=OFF)";                                                \
      }                                                                                            \
      GTEST_SKIP() << "built without line editing (-DSTRINGLIST_LINE_EDITING=OFF)";                \
    }                                                                                              \
  } while (false)

// What a program wrote to a terminal as a reader sees it: lines of text, with the carriage
// returns, cursor movements, erasing and control sequences of line editing applied. Bells and
// sequences that only change the looks are dropped.
class Screen {
public:
  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      Put(c);
    }
  }

  std::string Text() const {
    std::string text;
    for (const std::string &line : lines_) {
      text += line;
      text += '\n';
    }
    text.pop_back();
    return text;
  }

  const std::string &CurrentLine() const { return lines_.back(); }
  std::size_t Column() const { return column_; }

private:
  enum class State { kText, kEscape, kCharset, kSequence };

  void Put(char c) {
    switch (state_) {
    case State::kText:
      PutText(c);
      return;
    case State::kEscape:
      state_ = c == '[' ? State::kSequence : c == '(' || c == ')' ? State::kCharset : State::kText;
      parameters_.clear();
      return;
    case State::kCharset:
      state_ = State::kText;
      return;
    case State::kSequence:
      if (c >= 0x40 && c <= 0x7e) {
        state_ = State::kText;
        Control(c);
      } else {
        parameters_ += c;
      }
      return;
    }
  }

  void PutText(char c) {
    std::string &line = lines_.back();
    if (c == '\n') {
      lines_.emplace_back();
      column_ = 0;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      column_ -= std::min<std::size_t>(column_, 1);
    } else if (c == '\x1b') {
      state_ = State::kEscape;
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      if (column_ >= line.size()) {
        line.resize(column_, ' ');
        line += c;
      } else {
        line[column_] = c;
      }
      ++column_;
    }
  }

  // The sequences libedit uses to redraw a line; any other one is looks only.
  void Control(char final) {
    std::string &line = lines_.back();
    const std::size_t count =
        parameters_.empty() ? 1 : std::strtoul(parameters_.c_str(), nullptr, 10);
    switch (final) {
    case 'C':
      column_ += count;
      break;
    case 'D':
      column_ -= std::min(column_, count);
      break;
    case 'G':
      column_ = count - std::min<std::size_t>(count, 1);
      break;
    case 'K':
      if (parameters_.empty() || parameters_ == "0") {
        line.resize(std::min(line.size(), column_));
      }
      break;
    case 'P':
      if (column_ < line.size()) {
        line.erase(column_, count);
      }
      break;
    case '@':
      if (column_ < line.size()) {
        line.insert(column_, count, ' ');
      }
      break;
    default:
      break;
    }
  }

  std::vector<std::string> lines_{1};
  std::size_t column_ = 0;
  State state_ = State::kText;
  std::string parameters_;
};

// A home directory of its own for each run, holding a settings file that would take Tab's
// completion away, were it read.
class Home {
public:
  Home() {
    WriteFile(directory_ / ".editrc", "edit off\nbind ^I ed-insert\nstringlist:edit off\n");
  }

  std::filesystem::path Path() const { return directory_.path(); }

private:
  ScratchDirectory directory_{"home"};
};

// The program on a pseudo-terminal. Either stream can be a pipe instead, to see that the
// program then reads as it does with no terminal at all.
class Terminal {
public:
  enum class Wiring { kTerminal, kInputPiped, kOutputPiped };

  // How the program starts: its arguments, and environment entries that replace the test's
  // own ("NAME=value"; a bare "NAME" takes the variable away).
  struct Launch {
    Wiring wiring = Wiring::kTerminal;
    std::vector<std::string> arguments{};
    std::vector<std::string> environment{};
  };

  explicit Terminal(const Home &home, Wiring wiring = Wiring::kTerminal)
      : Terminal(home, Launch{wiring, {}, {}}) {}

  Terminal(const Home &home, const Launch &launch) {
    const Wiring wiring = launch.wiring;
    std::vector<std::string> settings = {"TERM=xterm", "HOME=" + home.Path().string(),
                                         "EDITRC=" + (home.Path() / ".editrc").string()};
    settings.insert(settings.end(), launch.environment.begin(), launch.environment.end());
    std::vector<std::string> variables;
    std::vector<std::string_view> decided;
    // The later setting of a name wins; the test's own environment fills in the rest.
    for (auto setting = settings.rbegin(); setting != settings.rend(); ++setting) {
      const std::string_view name = std::string_view(*setting).substr(0, setting->find('='));
      if (std::find(decided.begin(), decided.end(), name) == decided.end()) {
        decided.push_back(name);
        if (setting->find('=') != std::string::npos) {
          variables.push_back(*setting);
        }
      }
    }
    for (char **variable = environ; *variable != nullptr; ++variable) {
      const std::string_view entry(*variable);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (std::find(decided.begin(), decided.end(), name) == decided.end()) {
        variables.emplace_back(*variable);
      }
    }
    std::vector<char *> environment;
    environment.reserve(variables.size() + 1);
    for (std::string &variable : variables) {
      environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    std::vector<std::string> words = {"stringlist"};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char *> arguments;
    arguments.reserve(words.size() + 1);
    for (std::string &word : words) {
      arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (wiring != Wiring::kTerminal && pipe(pipeEnds) != 0) {
      return;
    }
    const winsize size{24, 80, 0, 0};
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (wiring == Wiring::kInputPiped) {
        dup2(pipeEnds[0], STDIN_FILENO);
      } else if (wiring == Wiring::kOutputPiped) {
        dup2(pipeEnds[1], STDOUT_FILENO);
      }
      if (wiring != Wiring::kTerminal) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
      }
      execve(STRINGLIST_BINARY, arguments.data(), environment.data());
      _exit(127);
    }
    input_ = output_ = master;
    if (wiring == Wiring::kInputPiped) {
      input_ = pipeEnds[1];
      close(pipeEnds[0]);
    } else if (wiring == Wiring::kOutputPiped) {
      output_ = pipeEnds[0];
      close(pipeEnds[1]);
    }
    master_ = master;
  }

  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {input_, output_}) {
      if (fd != master_) {
        close(fd);
      }
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  bool Started() const { return pid_ > 0 && master_ >= 0; }

  void Type(std::string_view keys) { Write(input_, keys); }

  // Keys typed at the terminal even where standard input is a pipe: Ctrl-C there signals the
  // program all the same.
  void TypeAtTerminal(std::string_view keys) { Write(master_, keys); }

  // Reads the program's output until `done` holds, the output ends or patience runs out.
  // `done` may look at more than the output, so it is asked again at short intervals.
  bool ReadUntil(const std::function<bool()> &done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (closed_ || Clock::now() >= deadline) {
        return false;
      }
      ReadSome(kPollInterval);
    }
    return true;
  }

  // Whether libedit reads the keys one by one (the terminal's line mode is off). Keys that
  // arrive while the line mode is on are echoed by the terminal, and again by libedit.
  bool Editing() const {
    termios modes{};
    return tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
  }

  bool ReadUntilText(std::string_view wanted) {
    return ReadUntil([&] { return screen_.Text().find(wanted) != std::string::npos; });
  }

  // The exit status, or -1 when the program did not end by itself in time.
  int ExitStatus() {
    const std::optional<int> status = WaitStatus();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  // The signal that ended the program, or 0 when it did not end by a signal in time.
  int EndingSignal() {
    const std::optional<int> status = WaitStatus();
    return status && WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
  }

  std::string Text() const { return screen_.Text(); }
  const std::string &CurrentLine() const { return screen_.CurrentLine(); }
  std::size_t Column() const { return screen_.Column(); }
  const std::string &Raw() const { return raw_; }

private:
  static void Write(int fd, std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t written = write(fd, keys.data(), keys.size());
      if (written <= 0) {
        return;
      }
      keys.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Waits for the program to end: its wait status, or none when it did not end in time.
  std::optional<int> WaitStatus() {
    ReadUntil([&] { return closed_; });
    const auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (!reaped_ && Clock::now() < deadline) {
      const pid_t result = waitpid(pid_, &status, WNOHANG);
      if (result == pid_) {
        reaped_ = true;
        status_ = status;
      } else if (result < 0) {
        return std::nullopt;
      } else {
        usleep(10000);
      }
    }
    return reaped_ ? std::optional<int>(status_) : std::nullopt;
  }

  // False when nothing arrived within `wait` or the output ended.
  bool ReadSome(milliseconds wait) {
    pollfd ready{output_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled < 0 && errno == EINTR) {
      return true;
    }
    if (polled <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) { // a pseudo-terminal whose program has ended reads as an error
      closed_ = true;
      return false;
    }
    raw_.append(chunk, static_cast<std::size_t>(got));
    screen_.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  int status_ = 0; // once reaped
  bool closed_ = false;
  std::string raw_;
  Screen screen_;
};

// The output ends where the program waits: at ">" or at an argument prompt.
inline bool EndsAtPrompt(std::string_view text) {
  if (text.ends_with(messages::kPrompt)) {
    return true;
  }
  if (!text.ends_with('\n')) {
    return false;
  }
  text.remove_suffix(1);
  const std::string_view last = text.substr(text.rfind('\n') + 1);
  return last.starts_with("? ") && last.ends_with(':');
}

inline std::string PipedOutput(const std::vector<std::string> &lines) {
  std::string script;
  for (const std::string &line : lines) {
    script += line;
    script += '\n';
  }
  StringOutput out;
  StringSource source(script, out);
  RunSession(source, out);
  return out.Text();
}

// Typed lines as libedit echoes them without a prompt before them: a Tab moves on to the next
// multiple of eight columns, so it shows as blanks only where more of the line follows.
inline std::string Shown(std::string_view lines) {
  constexpr std::size_t kTabStop = 8;
  std::string shown;
  std::size_t column = 0;
  std::size_t skipped = 0; // blanks a Tab moved over, not drawn yet
  for (const char c : lines) {
    if (c == '\t') {
      skipped += kTabStop - column % kTabStop;
      column += kTabStop - column % kTabStop;
    } else if (c == '\r' || c == '\n') {
      shown += c;
      column = skipped = 0;
    } else {
      shown.append(skipped, ' ');
      shown += c;
      skipped = 0;
      ++column;
    }
  }
  return shown;
}

// Keys to type and Enter, at the command prompt or at an argument prompt.
struct Step {
  std::string keys;
  bool command = true;
};

// Keys that answer an argument's prompt.
inline Step Answer(std::string keys) {
  return {std::move(keys), false};
}

class TerminalTest : public testing::Test {
protected:
  void SetUp() override {
    STRINGLIST_REQUIRE_LINE_EDITING();
    ASSERT_FALSE(home_.Path().empty());
    terminal_.emplace(home_);
    ASSERT_TRUE(terminal_->Started());
    ASSERT_TRUE(terminal_->ReadUntilText(">"));
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Editing(); })) << "no line editing";
  }

  // Types the keys once the program reads them: once libedit has the terminal, as it has for
  // every line, a command's or an argument's.
  void Type(const Step &step) {
    EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->Editing(); }));
    terminal_->Type(step.keys);
  }

  // Types the keys and Enter, then reads until the program waits again at a prompt.
  void Enter(const Step &step) {
    const std::size_t start = terminal_->Text().size();
    Type({step.keys + "\r", step.command});
    terminal_->ReadUntil([&] {
      const std::string text = terminal_->Text();
      const std::size_t feed = text.rfind('\n');
      return feed != std::string::npos && feed >= start &&
             EndsAtPrompt(std::string_view(text).substr(text.find('\n', start) + 1));
    });
  }

  Home home_;
  std::optional<Terminal> terminal_;
};

} // namespace pseudo_terminal
