// The program at a terminal: keyword completion, command history, end of input and the printed
// texts, typed through a pseudo-terminal; and plain reading whenever a stream is no terminal.
#include "messages.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <pty.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <string.h>
#include <string>
#include <string_view>
#include <stringlist/version.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pseudo_terminal;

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
    testing::Values(CompletionCase{.typed = "1AddToH\t", .command = "1AddToHead"},
                    CompletionCase{.typed = "2Num\t", .command = "2NumOfElements"},
                    CompletionCase{.typed = "1Len\tC\t",
                                   .command = "1LenOfCurrent"}, // the shared part first
                    CompletionCase{.typed = "  1PrintS\t", .command = "  1PrintState"},
                    CompletionCase{.typed = "hel\t", .command = "help"},
                    CompletionCase{.typed = "1qs\t", .command = "1qsort"}),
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
  Enter(Answer("a\tb"));
  Enter({"1PrintState"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1PrintState\na\tb\n>")) << terminal_->Text();
}

TEST_F(TerminalTest, UpRecallsCommandsButNoArgumentsBlanksOrRepeats) {
  Enter({"1AddToHead"});
  Enter(Answer("zzz"));
  Enter({"1GoToIndex"});
  Enter(Answer("0"));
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
  Enter(Answer("zzz"));
  Type({std::string(kUp)});
  EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1AddToHead"; }))
      << terminal_->CurrentLine();
}

// Each line is typed once the program waits for it, so the terminal must show exactly what a
// piped session prints up to that line, with the line's echo where it was typed (and the hint
// for a mistyped command that only typed lines get).
TEST_F(TerminalTest, PrintsThePipedSessionsTextsBesideTheEcho) {
  const std::vector<std::string> lines = {
      "1AddToHead", "first",         "1AddToTail",  "  spaced\ttab ", "",   "1GoToIndex",
      "",           "1 1PrintState", "2Current",    "1LenOfElm",      "-7", "1Swap",
      "help",       "1=2",           "2PrintState", "1store",         "",   "Exit"};
  std::vector<std::string> typed;
  std::string printed = PipedOutput(typed, true);
  ASSERT_EQ(printed, terminal_->Text());
  for (std::size_t next = 0; next < lines.size();) {
    // A blank line that the program reads past without a word (where a command is read) goes
    // with the next line: libedit lets go of the terminal between the two reads, and keys
    // typed then would be echoed twice. At an index the terminal answers it with the prompt
    // again, where piped input shows nothing.
    const bool command = printed.ends_with(messages::kPrompt);
    std::string keys;
    do {
      typed.push_back(lines[next]);
      keys += lines[next++] + "\r";
    } while (typed.back().empty() && command && next < lines.size());
    const std::string piped = PipedOutput(typed, true);
    const bool readPast = !command && typed.back().empty() && piped == printed;
    const std::string again = readPast ? printed.substr(printed.rfind("? ")) : std::string();
    std::string echo = command ? keys : Shown(keys);
    std::replace(echo.begin(), echo.end(), '\r', '\n');
    std::string wanted = terminal_->Text();
    wanted.append(echo).append(again).append(piped.substr(printed.size()));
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

// A window made narrower while a line is typed: what is drawn next takes the new width.
TEST_F(TerminalTest, NewWidthOfTheWindowIsTakenWhileALineIsTyped) {
  constexpr std::size_t kColumns = 40;
  Type({"1"});
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1"; }));
  terminal_->Resize(24, kColumns);
  const std::size_t start = terminal_->Text().size();
  Type({"\t\t"}); // all keywords of MyList1, in columns
  ASSERT_TRUE(terminal_->ReadUntil([&] {
    const std::string text = terminal_->Text();
    return text.find("1AddToHead", start) != std::string::npos && text.ends_with("\n>1");
  })) << terminal_->Text();
  std::istringstream listing(terminal_->Text().substr(start));
  std::size_t lines = 0;
  for (std::string line; std::getline(listing, line); ++lines) {
    EXPECT_LE(line.size(), kColumns) << line;
  }
  EXPECT_GT(lines, 2U);
}

// Every signal that ends a program by default and that a program can catch (signal(7)), but
// SIGINT, which Ctrl-C sends and which never ends the program at a terminal.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    signals.push_back(signal);
  }
  return signals;
}

std::string SignalName(const testing::TestParamInfo<int> &info) {
  if (info.param >= SIGRTMIN) {
    return "RTMIN_" + std::to_string(info.param - SIGRTMIN);
  }
  return sigabbrev_np(info.param);
}

// The modes of a terminal that nobody has set: those the program found.
termios FreshTerminalModes() {
  int controller = -1;
  int terminal = -1;
  termios modes{};
  if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(terminal, &modes);
    close(terminal);
    close(controller);
  }
  return modes;
}

void ExpectSameModes(const termios &expected, const termios &actual) {
  EXPECT_EQ(expected.c_iflag, actual.c_iflag);
  EXPECT_EQ(expected.c_oflag, actual.c_oflag);
  EXPECT_EQ(expected.c_cflag, actual.c_cflag);
  EXPECT_EQ(expected.c_lflag, actual.c_lflag);
  EXPECT_TRUE(std::equal(std::begin(expected.c_cc), std::end(expected.c_cc), actual.c_cc));
}

// A signal that ends the program while a line is typed leaves the terminal in the line mode
// that the program found, and ends the program as it would have without a terminal: its
// parent sees the same signal. The modes are read from the terminal's other side.
class EndingSignalTest : public testing::TestWithParam<int> {
protected:
  // The sanitizers' own handlers for faults are left out: the signal is the program's. No core
  // is dumped for the signals that dump one.
  static Terminal::Launch Launch() {
    return {.environment = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                            "handle_sigill=0:handle_abort=0:handle_sigtrap=0"},
            .inChild = [] {
              const rlimit none{.rlim_cur = 0, .rlim_max = 0};
              setrlimit(RLIMIT_CORE, &none);
            }};
  }

  Home home_;
};

TEST_P(EndingSignalTest, LeavesTheTerminalInItsLineMode) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Terminal terminal(home_, Launch());
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
  terminal.Type("1Add");
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.CurrentLine() == ">1Add"; }));
  terminal.Signal(GetParam());
  EXPECT_EQ(GetParam(), terminal.EndingSignal());
  EXPECT_FALSE(terminal.Editing());
  ExpectSameModes(FreshTerminalModes(), terminal.Modes());
}

// Killed at a random moment while a stream of keys is read and drawn.
TEST_P(EndingSignalTest, LeavesTheLineModeWhileKeysStreamIn) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  constexpr int kTrials = 4;
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  std::uniform_int_distribution<int> microseconds(0, 3000);
  std::string keys;
  // Ctrl-U now and then keeps the line short, so that each key is read and drawn at once.
  for (int key = 1; key <= 1000; ++key) {
    keys += key % 16 == 0 ? '\x15' : 'k';
  }
  const termios found = FreshTerminalModes();
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    Terminal terminal(home_, Launch());
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    terminal.Type(keys);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
    terminal.Signal(GetParam());
    EXPECT_EQ(GetParam(), terminal.EndingSignal());
    ExpectSameModes(found, terminal.Modes());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, testing::ValuesIn(EndingSignals()), SignalName);

// Ctrl-Z as under a shell: the program stops with the terminal back in its line mode, and once
// continued (fg) it draws the line again as it was and goes on editing it; twice in one line,
// and at an argument's prompt with the cursor inside the line.
TEST(JobControl, CtrlZStopsTheProgramAndFgGoesOnWithTheLine) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  Terminal terminal(home, {.asJob = true});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
  const auto shows = [&](std::string_view line, std::size_t column) {
    return terminal.ReadUntil(
        [&] { return terminal.CurrentLine() == line && terminal.Column() == column; });
  };
  const auto stopAndGoOn = [&](std::string_view line, std::size_t column) {
    terminal.Type("\x1a");
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Stopped(); }));
    EXPECT_FALSE(terminal.Editing());
    terminal.Print("\n[1]+  Stopped    stringlist\nstringlist\n"); // the shell, and its fg
    terminal.Signal(SIGCONT);
    EXPECT_TRUE(terminal.ReadUntil([&] { return terminal.Editing() && !terminal.Stopped(); }));
    EXPECT_TRUE(shows(line, column)) << terminal.Text();
  };
  terminal.Type("1AddTo");
  ASSERT_TRUE(shows(">1AddTo", 7));
  stopAndGoOn(">1AddTo", 7);
  terminal.Type("He");
  ASSERT_TRUE(shows(">1AddToHe", 9));
  stopAndGoOn(">1AddToHe", 9);
  terminal.Type("ad\r");
  ASSERT_TRUE(terminal.ReadUntilText(">1AddToHead\n? Input the string:\n")) << terminal.Text();
  terminal.Type("per\x1b[D");
  ASSERT_TRUE(shows("per", 2));
  stopAndGoOn("per", 2);
  terminal.Type("a\r1PrintState\r");
  EXPECT_TRUE(terminal.ReadUntilText(">1PrintState\npear\n>")) << terminal.Text();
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
    testing::Values(
        EndCase{.name = "Command", .before = {}, .atCommand = true},
        EndCase{.name = "AfterBlankLineAndCommand", .before = {{"\r1IsEmpty"}}, .atCommand = true},
        EndCase{.name = "Text", .before = {{"1AddToHead"}}, .atCommand = false},
        EndCase{.name = "Index", .before = {{"1GoToIndex"}}, .atCommand = false},
        EndCase{.name = "SecondIndex", .before = {{"1swap"}, Answer("0")}, .atCommand = false},
        EndCase{.name = "FileName", .before = {{"1restore"}}, .atCommand = false}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// A terminal that cannot be read ends the session as any input that cannot be read: one line on
// standard error that names the read's own error, and status 1; it is never taken for the end
// of the input. A shell's background job that ignores SIGTTIN has every read of its terminal
// fail with EIO, after the wait for a key has seen the key.
TEST(TerminalReadError, EndsTheSessionWithTheReadsErrorAndStatusOne) {
  Home home;
  Terminal terminal(home, {.asJob = true, .inBackground = true, .inChild = [] {
                             signal(SIGTTIN, SIG_IGN);
                             signal(SIGTTOU, SIG_IGN); // its modes are set from there too
                           }});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntilText(">"));
  terminal.Type("1AddToHead\r");
  EXPECT_EQ(1, terminal.ExitStatus()) << terminal.Text();
  const std::string line = std::string(messages::kErrorPrefix) + std::string(messages::kReadError) +
                           std::strerror(EIO) + "\n";
  EXPECT_TRUE(terminal.Text().ends_with(line)) << terminal.Text();
}

TEST_F(TerminalTest, CtrlDAfterBlankLineEndsTheProgram) {
  std::string keys = "\r";
  keys += kEndOfInput;
  Type({keys});
  EXPECT_EQ(0, terminal_->ExitStatus());
  EXPECT_EQ(">\n\n", terminal_->Text());
}

// Ctrl-D ends the input only on an empty line: after typed text it deletes the character under
// the cursor, or does nothing at the end of the line, and the line goes on, at a command's
// prompt and at an argument's.
TEST_F(TerminalTest, CtrlDAfterTypedTextDoesNotEndTheProgram) {
  const std::string left = "\x1b[D";
  Type({"1AddTo" + std::string(kEndOfInput) + "Headx" + left + std::string(kEndOfInput)});
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1AddToHead"; }))
      << terminal_->Text();
  Enter({""});
  Enter(Answer("pe" + std::string(kEndOfInput) + "ar"));
  Enter({"1PrintState"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1PrintState\npear\n>")) << terminal_->Text();
  Type({"Exit\r"});
  EXPECT_EQ(0, terminal_->ExitStatus());
}

// Enter on an empty or blank index line shows the index's prompt again, at either index of a
// row; piped, the same lines are read past without a word.
TEST_F(TerminalTest, EnterOnAnEmptyIndexLineShowsThePromptAgain) {
  const std::vector<std::string> lines = {"1AddToHead", "x",     "1GoToIndex", "", "  ",
                                          "1",          "1swap", "1",          "", "1"};
  const std::string before = terminal_->Text();
  for (std::size_t next = 0; next < lines.size(); ++next) {
    const bool command = next == 0 || next == 2 || next == 6;
    Enter({lines[next], command});
  }
  EXPECT_EQ(before + "1AddToHead\n? Input the string:\nx\n"
                     ">1GoToIndex\n? Input the index:\n\n? Input the index:\n  \n"
                     "? Input the index:\n1\n"
                     ">1swap\n? Input the first index:\n1\n? Input the second index:\n\n"
                     "? Input the second index:\n1\n>",
            terminal_->Text());
  EXPECT_EQ(">? Input the string:\n>? Input the index:\n>? Input the first index:\n"
            "? Input the second index:\n>",
            PipedOutput(lines));
}

// A mistyped name: the row's error, then the reason on a line of its own, then the prompt.
TEST_F(TerminalTest, AFailedRestoreSaysWhyBelowItsError) {
  const std::string name = (home_.Path() / "fruit.sl").string();
  Enter({"2restore"});
  Enter(Answer(name));
  EXPECT_TRUE(terminal_->ReadUntilText("\n# Error!\nstringlist: " + name +
                                       ": No such file or directory\n>"))
      << terminal_->Text();
  Enter({"2store"});
  Enter(Answer(name));
  EXPECT_TRUE(
      terminal_->ReadUntilText("\n# Error!\nstringlist: MyList2 is empty: nothing stored\n>"))
      << terminal_->Text();
}

// The one file the terminal writes is its history; the settings file stays as it was.
TEST_F(TerminalTest, NoFileButTheHistoryIsWritten) {
  const std::string settings = ReadFile(home_.Path() / ".editrc");
  Enter({"1AddToHead"});
  Enter(Answer("kept"));
  Type({"Exit\r"});
  ASSERT_EQ(0, terminal_->ExitStatus());
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(home_.Path())) {
    if (!entry.is_directory()) {
      names.push_back(std::filesystem::relative(entry.path(), home_.Path()).string());
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".editrc", ".local/state/stringlist/history"}), names);
  EXPECT_EQ(settings, ReadFile(home_.Path() / ".editrc"));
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

// Files named on the command line are the whole input, at a terminal too: read as if piped,
// and the program ends where they end instead of waiting at the terminal.
TEST(FilesAtATerminal, AreReadAsPipedAndEndTheSession) {
  Home home;
  const std::filesystem::path script = home.Path() / "script";
  const std::string commands = "1AddToH\t\n1AddToHead\nx\n1PrintState\n";
  std::ofstream(script) << commands;
  Terminal terminal(home, {.arguments = {script.string()}});
  ASSERT_TRUE(terminal.Started());
  EXPECT_EQ(0, terminal.ExitStatus());
  EXPECT_EQ(PipedOutput({"1AddToH\t", "1AddToHead", "x", "1PrintState"}), terminal.Text());
}

std::string Greeting() {
  return std::string(messages::kGreetingBefore) + STRINGLIST_VERSION +
         std::string(messages::kGreetingAfter);
}

struct GreetingCase {
  std::string_view name;
  Terminal::Launch launch;
  bool greets;
};

void PrintTo(const GreetingCase &c, std::ostream *out) {
  *out << c.name;
}

class GreetingTest : public testing::TestWithParam<GreetingCase> {};

// One line before the first prompt, when the keyboard is read: not with -q, not when either
// stream is no terminal, not for files.
TEST_P(GreetingTest, GreetsOnceBeforeTheFirstPromptOnlyWhenTheTerminalIsRead) {
  Home home;
  std::filesystem::path script = home.Path() / "script";
  std::ofstream(script) << "1IsEmpty\n";
  Terminal::Launch launch = GetParam().launch;
  for (std::string &argument : launch.arguments) {
    if (argument == "SCRIPT") {
      argument = script.string();
    }
  }
  Terminal terminal(home, launch);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntilText(">"));
  if (GetParam().greets) {
    terminal.ReadUntil([&] { return terminal.Editing() || !LineEditingBuiltIn(); });
  }
  terminal.Type("1IsEmpty\n");
  ASSERT_TRUE(terminal.ReadUntilText("MyList1 is Empty\n>")) << terminal.Text();
  terminal.Type("Exit\n");
  EXPECT_EQ(0, terminal.ExitStatus());
  const std::string text = terminal.Text();
  const std::string greeting = Greeting();
  if (GetParam().greets) {
    EXPECT_TRUE(text.starts_with(greeting + std::string(messages::kPrompt))) << text;
    EXPECT_EQ(text.find(greeting), text.rfind(greeting)) << "greeted twice:\n" << text;
  } else {
    EXPECT_EQ(std::string::npos, text.find(greeting)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Launches, GreetingTest,
    testing::Values(
        GreetingCase{.name = "AtATerminal", .launch = {.greeted = true}, .greets = true},
        GreetingCase{
            .name = "WithEcho", .launch = {.arguments = {"-x"}, .greeted = true}, .greets = true},
        GreetingCase{
            .name = "Quiet", .launch = {.arguments = {"-q"}, .greeted = true}, .greets = false},
        GreetingCase{.name = "QuietLong",
                     .launch = {.arguments = {"--quiet", "-x"}, .greeted = true},
                     .greets = false},
        GreetingCase{.name = "InputPiped",
                     .launch = {.wiring = Terminal::Wiring::kInputPiped, .greeted = true},
                     .greets = false},
        GreetingCase{.name = "OutputPiped",
                     .launch = {.wiring = Terminal::Wiring::kOutputPiped, .greeted = true},
                     .greets = false},
        GreetingCase{.name = "Files",
                     .launch = {.arguments = {"SCRIPT", "SCRIPT"}, .greeted = true},
                     .greets = false}),
    [](const testing::TestParamInfo<GreetingCase> &info) { return std::string(info.param.name); });

// "FILE -" at a terminal: the file runs, each of its lines shown after its prompt, then the
// keyboard is read as without files, greeted once when its turn comes, with the lists the
// file left. Ctrl-C drops a line or abandons a row and never ends the program; Ctrl-D ends the
// keyboard's turn.
TEST(ScriptThenKeyboard, TheKeyboardIsTypedAtAsWithoutFiles) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  const std::filesystem::path script = home.Path() / "setup.txt";
  std::ofstream(script) << "1AddToTail\nfrom setup\n";
  Terminal terminal(home, {.arguments = {script.string(), "-"}, .greeted = true});
  ASSERT_TRUE(terminal.Started());
  const std::string greeted = ">1AddToTail\n? Input the string:\nfrom setup\n" + Greeting() + ">";
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Text() == greeted && terminal.Editing(); }))
      << terminal.Text();
  const auto enter = [&](std::string_view keys, std::string_view shown) {
    terminal.ReadUntil([&] { return terminal.Editing(); });
    terminal.Type(keys);
    EXPECT_TRUE(terminal.ReadUntil([&] { return terminal.Text().ends_with(shown); }))
        << terminal.Text();
  };
  enter("1AddToT\t\r", ">1AddToTail\n? Input the string:\n"); // Tab completes
  enter("typed\r", "typed\n>");
  enter("1PrintState\r", ">1PrintState\nfrom setup\ntyped\n>");
  // Ctrl-C once the keys show (the terminal drops keys typed ahead of it): it drops the line,
  // and abandons the row.
  enter("1Num", ">1Num");
  enter("\x03", ">1Num^C\n>");
  enter("1InsAfter\r", ">1InsAfter\n? Input the string:\n");
  enter("abandoned", "\nabandoned");
  enter("\x03", "\nabandoned^C\n>");
  enter(std::string(kUp), ">1InsAfter"); // the history of the commands typed
  enter("\r", ">1InsAfter\n? Input the string:\n");
  enter("\x03", "? Input the string:\n^C\n>");
  enter("1NumOfElements\r", ">1NumOfElements\n2\n>");
  terminal.ReadUntil([&] { return terminal.Editing(); });
  terminal.Type(kEndOfInput);
  EXPECT_EQ(0, terminal.ExitStatus());
  const std::string text = terminal.Text();
  EXPECT_EQ(text.find(Greeting()), text.rfind(Greeting())) << "greeted twice:\n" << text;
}

// "-" before a file: the keyboard first, greeted at the start, then the file after Ctrl-D; the
// session ends on a line of its own, not beside the file's last prompt.
TEST(ScriptThenKeyboard, AKeyboardBeforeAFileGoesOnWithTheFile) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  const std::filesystem::path script = home.Path() / "after.txt";
  std::ofstream(script) << "1PrintState\n";
  Terminal terminal(home, {.arguments = {"-", script.string()}, .greeted = true});
  ASSERT_TRUE(terminal.Started());
  // The editor has the keys a moment before it has drawn the prompt.
  ASSERT_TRUE(terminal.ReadUntil([&] {
    return terminal.Editing() && terminal.Text() == Greeting() + ">";
  })) << terminal.Text();
  terminal.Type("1AddToHead\r");
  ASSERT_TRUE(terminal.ReadUntilText("? Input the string:\n"));
  terminal.ReadUntil([&] { return terminal.Editing(); });
  terminal.Type("kept\r");
  ASSERT_TRUE(terminal.ReadUntilText("kept\n>"));
  terminal.ReadUntil([&] { return terminal.Editing(); });
  terminal.Type(kEndOfInput);
  EXPECT_EQ(0, terminal.ExitStatus());
  EXPECT_EQ(Greeting() + ">1AddToHead\n? Input the string:\nkept\n>\nkept\n>\n", terminal.Text());
}

// Without a terminal on both sides "-" is read as it comes, and nobody is greeted.
TEST(ScriptThenKeyboard, PipedStandardInputIsReadAsItComes) {
  Home home;
  const std::filesystem::path script = home.Path() / "setup.txt";
  std::ofstream(script) << "1AddToTail\nfrom setup\n";
  Terminal terminal(home, {.wiring = Terminal::Wiring::kInputPiped,
                           .arguments = {script.string(), "-"},
                           .greeted = true});
  ASSERT_TRUE(terminal.Started());
  terminal.Type("1AddToT\t\n1PrintState\nExit\n");
  EXPECT_EQ(0, terminal.ExitStatus());
  EXPECT_EQ(PipedOutput({"1AddToTail", "from setup", "1AddToT\t", "1PrintState", "Exit"}),
            terminal.Text());
}

// -x at a terminal writes the line read back as anywhere else: it then shows twice.
TEST(EchoAtATerminal, ShowsEachLineOnceMore) {
  Home home;
  Terminal terminal(home, {.arguments = {"-x"}});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntilText(">"));
  terminal.ReadUntil([&] { return terminal.Editing() || !LineEditingBuiltIn(); });
  terminal.Type("1IsEmpty\r");
  EXPECT_TRUE(terminal.ReadUntilText(">1IsEmpty\n1IsEmpty\nMyList1 is Empty\n>"))
      << terminal.Text();
}

} // namespace
