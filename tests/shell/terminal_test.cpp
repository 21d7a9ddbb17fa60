// The program at a terminal: keyword completion, command history, end of input and the printed
// texts, typed through a pseudo-terminal; and plain reading whenever a stream is no terminal.
#include "command_table.h"
#include "memory_streams.h"
#include "messages.h"
#include "session.h"

#include <algorithm>
#include <cctype>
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

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a sanitizer build on a busy machine; only a fault waits this long.
constexpr milliseconds kPatience{10000};
constexpr milliseconds kPollInterval{10};

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kEndOfInput = "\x04";

bool LineEditingBuiltIn() {
  return STRINGLIST_LINE_EDITING;
}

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
    std::string pattern = testing::TempDir() + "stringlist-home-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      std::ofstream(path_ / ".editrc") << "edit off\nbind ^I ed-insert\nstringlist:edit off\n";
    }
  }
  ~Home() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Home(const Home &) = delete;
  Home &operator=(const Home &) = delete;

  const std::filesystem::path &Path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The program on a pseudo-terminal. Either stream can be a pipe instead, to see that the
// program then reads as it does with no terminal at all.
class Terminal {
public:
  enum class Wiring { kTerminal, kInputPiped, kOutputPiped };

  explicit Terminal(const Home &home, Wiring wiring = Wiring::kTerminal) {
    std::vector<std::string> variables = {"TERM=xterm", "HOME=" + home.Path().string(),
                                          "EDITRC=" + (home.Path() / ".editrc").string()};
    for (char **variable = environ; *variable != nullptr; ++variable) {
      const std::string_view entry(*variable);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (name != "TERM" && name != "HOME" && name != "EDITRC") {
        variables.emplace_back(*variable);
      }
    }
    std::vector<char *> environment;
    environment.reserve(variables.size() + 1);
    for (std::string &variable : variables) {
      environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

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
      char name[] = "stringlist";
      char *arguments[] = {name, nullptr};
      execve(STRINGLIST_BINARY, arguments, environment.data());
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

  void Type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t written = write(input_, keys.data(), keys.size());
      if (written <= 0) {
        return;
      }
      keys.remove_prefix(static_cast<std::size_t>(written));
    }
  }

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

  // Whether libedit reads the keys one by one (the terminal's line mode is off). It writes its
  // prompt before it turns the line mode off; keys typed in between would be echoed twice.
  bool Editing() const {
    termios modes{};
    return tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
  }

  bool ReadUntilText(std::string_view wanted) {
    return ReadUntil([&] { return screen_.Text().find(wanted) != std::string::npos; });
  }

  // The exit status, or -1 when the program did not end by itself in time.
  int ExitStatus() {
    ReadUntil([&] { return closed_; });
    const auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (Clock::now() < deadline) {
      const pid_t result = waitpid(pid_, &status, WNOHANG);
      if (result == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (result < 0) {
        return -1;
      }
      usleep(10000);
    }
    return -1;
  }

  std::string Text() const { return screen_.Text(); }
  const std::string &CurrentLine() const { return screen_.CurrentLine(); }
  const std::string &Raw() const { return raw_; }

private:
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
  bool closed_ = false;
  std::string raw_;
  Screen screen_;
};

// The output ends where the program waits: at ">" or at an argument prompt.
bool EndsAtPrompt(std::string_view text) {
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

std::string PipedOutput(const std::vector<std::string> &lines) {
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

// Keys to type and Enter, at the command prompt or at an argument prompt.
struct Step {
  std::string keys;
  bool command = true;
};

Step Argument(std::string keys) {
  return {std::move(keys), false};
}

class TerminalTest : public testing::Test {
protected:
  void SetUp() override {
    if (!LineEditingBuiltIn()) {
      GTEST_SKIP() << "built without libedit: commands at a terminal are read as plain input";
    }
    ASSERT_FALSE(home_.Path().empty());
    terminal_.emplace(home_);
    ASSERT_TRUE(terminal_->Started());
    ASSERT_TRUE(terminal_->ReadUntilText(">"));
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Editing(); })) << "no line editing";
  }

  // Types the keys once the program reads them: a command once libedit has the terminal.
  void Type(const Step &step) {
    if (step.command) {
      EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->Editing(); }));
    }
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

struct CompletionCase {
  std::string_view typed;
  std::string_view command;
};

class CompletionTest : public TerminalTest, public testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, TabCompletesTheKeywordItStartsUniquely) {
  Enter({std::string(GetParam().typed)});
  std::string echoed(messages::kPrompt);
  echoed.append(GetParam().command).append("\n");
  EXPECT_NE(std::string::npos, terminal_->Text().find(echoed)) << terminal_->Text();
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, CompletionTest,
    testing::Values(CompletionCase{"1AddToH\t", "1AddToHead"},
                    CompletionCase{"2Num\t", "2NumOfElements"},
                    CompletionCase{"1Len\tC\t", "1LenOfCurrent"}, // the shared part first
                    CompletionCase{"  1PrintS\t", "  1PrintState"}, CompletionCase{"hel\t", "help"},
                    CompletionCase{"1qs\t", "1qsort"}),
    [](const testing::TestParamInfo<CompletionCase> &info) {
      std::string name(info.param.command);
      std::erase_if(name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; });
      return name;
    });

TEST_F(TerminalTest, TabCompletedCommandRunsItsRow) {
  Enter({"1AddToH\t"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1AddToHead\n? Input the string:\n"))
      << terminal_->Text();
}

TEST_F(TerminalTest, AmbiguousTabBeepsThenListsTheCandidates) {
  Type({"1Ins\t"});
  EXPECT_TRUE(
      terminal_->ReadUntil([&] { return terminal_->Raw().find('\a') != std::string::npos; }));
  terminal_->Type("\t");
  EXPECT_TRUE(terminal_->ReadUntilText("\n1InsAfter   1InsBefore  1Insert\n>1Ins"))
      << terminal_->Text();
  Enter({"ert"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1Insert\n? Input the string:\n")) << terminal_->Text();
}

TEST_F(TerminalTest, TabAfterTheSharedPartListsTheCandidates) {
  Type({"1Add\t\t"});
  EXPECT_TRUE(terminal_->ReadUntilText("\n1AddToHead  1AddToTail\n>1AddTo")) << terminal_->Text();
  EXPECT_EQ(std::string::npos, terminal_->Raw().find('\a')) << terminal_->Raw();
}

TEST_F(TerminalTest, TabInsertsNothingWhereNoKeywordFits) {
  Enter({"1Ad x\t"});
  Enter({"3\t"});
  EXPECT_EQ(">1Ad x\n# Unknown command!!! Use \"help\".\n>3\n# Unknown command!!! Use "
            "\"help\".\n>",
            terminal_->Text());
}

TEST_F(TerminalTest, TabInATextIsKeptAsTyped) {
  Enter({"1AddToHead"});
  Enter(Argument("a\tb"));
  Enter({"1PrintState"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1PrintState\na\tb\n>")) << terminal_->Text();
}

TEST_F(TerminalTest, UpRecallsCommandsButNoArgumentsBlanksOrRepeats) {
  Enter({"1AddToHead"});
  Enter(Argument("zzz"));
  Enter({"1GoToIndex"});
  Enter(Argument("0"));
  Enter({"\r1PrintState"}); // a blank line first
  Enter({"1PrintState"});
  for (const std::string_view recalled : {">1PrintState", ">1GoToIndex", ">1AddToHead"}) {
    Type({std::string(kUp)});
    EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == recalled; }))
        << "wanted " << recalled << ", saw " << terminal_->CurrentLine();
  }
  Enter({""});
  EXPECT_TRUE(terminal_->Text().ends_with(">1AddToHead\n? Input the string:\n"))
      << terminal_->Text();
}

TEST_F(TerminalTest, TextArgumentIsNotRecalledAsCommand) {
  Enter({"1AddToHead"});
  Enter(Argument("zzz"));
  Type({std::string(kUp)});
  EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1AddToHead"; }))
      << terminal_->CurrentLine();
}

// Each line is typed once the program waits for it, so the terminal must show exactly what a
// piped session prints up to that line, with the line's echo where it was typed.
TEST_F(TerminalTest, PrintsThePipedSessionsTextsBesideTheEcho) {
  const std::vector<std::string> lines = {
      "1AddToHead", "first",         "1AddToTail",  "  spaced\ttab ", "",   "1GoToIndex",
      "",           "1 1PrintState", "2Current",    "1LenOfElm",      "-7", "1Swap",
      "help",       "1=2",           "2PrintState", "1store",         "",   "Exit"};
  std::vector<std::string> typed;
  std::string printed = PipedOutput(typed);
  ASSERT_EQ(printed, terminal_->Text());
  for (std::size_t next = 0; next < lines.size();) {
    // Blank lines where a command is read go with the next line: libedit lets go of the
    // terminal between them, and keys typed then would be echoed twice.
    const bool command = printed.ends_with(messages::kPrompt);
    std::string keys;
    do {
      typed.push_back(lines[next]);
      keys += lines[next++] + "\r";
    } while (command && typed.back().empty() && next < lines.size());
    const std::string piped = PipedOutput(typed);
    std::string echo = keys;
    std::replace(echo.begin(), echo.end(), '\r', '\n');
    const std::string wanted = terminal_->Text() + echo + piped.substr(printed.size());
    printed = piped;
    Type({keys, command});
    terminal_->ReadUntil([&] { return terminal_->Text() == wanted; });
    ASSERT_EQ(wanted, terminal_->Text())
        << "after typing " << testing::PrintToString(keys) << ", raw output:\n"
        << testing::PrintToString(terminal_->Raw());
  }
  EXPECT_EQ(0, terminal_->ExitStatus());
  EXPECT_EQ(std::string::npos, terminal_->Raw().find('\a')) << terminal_->Raw();
}

struct EndCase {
  std::string_view name;
  std::vector<Step> before; // lines entered before Ctrl-D
  bool atCommand;
};

// Printed by name: gtest would otherwise dump the struct's bytes, padding included.
void PrintTo(const EndCase &c, std::ostream *out) {
  *out << c.name;
}

class EndOfInputTest : public TerminalTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndOfInputTest, CtrlDEndsTheProgramWithStatusZero) {
  for (const Step &step : GetParam().before) {
    Enter(step);
  }
  const std::string before = terminal_->Text();
  Type({std::string(kEndOfInput), GetParam().atCommand});
  EXPECT_EQ(0, terminal_->ExitStatus());
  const std::string after = terminal_->Text();
  ASSERT_TRUE(after.starts_with(before)) << after;
  // Nothing is printed; at the command prompt the terminal moves to a fresh line.
  EXPECT_EQ(GetParam().atCommand ? "\n" : "", after.substr(before.size())) << after;
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryRead, EndOfInputTest,
    testing::Values(EndCase{"Command", {}, true},
                    EndCase{"AfterBlankLineAndCommand", {{"\r1IsEmpty"}}, true},
                    EndCase{"Text", {{"1AddToHead"}}, false},
                    EndCase{"Index", {{"1GoToIndex"}}, false},
                    EndCase{"SecondIndex", {{"1swap"}, Argument("0")}, false},
                    EndCase{"FileName", {{"1restore"}}, false}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(TerminalTest, CtrlDAfterBlankLineEndsTheProgram) {
  std::string keys = "\r";
  keys += kEndOfInput;
  Type({keys});
  EXPECT_EQ(0, terminal_->ExitStatus());
  EXPECT_EQ(">\n\n", terminal_->Text());
}

TEST_F(TerminalTest, NoHistoryOrSettingsFileIsWritten) {
  Enter({"1AddToHead"});
  Enter(Argument("kept"));
  Type({"Exit\r"});
  ASSERT_EQ(0, terminal_->ExitStatus());
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(home_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{".editrc"}, names);
}

// Without a terminal on both sides nothing is edited or completed: the bytes are read as sent.
class PlainReadingTest : public testing::TestWithParam<Terminal::Wiring> {};

TEST_P(PlainReadingTest, TabIsPartOfTheCommand) {
  Home home;
  Terminal terminal(home, GetParam());
  ASSERT_TRUE(terminal.Started());
  terminal.Type("1AddToH\t\n");
  terminal.Type("Exit\n");
  EXPECT_EQ(0, terminal.ExitStatus());
  const std::string printed = terminal.Text();
  EXPECT_NE(std::string::npos, printed.find("# Unknown command!!! Use \"help\".")) << printed;
  EXPECT_EQ(std::string::npos, printed.find(messages::kInputString)) << printed;
}

INSTANTIATE_TEST_SUITE_P(EitherStream, PlainReadingTest,
                         testing::Values(Terminal::Wiring::kInputPiped,
                                         Terminal::Wiring::kOutputPiped),
                         [](const testing::TestParamInfo<Terminal::Wiring> &info) {
                           return info.param == Terminal::Wiring::kInputPiped ? "InputPiped"
                                                                              : "OutputPiped";
                         });

} // namespace
