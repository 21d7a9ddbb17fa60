// The histories at a terminal kept between runs: each kind recalled in the next run however the
// session ended, two sessions at once, the file moved or turned off, and files that cannot be
// used, which cost the session one line and nothing else.
#include "alloc_failure.h"
#include "console_reader.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"
#include "terminal_in_process.h"
#include "unprivileged.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pseudo_terminal;

constexpr std::string_view kCtrlU = "\x15";
constexpr std::string_view kHeader = "# stringlist history: KIND LINE, oldest first; in LINE \\\\ "
                                     "is \\, \\t a tab, \\xHH the byte HH\n";

fs::path DefaultHistory(const Home &home) {
  return home.Path() / ".local/state/stringlist/history";
}

mode_t ModeOf(const fs::path &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every name under `directory`, relative to it, sorted.
std::vector<std::string> NamesUnder(const fs::path &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(directory)) {
    names.push_back(fs::relative(entry.path(), directory).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One run of the program at a terminal, typed at line by line.
class TerminalRun {
public:
  explicit TerminalRun(const Home &home, const Terminal::Launch &launch = {})
      : terminal_(home, launch) {
    EXPECT_TRUE(terminal_.Started());
    EXPECT_TRUE(terminal_.ReadUntil([&] { return terminal_.Editing(); })) << terminal_.Text();
  }

  // Types `keys` and Enter, and reads until the program waits for the next line.
  void Enter(std::string_view keys) {
    const std::string before = terminal_.Text();
    const auto feeds = std::count(before.begin(), before.end(), '\n');
    terminal_.Type(std::string(keys) + "\r");
    terminal_.ReadUntil([&] {
      const std::string text = terminal_.Text();
      return std::count(text.begin(), text.end(), '\n') > feeds && EndsAtPrompt(text) &&
             terminal_.Editing();
    });
  }

  // Up, and whether the line then shows `wanted` (after the prompt at the command prompt).
  bool Recalls(std::string_view wanted) {
    terminal_.Type(kUp);
    return terminal_.ReadUntil([&] { return terminal_.CurrentLine() == wanted; });
  }

  Terminal &Screen() { return terminal_; }

private:
  Terminal terminal_;
};

// How a session ends: by a key, or by a signal that the program then ends by (sent, or the
// terminal's when it is closed).
struct Ending {
  std::string_view name;
  std::string_view keys;
  int signal;
  bool hangUp = false;
};

void PrintTo(const Ending &ending, std::ostream *out) {
  *out << ending.name;
}

class HistoryBetweenRuns : public testing::TestWithParam<Ending> {
protected:
  void SetUp() override { STRINGLIST_REQUIRE_LINE_EDITING(); }

  // Ends the run as the case says, and checks that it ended so.
  static void End(TerminalRun &run) {
    if (GetParam().signal == 0) {
      run.Screen().Type(GetParam().keys);
      EXPECT_EQ(0, run.Screen().ExitStatus()) << run.Screen().Text();
    } else {
      if (GetParam().hangUp) {
        run.Screen().HangUp();
      } else {
        run.Screen().Signal(GetParam().signal);
      }
      EXPECT_EQ(GetParam().signal, run.Screen().EndingSignal()) << run.Screen().Text();
    }
  }

  Home home_;
};

TEST_P(HistoryBetweenRuns, EachKindIsRecalledInTheNextRun) {
  {
    TerminalRun first(home_);
    first.Enter("1AddToHead");
    first.Enter("first text");
    first.Enter("1GoToIndex");
    first.Enter("1");
    first.Enter("2restore");
    first.Enter("kept.list");
    End(first);
  }
  EXPECT_EQ(0600U, ModeOf(DefaultHistory(home_)));
  for (const std::string_view directory : {".local", ".local/state", ".local/state/stringlist"}) {
    EXPECT_EQ(0700U, ModeOf(home_.Path() / directory)) << directory;
  }
  TerminalRun second(home_);
  // The newest first; "Exit" is a command typed like any other.
  std::vector<std::string_view> commands = {">2restore", ">1GoToIndex", ">1AddToHead"};
  if (GetParam().keys == "Exit\r") {
    commands.insert(commands.begin(), ">Exit");
  }
  for (const std::string_view command : commands) {
    EXPECT_TRUE(second.Recalls(command)) << second.Screen().CurrentLine();
  }
  second.Screen().Type(kCtrlU);
  second.Enter("1restore");
  EXPECT_TRUE(second.Recalls("kept.list")) << second.Screen().CurrentLine();
  second.Screen().Type(kCtrlU);
  second.Enter("");
  second.Enter("1Insert");
  EXPECT_TRUE(second.Recalls("first text")) << second.Screen().CurrentLine();
  second.Enter("");
  EXPECT_TRUE(second.Recalls("1")) << second.Screen().CurrentLine();
  second.Enter("");
  second.Enter("1PrintState");
  EXPECT_TRUE(second.Screen().Text().ends_with(">1PrintState\nfirst text\n>"))
      << second.Screen().Text();
  second.Screen().Type("Exit\r");
  EXPECT_EQ(0, second.Screen().ExitStatus());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HistoryBetweenRuns,
    testing::Values(Ending{"Exit", "Exit\r", 0}, Ending{"CtrlD", kEndOfInput, 0},
                    Ending{"HangupSignal", "", SIGHUP}, Ending{"ClosedTerminal", "", SIGHUP, true},
                    Ending{"Terminated", "", SIGTERM}),
    [](const testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

// Two sessions at once: each adds its lines to what the file holds when it ends.
TEST(TwoSessions, LoseNeithersLines) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  {
    TerminalRun first(home);
    TerminalRun second(home);
    first.Enter("1AddToHead");
    first.Enter("from the first");
    second.Enter("2AddToTail");
    second.Enter("from the second");
    second.Screen().Type("Exit\r");
    EXPECT_EQ(0, second.Screen().ExitStatus());
    first.Enter("1IsEmpty");
    first.Screen().Type("Exit\r");
    EXPECT_EQ(0, first.Screen().ExitStatus());
  }
  TerminalRun third(home);
  // The first session ended last: its lines are the newest.
  for (const std::string_view command :
       {">Exit", ">1IsEmpty", ">1AddToHead", ">Exit", ">2AddToTail"}) {
    EXPECT_TRUE(third.Recalls(command)) << third.Screen().CurrentLine();
  }
  third.Screen().Type(kCtrlU);
  third.Enter("1AddToTail");
  EXPECT_TRUE(third.Recalls("from the first")) << third.Screen().CurrentLine();
  EXPECT_TRUE(third.Recalls("from the second")) << third.Screen().CurrentLine();
}

// Ctrl-D ends the keyboard's turn, and the history is written then: a file after it that
// waits for its lines, and a SIGTERM that ends the program meanwhile, cost no line.
TEST(HistoryAfterTheKeyboardsTurn, IsWrittenWhenTheTurnEnds) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  const fs::path fifo = home.Path() / "later";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Held open for writing and never written: the file's read waits.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  {
    TerminalRun run(home, {.arguments = {"-", fifo.string()}});
    run.Enter("1IsEmpty");
    run.Screen().Type(kEndOfInput);
    const std::string wanted = std::string(kHeader) + "command 1IsEmpty\n";
    EXPECT_TRUE(run.Screen().ReadUntil([&] { return ReadFile(DefaultHistory(home)) == wanted; }))
        << ReadFile(DefaultHistory(home));
    run.Screen().Signal(SIGTERM);
    EXPECT_EQ(SIGTERM, run.Screen().EndingSignal()) << run.Screen().Text();
  }
  close(writer);
  TerminalRun next(home);
  EXPECT_TRUE(next.Recalls(">1IsEmpty")) << next.Screen().CurrentLine();
}

// Where the file goes, as the environment says; or nowhere.
struct Place {
  std::string_view name;
  std::vector<std::string> environment; // HOME/ stands for the run's home
  std::vector<std::string> names;       // under the home afterwards, beside .editrc
  bool kept = true;                     // the first run's line is recalled in the second
};

void PrintTo(const Place &place, std::ostream *out) {
  *out << place.name;
}

class HistoryPlace : public testing::TestWithParam<Place> {};

TEST_P(HistoryPlace, IsWhereTheEnvironmentSays) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  Terminal::Launch launch;
  for (std::string setting : GetParam().environment) {
    if (const std::size_t at = setting.find("HOME/"); at != std::string::npos) {
      setting.replace(at, 4, home.Path().string());
    }
    launch.environment.push_back(setting);
  }
  {
    TerminalRun first(home, launch);
    first.Enter("1IsEmpty");
    first.Screen().Type("Exit\r");
    EXPECT_EQ(0, first.Screen().ExitStatus());
  }
  TerminalRun second(home, launch);
  if (GetParam().kept) {
    EXPECT_TRUE(second.Recalls(">Exit")) << second.Screen().CurrentLine();
    EXPECT_TRUE(second.Recalls(">1IsEmpty")) << second.Screen().CurrentLine();
    second.Screen().Type(kCtrlU);
  } else {
    second.Screen().Type(kUp); // nothing to recall: the line stays empty
  }
  second.Enter("2IsEmpty");
  EXPECT_TRUE(second.Screen().Text().ends_with(">2IsEmpty\nMyList2 is Empty\n>"))
      << second.Screen().Text();
  second.Screen().Type("Exit\r");
  EXPECT_EQ(0, second.Screen().ExitStatus());
  std::vector<std::string> names = GetParam().names;
  names.push_back(".editrc");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, NamesUnder(home.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, HistoryPlace,
    testing::Values(Place{"Default",
                          {},
                          {".local", ".local/state", ".local/state/stringlist",
                           ".local/state/stringlist/history"}},
                    Place{"StateHome",
                          {"XDG_STATE_HOME=HOME/state"},
                          {"state", "state/stringlist", "state/stringlist/history"}},
                    Place{"Moved",
                          {"XDG_STATE_HOME=HOME/state", "STRINGLIST_HISTORY=HOME/moved/here"},
                          {"moved", "moved/here"}},
                    Place{"TurnedOff", {"STRINGLIST_HISTORY="}, {}, false},
                    Place{"TurnedOffWhateverElseSays",
                          {"STRINGLIST_HISTORY=", "XDG_STATE_HOME=HOME/state"},
                          {},
                          false}),
    [](const testing::TestParamInfo<Place> &info) { return std::string(info.param.name); });

// A file turned off is not read either, where it would be read without the setting.
TEST(HistoryTurnedOff, LeavesTheFileThereUnread) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  const fs::path path = DefaultHistory(home);
  const std::string bytes = std::string(kHeader) + "command 1IsEmpty\n";
  ASSERT_TRUE(fs::create_directories(path.parent_path()));
  ASSERT_TRUE(WriteFile(path, bytes));
  {
    TerminalRun reading(home);
    EXPECT_TRUE(reading.Recalls(">1IsEmpty")) << reading.Screen().CurrentLine();
  }
  TerminalRun off(home, {.environment = {"STRINGLIST_HISTORY="}});
  off.Screen().Type(kUp);
  off.Enter("2IsEmpty");
  off.Screen().Type("Exit\r");
  EXPECT_EQ(0, off.Screen().ExitStatus());
  EXPECT_EQ(">2IsEmpty\nMyList2 is Empty\n>Exit\n", off.Screen().Text());
  EXPECT_EQ(bytes, ReadFile(path));
}

// A file that cannot be used: one line before the first prompt, then the session as without a
// history file, and the file as it was.
struct Unusable {
  std::string_view name;
  std::function<void(const fs::path &path)> make;
  std::string_view reason;
  bool unprivileged = false;
};

void PrintTo(const Unusable &c, std::ostream *out) {
  *out << c.name;
}

// What a path holds: its type and, for a file, its bytes.
std::string StateOf(const fs::path &path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return "none";
  }
  return std::to_string(status.st_mode) + ":" + (S_ISREG(status.st_mode) ? ReadFile(path) : "");
}

class UnusableHistoryFile : public testing::TestWithParam<Unusable> {};

TEST_P(UnusableHistoryFile, CostsOneLineAndLeavesTheFileAsItWas) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  ScratchDirectory programs("program");
  const fs::path path = home.Path() / "history";
  GetParam().make(path);
  const std::string before = StateOf(path);
  Terminal::Launch launch{.environment = {"STRINGLIST_HISTORY=" + path.string()}};
  if (GetParam().unprivileged) {
    launch.program = ReachableCopy(STRINGLIST_BINARY, programs);
    launch.inChild = [] { DropToUnprivileged(); };
  }
  TerminalRun run(home, launch);
  const std::string line = "stringlist: " + path.string() + ": " + std::string(GetParam().reason) +
                           "; left as it is, no history kept\n";
  EXPECT_TRUE(run.Screen().ReadUntil([&] { return run.Screen().Text() == line + ">"; }))
      << run.Screen().Text();
  run.Screen().Type(kUp);
  run.Enter("1AddToHead");
  run.Enter("typed");
  run.Enter("1PrintState");
  run.Screen().Type("Exit\r");
  EXPECT_EQ(0, run.Screen().ExitStatus());
  EXPECT_EQ(line + ">1AddToHead\n? Input the string:\ntyped\n>1PrintState\ntyped\n>Exit\n",
            run.Screen().Text());
  EXPECT_EQ(before, StateOf(path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableHistoryFile,
    testing::Values(Unusable{"Directory", [](const fs::path &path) { fs::create_directory(path); },
                             "Is a directory"},
                    Unusable{"Damaged",
                             [](const fs::path &path) {
                               WriteFile(path,
                                         std::string(kHeader) + "command 1IsEmpty\ntext \x1b[2J\n");
                             },
                             "line 3 is not a history entry"},
                    Unusable{"SomeOtherFile",
                             [](const fs::path &path) {
                               WriteFile(path, "\x7f"
                                               "ELF\x02\x01\x01\0\0\n");
                             },
                             "line 1 is not a history entry"},
                    Unusable{"CutShort",
                             [](const fs::path &path) {
                               WriteFile(path, std::string(kHeader) + "command 1IsEm");
                             },
                             "line 2 is not a history entry"},
                    Unusable{"Unreadable",
                             [](const fs::path &path) {
                               WriteFile(path, std::string(kHeader) + "command 1IsEmpty\n");
                               chmod(path.c_str(), 0);
                             },
                             "Permission denied", true}),
    [](const testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

// A file that can be read but not written: recalled, and at the end one line, after which the
// file is as it was.
TEST(UnwritableHistoryFile, IsRecalledAndCostsOneLineAtTheEnd) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  ScratchDirectory programs("program");
  const fs::path closed = home.Path() / "closed";
  const fs::path path = closed / "history";
  const std::string bytes = std::string(kHeader) + "command 1IsEmpty\n";
  ASSERT_TRUE(fs::create_directory(closed));
  ASSERT_TRUE(WriteFile(path, bytes));
  ASSERT_EQ(0, chmod(closed.c_str(), 0555));
  TerminalRun run(home, {.environment = {"STRINGLIST_HISTORY=" + path.string()},
                         .program = ReachableCopy(STRINGLIST_BINARY, programs),
                         .inChild = [] { DropToUnprivileged(); }});
  EXPECT_TRUE(run.Recalls(">1IsEmpty")) << run.Screen().CurrentLine();
  run.Enter("");
  run.Screen().Type("Exit\r");
  EXPECT_EQ(0, run.Screen().ExitStatus());
  EXPECT_EQ(">1IsEmpty\nMyList1 is Empty\n>Exit\nstringlist: " + path.string() +
                ": Permission denied; the lines of this session are not kept\n",
            run.Screen().Text());
  EXPECT_EQ(bytes, ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"history"}, NamesUnder(closed));
}

// Without the keyboard nothing of this: no file read or written, at a terminal too, and a file
// that could not be used gets no line.
TEST(HistoryWithoutTheKeyboard, NoFileIsReadOrWritten) {
  Home home;
  const fs::path script = home.Path() / "script";
  ASSERT_TRUE(WriteFile(script, "1AddToHead\nfrom the script\n1PrintState\n"));
  const fs::path damaged = home.Path() / "damaged";
  const std::string junk = "no history\n";
  for (const Terminal::Launch &given : {Terminal::Launch{.wiring = Terminal::Wiring::kInputPiped},
                                        Terminal::Launch{.wiring = Terminal::Wiring::kOutputPiped},
                                        Terminal::Launch{.arguments = {script.string()}}}) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(named ? "a damaged file named" : "the default place");
      ASSERT_TRUE(!named || WriteFile(damaged, junk));
      Terminal::Launch launch = given;
      if (named) {
        launch.environment = {"STRINGLIST_HISTORY=" + damaged.string()};
      }
      Terminal terminal(home, launch);
      ASSERT_TRUE(terminal.Started());
      if (launch.arguments.empty()) {
        terminal.Type("1AddToHead\ntyped\nExit\n");
      }
      EXPECT_EQ(0, terminal.ExitStatus()) << terminal.Text();
      EXPECT_EQ(std::string::npos, terminal.Text().find("stringlist:")) << terminal.Text();
      std::vector<std::string> names{".editrc", "script"};
      if (named) {
        names.insert(names.begin() + 1, "damaged");
        EXPECT_EQ(junk, ReadFile(damaged));
      }
      EXPECT_EQ(names, NamesUnder(home.Path()));
      fs::remove(damaged);
    }
  }
}

// The k-th allocation fails while the reader starts, loads a history, reads a command and then
// ends, writing the history back, for every k: the read gives the line whole or drops it as
// memory that ran out drops it, the history costs at most its one line, and the file holds what
// it held or that and the new line.
TEST(TerminalHistoryOutOfMemory, EveryFailedAllocationCostsAtMostTheHistorysLine) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  const ProcessSettingsKept settings;
  const ScratchDirectory directory("history");
  const std::string path = directory / "history";
  const std::string before = std::string(kHeader) + "command 1AddToHead\ntext kept\n";
  const std::string after =
      std::string(kHeader) + "command 1AddToHead\ncommand 1IsEmpty\ntext kept\n";
  const std::string outOfMemory = "stringlist: out of memory\n";
  const std::string notRead =
      "stringlist: " + path + ": Cannot allocate memory; left as it is, no history kept\n";
  std::int64_t historyLost = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(WriteFile(path, before));
    ReaderOnATerminal terminal(path);
    ASSERT_TRUE(terminal.Ready());
    terminal.Type("1IsEmpty\r");
    std::string buffer;
    buffer.reserve(ConsoleReader::kChunk);
    InputSource::Filled filled{InputSource::Outcome::kEndOfInput};
    bool triggered = false;
    {
      FailAllocation failure(k);
      try {
        filled = terminal.Reader().Fill(buffer, InputSource::Purpose::kCommand, ">");
        terminal.End();
      } catch (...) {
        ADD_FAILURE() << "an exception left the reader";
      }
      triggered = failure.Triggered();
    }
    terminal.End();
    std::string errors = terminal.Errors();
    if (errors.starts_with(notRead)) {
      ++historyLost;
      errors.erase(0, notRead.size());
    }
    if (filled.outcome == InputSource::Outcome::kInterrupted) {
      EXPECT_EQ(outOfMemory, errors);
    } else {
      EXPECT_EQ(InputSource::Outcome::kData, filled.outcome);
      EXPECT_EQ("1IsEmpty\n", buffer);
      EXPECT_TRUE(errors.empty() || errors.ends_with("; the lines of this session are not kept\n"))
          << errors;
    }
    const std::string kept = ReadFile(path);
    EXPECT_TRUE(kept == before || kept == after) << kept;
    if (!triggered || HasFailure()) {
      EXPECT_EQ(after, kept) << "the last run saves the line";
      break;
    }
  }
  EXPECT_GT(historyLost, 0);
}

} // namespace
