// Test support: the built program on a pseudo-terminal, typed at key by key, and a model of the
// screen it draws, so that tests see what a person at the terminal would see.
#pragma once

#include "child_process.h"
#include "console_reader.h"
#include "messages.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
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

// A program started at a terminal gets every signal at its default and none blocked, whatever
// the test's own runner was given: a job that a script starts in the background, say, ignores
// SIGINT and SIGQUIT.
inline void DefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    ::signal(signal, SIG_DFL); // refused for the few that cannot be caught: they are default
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Makes the child a shell's job on its new terminal, from the session leader: the program then
// runs in a process group of its own, in the terminal's foreground, with the leader waiting as
// its parent. The system drops a stop asked for at the terminal (Ctrl-Z) in a process group that
// no parent in its session could continue, as a program started straight on a new terminal is.
// Returns in the job, which goes on to start the program; the leader ends as the program did.
// `told` gets the program's process id. A job left in the `background` reads its terminal as
// a shell's background job does.
inline void BecomeJob(int told, bool background) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    if (!background) {
      // Taking the terminal's foreground from its background is allowed while SIGTTOU is
      // ignored.
      const sighandler_t before = signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDERR_FILENO, getpid());
      signal(SIGTTOU, before);
    }
    return;
  }
  if (job < 0 || write(told, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
    _exit(127);
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) {
      _exit(127);
    }
  }
  if (WIFSIGNALED(status)) {
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Where the leader of a job tells the job's process id; both ends close on exec.
class JobPipe {
public:
  explicit JobPipe(bool wanted) {
    if (wanted && pipe2(ends_, O_CLOEXEC) != 0) {
      ends_[0] = ends_[1] = -1;
    }
  }
  ~JobPipe() {
    CloseWriteEnd();
    CloseReadEnd();
  }
  JobPipe(const JobPipe &) = delete;
  JobPipe &operator=(const JobPipe &) = delete;

  int WriteEnd() const noexcept { return ends_[1]; }

  // The job's process id, once the leader told it; -1 when it could not.
  pid_t Job() {
    CloseWriteEnd();
    pid_t job = -1;
    if (ends_[0] < 0 || read(ends_[0], &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
      job = -1;
    }
    CloseReadEnd();
    return job;
  }

private:
  void CloseWriteEnd() noexcept {
    if (ends_[1] >= 0) {
      close(ends_[1]);
      ends_[1] = -1;
    }
  }
  void CloseReadEnd() noexcept {
    if (ends_[0] >= 0) {
      close(ends_[0]);
      ends_[0] = -1;
    }
  }

  int ends_[2] = {-1, -1};
};

// The program on a pseudo-terminal. Either stream can be a pipe instead, to see that the
// program then reads as it does with no terminal at all.
class Terminal {
public:
  enum class Wiring { kTerminal, kInputPiped, kOutputPiped };

  // How the program starts: its arguments, environment entries that replace the test's own
  // ("NAME=value"; a bare "NAME" takes the variable away), whether it runs as a shell's job (in
  // the terminal's foreground, or its background), whether it greets (without, -q goes before
  // the arguments, so that a screen shows the session alone), which build of it runs, and what
  // the child does just before it starts (system calls only: limits, say), once its signals are
  // at their defaults.
  struct Launch {
    Wiring wiring = Wiring::kTerminal;
    std::vector<std::string> arguments{};
    std::vector<std::string> environment{};
    bool asJob = false;
    bool inBackground = false; // with asJob
    bool greeted = false;
    std::string program = STRINGLIST_BINARY;
    std::function<void()> inChild{};
  };

  explicit Terminal(const Home &home, Wiring wiring = Wiring::kTerminal)
      : Terminal(home, Launch{.wiring = wiring}) {}

  Terminal(const Home &home, const Launch &launch)
      : jobPipe_(launch.asJob), child_(launch.program, OptionsFor(home, launch, jobPipe_)),
        program_(launch.asJob ? jobPipe_.Job() : child_.Pid()) {}

  ~Terminal() {
    // While the job's leader has not ended, the job is its child or already reaped by it.
    if (program_ > 0 && program_ != child_.Pid() && !ended_) {
      kill(program_, SIGKILL);
    }
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  bool Started() const {
    return child_.Pid() > 0 && child_.TerminalDescriptor() >= 0 && program_ > 0;
  }

  // Signals the program itself, as another process would (a shell's fg continues it so).
  void Signal(int signal) const { kill(program_, signal); }
  // Closes the terminal, as closing its window does; nothing more is read from it.
  void HangUp() { child_.HangUp(); }

  // Whether the program is stopped, as the system tells in its state.
  bool Stopped() const { return State() == 'T'; }

  // Whether the program sleeps in a system call that waits, as the system tells in its state.
  bool Sleeping() const { return State() == 'S'; }

  // Stops the program that was seen running a command (the terminal in its line mode), so that
  // keys typed meanwhile surely come while the command runs, however late the test got the
  // processor. False, with the program going on, where the command had ended first: the editor
  // has the terminal again.
  bool StopWhileRunning() const {
    Signal(SIGSTOP);
    if (!AwaitWithoutReading([&] { return Stopped(); }) || Editing()) {
      Signal(SIGCONT);
      return false;
    }
    return true;
  }

  // Whether `signal` waits to be handled by the program, as the system tells in its state: a
  // stopped program keeps the signals sent to it until it goes on.
  bool SignalPending(int signal) const {
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    for (const std::string_view field : {"SigPnd", "ShdPnd"}) {
      const std::string mask = ChildProcess::StatusField(program_, field);
      if ((std::strtoull(mask.c_str(), nullptr, 16) & bit) != 0) {
        return true;
      }
    }
    return false;
  }

  // Writes on the terminal as another program on it would: a shell between its jobs, say.
  void Print(std::string_view text) const {
    const int terminal =
        open(ptsname(child_.TerminalDescriptor()), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
      for (std::string_view rest = text; !rest.empty();) {
        const ssize_t written = write(terminal, rest.data(), rest.size());
        if (written <= 0) {
          break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
      close(terminal);
    }
  }

  // Gives the terminal a new size, which signals its foreground as a terminal window does.
  void Resize(unsigned short rows, unsigned short columns) const {
    const winsize size{rows, columns, 0, 0};
    ioctl(child_.TerminalDescriptor(), TIOCSWINSZ, &size);
  }

  void Type(std::string_view keys) { child_.Send(keys); }

  // Keys typed at the terminal even where standard input is a pipe: Ctrl-C there signals the
  // program all the same.
  void TypeAtTerminal(std::string_view keys) { child_.TypeAtTerminal(keys); }

  // Reads the program's output until `done` holds, the output ends or patience runs out.
  // `done` may look at more than the output, so it is asked again at short intervals.
  bool ReadUntil(const std::function<bool()> &done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (child_.OutputEnded() || Clock::now() >= deadline) {
        return false;
      }
      const std::string more = child_.ReadAvailableOutput(kPollInterval);
      raw_ += more;
      screen_.Feed(more);
    }
    return true;
  }

  // Waits until `done` holds or patience runs out, reading nothing meanwhile: a program that
  // writes much is held up once the terminal is full.
  static bool AwaitWithoutReading(const std::function<bool()> &done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return true;
  }

  // Whether libedit reads the keys one by one (the terminal's line mode is off). Keys that
  // arrive while the line mode is on are echoed by the terminal, and again by libedit.
  bool Editing() const {
    termios modes{};
    return tcgetattr(child_.TerminalDescriptor(), &modes) == 0 && (modes.c_lflag & ICANON) == 0;
  }

  // The terminal's modes as the program left them, read from the terminal's other side.
  termios Modes() const {
    termios modes{};
    tcgetattr(child_.TerminalDescriptor(), &modes);
    return modes;
  }

  // The program's process id.
  pid_t Pid() const { return program_; }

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

  // The processor time the program has used so far, in clock ticks, as the system counts it.
  long ProcessorTicks() const {
    std::istringstream fields(StatusFields());
    // From the state, the third field, to user time and system time, the 14th and 15th.
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
      fields >> skipped;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
  }

private:
  // The program's status line in /proc from its state on, after its name in parentheses.
  std::string StatusFields() const {
    std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line.substr(name + 2) : "";
  }

  // The program's state letter, or 0 when it cannot be read.
  char State() const {
    const std::string fields = StatusFields();
    return fields.empty() ? '\0' : fields.front();
  }

  static ChildProcess::Options OptionsFor(const Home &home, const Launch &launch,
                                          const JobPipe &jobPipe) {
    // The history file in the run's own home, wherever the test runner keeps its own.
    std::vector<std::string> environment = {"TERM=xterm", "HOME=" + home.Path().string(),
                                            "EDITRC=" + (home.Path() / ".editrc").string(),
                                            "XDG_STATE_HOME", "STRINGLIST_HISTORY"};
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    const ChildProcess::Wiring wiring =
        launch.wiring == Wiring::kInputPiped    ? ChildProcess::Wiring::kTerminalInputPiped
        : launch.wiring == Wiring::kOutputPiped ? ChildProcess::Wiring::kTerminalOutputPiped
                                                : ChildProcess::Wiring::kTerminal;
    const int told = launch.asJob ? jobPipe.WriteEnd() : -1;
    std::vector<std::string> arguments = launch.arguments;
    if (!launch.greeted) {
      arguments.insert(arguments.begin(), "-q");
    }
    return {.arguments = arguments,
            .environment = environment,
            .inChild =
                [told, background = launch.inBackground, then = launch.inChild] {
                  DefaultSignals();
                  if (then) {
                    then();
                  }
                  if (told >= 0) {
                    BecomeJob(told, background);
                  }
                },
            .wiring = wiring};
  }

  // Waits for the program to end: its wait status, or none when it did not end in time.
  std::optional<int> WaitStatus() {
    ReadUntil([&] { return child_.OutputEnded(); });
    const std::optional<int> status = child_.WaitStatus(kPatience);
    ended_ = ended_ || status.has_value();
    return status;
  }

  JobPipe jobPipe_; // before the child, whose start it takes part in
  ChildProcess child_;
  pid_t program_;      // the child, or the job of the leader that the child is
  bool ended_ = false; // the child was reaped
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

// What a piped session shows where its standard output and error meet, as on a terminal;
// `typed`: the same lines typed at the terminal, which adds the hints for mistyped commands.
inline std::string PipedOutput(const std::vector<std::string> &lines, bool typed = false) {
  const std::string script = scripted::ScriptOf(lines);
  StringOutput out;
  scripted::ScriptedSource piped(script);
  scripted::TypedScript atTerminal(script);
  scripted::ErrorLinesInto errors(out);
  RunSession(typed ? static_cast<InputSource &>(atTerminal) : piped, out, {.errors = &errors});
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
