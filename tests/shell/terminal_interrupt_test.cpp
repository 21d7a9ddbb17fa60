// Ctrl-C at a terminal: it drops the line being typed at any prompt and abandons a command
// whose arguments were being typed, ends a running command at its next safe point (more in
// command_interrupt_test.cpp), and never ends the program; without a terminal SIGINT ends it.
// Beneath it, the interrupt kept for a read: caught, seen by a wait for keys however close to it
// the signal came, taken once, and the signal's old disposition back afterwards.
#include "console_output.h"
#include "console_reader.h"
#include "messages.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace pseudo_terminal;

constexpr std::string_view kCtrlC = "\x03";

// A pipe that stands for the terminal's keys.
class Keys {
public:
  Keys() {
    if (pipe(ends_) != 0) {
      ends_[0] = ends_[1] = -1;
    }
  }
  ~Keys() {
    close(ends_[0]);
    close(ends_[1]);
  }
  Keys(const Keys &) = delete;
  Keys &operator=(const Keys &) = delete;

  int Read() const { return ends_[0]; }
  void Press() const { ASSERT_EQ(1, write(ends_[1], "k", 1)); }

private:
  int ends_[2];
};

TEST(Interrupts, SignalThatCameBeforeTheWaitEndsIt) {
  const Keys keys;
  Interrupts interrupts;
  ASSERT_TRUE(interrupts.Ready());
  ASSERT_EQ(0, raise(SIGINT));
  EXPECT_EQ(KeyWait::kInterrupted, WaitForKey(keys.Read(), interrupts));
  // Not taken yet: it still ends a wait, even with a key there.
  keys.Press();
  EXPECT_EQ(KeyWait::kInterrupted, WaitForKey(keys.Read(), interrupts));
  EXPECT_TRUE(interrupts.Take());
  EXPECT_EQ(KeyWait::kKey, WaitForKey(keys.Read(), interrupts));
}

TEST(Interrupts, SeveralSignalsAreTakenAtOnce) {
  Interrupts interrupts;
  ASSERT_TRUE(interrupts.Ready());
  EXPECT_FALSE(interrupts.Take());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, raise(SIGINT));
  }
  EXPECT_TRUE(interrupts.Take());
  EXPECT_FALSE(interrupts.Take());
}

TEST(Interrupts, OldDispositionComesBack) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(0, sigaction(SIGINT, &ignore, &before));
  {
    Interrupts interrupts;
    struct sigaction during {};
    ASSERT_EQ(0, sigaction(SIGINT, nullptr, &during));
    EXPECT_NE(SIG_IGN, during.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(0, sigaction(SIGINT, &before, &after));
  EXPECT_EQ(SIG_IGN, after.sa_handler);
}

// While a line is edited: the other signals wake a wait too, each kept apart from interrupts.
TEST(EditingSignals, KeepEachSignalApartFromInterrupts) {
  const Keys keys;
  Interrupts interrupts;
  ASSERT_TRUE(interrupts.Ready());
  EditingSignals signals(interrupts);
  ASSERT_EQ(0, raise(SIGWINCH));
  EXPECT_EQ(KeyWait::kSignal, WaitForKey(keys.Read(), interrupts));
  EXPECT_FALSE(interrupts.Take());
  EXPECT_FALSE(signals.EndAsked());
  EXPECT_TRUE(interrupts.Take(SIGWINCH));
  ASSERT_EQ(0, raise(SIGTERM));
  EXPECT_TRUE(signals.EndAsked());
  EXPECT_TRUE(interrupts.Take(SIGTERM)); // taken: the end does not come when `signals` ends
  ASSERT_EQ(0, raise(SIGINT));
  EXPECT_EQ(KeyWait::kInterrupted, WaitForKey(keys.Read(), interrupts));
}

// A signal that was ignored stays ignored while a line is edited (nohup), and every
// disposition is as before once the line is done.
TEST(EditingSignals, LeaveIgnoredSignalsIgnoredAndPutTheOthersBack) {
  const auto handler = [](int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  struct sigaction hangUp {};
  struct sigaction terminate {};
  ASSERT_EQ(0, sigaction(SIGHUP, &ignore, &hangUp));
  ASSERT_EQ(0, sigaction(SIGTERM, &fallback, &terminate));
  {
    Interrupts interrupts;
    EditingSignals signals(interrupts);
    EXPECT_EQ(SIG_IGN, handler(SIGHUP));
    EXPECT_NE(SIG_DFL, handler(SIGTERM));
  }
  EXPECT_EQ(SIG_IGN, handler(SIGHUP));
  EXPECT_EQ(SIG_DFL, handler(SIGTERM));
  sigaction(SIGHUP, &hangUp, nullptr);
  sigaction(SIGTERM, &terminate, nullptr);
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The end of a long screen, for a failure's message.
std::string Tail(const std::string &text) {
  constexpr std::size_t kShown = 300;
  return text.substr(text.size() - std::min(text.size(), kShown));
}

// The terminal's own line mode with Ctrl-C between its lines: the console at a terminal without
// libedit, and wherever the editor cannot start.
class TerminalLinesTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, openpty(&master_, &slave_, nullptr, nullptr, nullptr));
    ASSERT_TRUE(interrupts_.Ready());
    lines_.emplace(slave_, slave_, interrupts_);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  void Press(std::string_view keys) const {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(master_, keys.data(), keys.size()));
  }

  // What the terminal shows, its own echo and what was written to it, from here until it
  // ends with `wanted` (or patience runs out). The terminal echoes keys on its own time, so
  // a test waits for their echo before it writes anything of its own.
  std::string EchoUntil(std::string_view wanted) const {
    std::string echo;
    const auto deadline = Clock::now() + kPatience;
    char chunk[256];
    pollfd ready{master_, POLLIN, 0};
    while (!echo.ends_with(wanted) && Clock::now() < deadline) {
      if (poll(&ready, 1, static_cast<int>(kPollInterval.count())) <= 0) {
        continue;
      }
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) {
        break;
      }
      echo.append(chunk, static_cast<std::size_t>(got));
    }
    return echo;
  }

  int master_ = -1;
  int slave_ = -1;
  Interrupts interrupts_;
  std::optional<TerminalLines> lines_;
};

TEST_F(TerminalLinesTest, LineComesAsTheLineModeEditedIt) {
  Press("plum\x7f\x7f"
        "ay\n");
  std::string buffer;
  EXPECT_EQ(InputSource::Outcome::kData,
            lines_->Read(buffer, InputSource::Purpose::kCommand, "", "").outcome);
  EXPECT_EQ("play\n", buffer);
}

// The prompt a wait is handed is on the screen while it waits, before any key: its lines, the
// greeting, then what stands on its last line.
TEST_F(TerminalLinesTest, ShowsThePromptBeforeItWaits) {
  std::string buffer;
  InputSource::Filled filled{InputSource::Outcome::kEndOfInput};
  std::thread wait(
      [&] { filled = lines_->Read(buffer, InputSource::Purpose::kText, "Hi.\n", "? T\n>"); });
  const std::string shown = EchoUntil("? T\r\nHi.\r\n>");
  Press("pear\n");
  wait.join();
  EXPECT_EQ("? T\r\nHi.\r\n>", shown);
  EXPECT_EQ(InputSource::Outcome::kData, filled.outcome);
  EXPECT_EQ("pear\n", buffer);
}

TEST_F(TerminalLinesTest, InterruptEndsTheWaitOnAFreshLine) {
  Press("pl");
  ASSERT_EQ("pl", EchoUntil("pl"));
  ASSERT_EQ(0, raise(SIGINT));
  std::string buffer;
  EXPECT_EQ(InputSource::Outcome::kInterrupted,
            lines_->Read(buffer, InputSource::Purpose::kText, "", "").outcome);
  EXPECT_EQ("", buffer);
  EXPECT_EQ("\r\n", EchoUntil("\r\n"));
  // Taken: the next wait is for keys again.
  Press("pear\n");
  EXPECT_EQ(InputSource::Outcome::kData,
            lines_->Read(buffer, InputSource::Purpose::kText, "", "").outcome);
  EXPECT_TRUE(buffer.ends_with("pear\n")) << buffer;
}

TEST_F(TerminalLinesTest, CtrlDEndsTheInput) {
  Press("\x04");
  std::string buffer;
  EXPECT_EQ(InputSource::Outcome::kEndOfInput,
            lines_->Read(buffer, InputSource::Purpose::kCommand, "", "").outcome);
}

// How the terminal shows Ctrl-C in its own line mode, and so in the editor's: "^C" where the
// typed line ends, then a fresh line.
std::string Interrupted(std::string_view typed) {
  return std::string(typed) + "^C\n" + std::string(messages::kPrompt);
}

struct PromptCase {
  std::string_view name;
  std::vector<Step> before; // lines entered before the one that Ctrl-C drops
  std::string typed;        // text typed on that line before Ctrl-C
  std::size_t left = 0;     // times Left is pressed after it
};

void PrintTo(const PromptCase &c, std::ostream *out) {
  *out << c.name;
}

class CtrlCTest : public TerminalTest {
protected:
  // MyList1 holds "a" and "b", and the current position is at "a".
  void Fill() {
    for (const Step &step :
         {Step{"1AddToTail"}, Answer("a"), Step{"1AddToTail"}, Answer("b"), Step{"1GoToHead"}}) {
      Enter(step);
    }
  }

  std::string File() const { return (home_.Path() / "list.sl").string(); }

  // Ctrl-C once the text shows, the cursor `left` places back in it: the line shows as typed, a
  // fresh ">" follows and waits. (Keys the program has not read yet when Ctrl-C comes are
  // dropped by the terminal itself.)
  void Interrupt(std::string_view typed, std::size_t left = 0) {
    const std::string line = terminal_->CurrentLine();
    std::string keys(typed);
    for (std::size_t i = 0; i < left; ++i) {
      keys += "\x1b[D";
    }
    Type({keys});
    ASSERT_TRUE(terminal_->ReadUntil([&] {
      return terminal_->CurrentLine() == line + std::string(typed) &&
             terminal_->Column() == line.size() + typed.size() - left;
    })) << terminal_->CurrentLine();
    const std::string wanted = Interrupted(typed);
    const std::size_t shown = Count(terminal_->Text(), "^C");
    Type({std::string(kCtrlC)});
    EXPECT_TRUE(terminal_->ReadUntil([&] {
      const std::string text = terminal_->Text();
      return Count(text, "^C") > shown && text.ends_with(wanted);
    })) << terminal_->Text();
  }

  // What the lists hold, as the program prints them.
  std::string State() {
    const std::size_t start = terminal_->Text().size();
    Enter({"1PrintState"});
    Enter({"1GetCurIndex"});
    Enter({"2NumOfElements"});
    return terminal_->Text().substr(start);
  }
};

class CtrlCAtAPromptTest : public CtrlCTest, public testing::WithParamInterface<PromptCase> {};

// The row whose argument was being typed does not run: the lists stay as they were.
TEST_P(CtrlCAtAPromptTest, DropsTheLineAndAbandonsItsCommand) {
  Fill();
  std::ofstream(File()) << std::string("\x02\0\0\0z\0", 6); // what restore would have read
  const std::string before = State();
  for (const Step &step : GetParam().before) {
    Enter(step);
  }
  Interrupt(GetParam().typed, GetParam().left);
  EXPECT_EQ(before, State());
  EXPECT_EQ(std::string("\x02\0\0\0z\0", 6), ReadFile(File()));
}

INSTANTIATE_TEST_SUITE_P(
    EachPrompt, CtrlCAtAPromptTest,
    testing::Values(
        PromptCase{.name = "Command", .before = {}, .typed = "1DeleteCurrent"},
        PromptCase{
            .name = "CommandWithTheCursorInside", .before = {}, .typed = "1Clean", .left = 2},
        PromptCase{.name = "NothingTyped", .before = {}, .typed = ""},
        PromptCase{.name = "Text", .before = {{"1AddToHead"}}, .typed = "pl"},
        PromptCase{.name = "EmptyText", .before = {{"1InsAfter"}}, .typed = ""},
        PromptCase{.name = "TextOfInsert", .before = {{"1Insert"}}, .typed = "t"},
        PromptCase{.name = "IndexOfInsert", .before = {{"1Insert"}, Answer("t")}, .typed = "1"},
        PromptCase{.name = "Index", .before = {{"1Delete"}}, .typed = "1"},
        PromptCase{.name = "FirstIndex", .before = {{"1swap"}}, .typed = "1"},
        PromptCase{.name = "SecondIndex", .before = {{"1swap"}, Answer("1")}, .typed = "2"},
        PromptCase{
            .name = "IndexAfterAFailedOne", .before = {{"1swap"}, Answer("x")}, .typed = "2"},
        PromptCase{.name = "OutputFileName",
                   .before = {{"1store"}},
                   .typed = "/tmp/stringlist-never-stored"},
        PromptCase{.name = "InputFileName", .before = {{"1restore"}}, .typed = ""}),
    [](const testing::TestParamInfo<PromptCase> &info) { return std::string(info.param.name); });

TEST_F(CtrlCTest, InputFileNameTypedInFullIsNotRestored) {
  Fill();
  std::ofstream(File()) << std::string("\x02\0\0\0z\0", 6);
  const std::string before = State();
  Enter({"1restore"});
  Interrupt(File());
  EXPECT_EQ(before, State());
}

// Ctrl-C while the program is still busy with the keys before it, drawing them or taking the
// line just entered: the line ends at once, without another key, at every kind of prompt.
TEST_F(CtrlCTest, EndsTheLineAtOnceWhileTheKeysBeforeItAreTaken) {
  const std::vector<std::string> commands = {"", "1AddToHead", "1GoToIndex", "1restore"};
  const std::string flood(2000, 'x');
  for (std::size_t round = 0; round < 10 * commands.size(); ++round) {
    SCOPED_TRACE(round);
    const std::string &command = commands[round % commands.size()];
    const std::size_t shown = Count(terminal_->Text(), "^C\n>");
    if (round / commands.size() % 2 == 0) {
      Type({command + "\r" + std::string(kCtrlC)});
    } else {
      if (!command.empty()) {
        Enter({command});
      }
      Type({flood});
      // Drawing them has begun (with all of them drawn, the line can end in libedit's blank
      // for the margin).
      ASSERT_TRUE(terminal_->ReadUntil(
          [&] { return terminal_->CurrentLine().find('x') != std::string::npos; }));
      terminal_->Type(kCtrlC);
    }
    ASSERT_TRUE(terminal_->ReadUntil([&] {
      return Count(terminal_->Text(), "^C\n>") > shown && terminal_->Text().ends_with("^C\n>");
    })) << Tail(terminal_->Text());
  }
  // No row ran: nothing was added.
  Enter({"1IsEmpty"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1IsEmpty\nMyList1 is Empty\n>"))
      << Tail(terminal_->Text());
}

TEST_F(CtrlCTest, NeverEndsTheProgram) {
  for (int time = 0; time < 3; ++time) {
    Interrupt("");
  }
  Interrupt("Exit");
  Enter({"1IsEmpty"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1IsEmpty\nMyList1 is Empty\n>")) << terminal_->Text();
  Type({"Exit\r"});
  EXPECT_EQ(0, terminal_->ExitStatus());
}

TEST_F(CtrlCTest, DroppedLinesAreNotRecalled) {
  Enter({"1AddToHead"});
  Enter(Answer("kept"));
  Interrupt("1Clean");
  Type({std::string(kUp)});
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1AddToHead"; }))
      << terminal_->CurrentLine();
}

// Elements that the list operations go through between two looks at the interrupt.
constexpr std::size_t kElementsPerLook = 1024;

class CtrlCWhileRunningTest : public CtrlCTest {
protected:
  void Build(int doublings) {
    Enter({"1AddToHead"});
    Enter(Answer("text"));
    for (int i = 0; i < doublings; ++i) {
      Enter({"2=1"});
      Enter({"1+=2"});
    }
    Enter({"2=1"});
  }
};

// The command is held up writing its output, which nobody reads yet: Ctrl-C comes while it
// runs, and it ends at its next look, with the lists whole and the program going on. The
// terminal turns Ctrl-C into a signal on its own time; the program is stopped meanwhile, so that
// the signal surely comes before the test reads, which would let the command go on.
TEST_F(CtrlCWhileRunningTest, EndsACommandThatWaitsToWriteItsOutput) {
  constexpr int kDoublings = 17;
  Build(kDoublings);
  Type({"1PrintState\r"});
  // The line was taken; its output, far more than the terminal holds, is not read yet, and
  // the program waits to write more.
  ASSERT_TRUE(Terminal::AwaitWithoutReading(
      [&] { return !terminal_->Editing() && terminal_->Sleeping(); }));
  ASSERT_TRUE(terminal_->StopWhileRunning());
  // No key came before: the one pending below is the key's.
  EXPECT_FALSE(terminal_->SignalPending(SIGINT));
  terminal_->Type(kCtrlC);
  ASSERT_TRUE(Terminal::AwaitWithoutReading([&] { return terminal_->SignalPending(SIGINT); }));
  terminal_->Signal(SIGCONT);
  // What was being written, whatever of it the terminal dropped at Ctrl-C, then the line that
  // says so, and the prompt.
  ASSERT_TRUE(terminal_->ReadUntil([&] {
    return terminal_->Text().ends_with("text\nstringlist: interrupted\n>");
  })) << Tail(terminal_->Text());
  // After the key: the rest of the buffer that was being written, and at most the texts up to
  // the next look; the terminal held less than a tenth of the list when the key came.
  const std::string &text = terminal_->Text();
  const std::size_t key = text.rfind("^C");
  ASSERT_NE(std::string::npos, key);
  const std::size_t textsAfterKey = Count(text.substr(key), "text\n");
  const std::size_t texts = std::size_t{1} << kDoublings;
  EXPECT_LT(textsAfterKey, ConsoleOutput::kDefaultBufferSize / std::string_view("text\n").size() +
                               2 * kElementsPerLook)
      << "of " << texts;
  Enter({"1NumOfElements"});
  Enter({"2NumOfElements"});
  const std::string count = std::to_string(texts);
  EXPECT_TRUE(terminal_->Text().ends_with(">1NumOfElements\n" + count + "\n>2NumOfElements\n" +
                                          count + "\n>"))
      << terminal_->Text().substr(terminal_->Text().size() - 200);
}

// Ctrl-C pressed as soon as a long append has begun: the append ends between two copies, with
// the copies made so far, as when memory runs out. Seen running, the program is stopped for the
// key, which then surely comes while the append runs. On a busy machine the append may end
// before the test sees it run; Ctrl-C then meets the prompt, and the list has every copy.
TEST_F(CtrlCWhileRunningTest, LeavesNoListHalfChanged) {
  constexpr int kDoublings = 20;
  Build(kDoublings);
  const std::string echoed = terminal_->Text() + "1+=2\n";
  Type({"1+=2\r"});
  ASSERT_TRUE(terminal_->ReadUntilText(echoed));
  // The next prompt, drawn by the editor once it has the terminal again.
  const auto atPrompt = [&](std::size_t from) {
    return terminal_->Editing() && terminal_->Text().size() > from &&
           terminal_->Text().ends_with('>');
  };
  // libedit has let go of the terminal: the command runs, and the terminal's line mode shows
  // Ctrl-C. Or it ran already, and the next prompt is there.
  ASSERT_TRUE(
      terminal_->ReadUntil([&] { return !terminal_->Editing() || atPrompt(echoed.size()); }));
  const bool stopped = !atPrompt(echoed.size()) && terminal_->StopWhileRunning();
  EXPECT_FALSE(stopped && terminal_->SignalPending(SIGINT));
  terminal_->Type(kCtrlC);
  if (stopped) {
    ASSERT_TRUE(Terminal::AwaitWithoutReading([&] { return terminal_->SignalPending(SIGINT); }));
    terminal_->Signal(SIGCONT);
  }
  // The prompt after the "^C" that shows the key: by the terminal's line mode while the command
  // runs, by the editor at the prompt.
  ASSERT_TRUE(terminal_->ReadUntil([&] {
    const std::size_t key = terminal_->Text().find("^C", echoed.size());
    return key != std::string::npos && atPrompt(key);
  })) << terminal_->Text().substr(echoed.size());
  const std::string &text = terminal_->Text();
  const bool ended = text.ends_with("^C# Error!\nstringlist: interrupted\n>");
  // Otherwise the key came after the command: at the prompt, or just before the editor had the
  // terminal again.
  EXPECT_TRUE(ended || (!stopped && (text.ends_with("^C\n>") || text.ends_with("^C>"))))
      << text.substr(echoed.size());
  const std::size_t printed = terminal_->Text().size();
  Enter({"1NumOfElements"});
  const std::string count =
      terminal_->Text().substr(printed + std::string_view("1NumOfElements\n").size());
  const long elements = std::stol(count);
  const long half = 1L << kDoublings;
  if (ended) {
    // Whole copies, ended where the append looked at the interrupt.
    EXPECT_EQ(0, (elements - half) % static_cast<long>(kElementsPerLook)) << elements;
    EXPECT_GE(elements, half);
    EXPECT_LT(elements, 2 * half);
  } else {
    EXPECT_EQ(2 * half, elements);
  }
  Type({"Exit\r"});
  EXPECT_EQ(0, terminal_->ExitStatus());
}

// One end of a FIFO, opened without waiting for the other.
struct OpenFile {
  OpenFile(const std::string &path, int flags)
      : fd(open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) {
      close(fd);
    }
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;

  int fd;
};

// Ctrl-C while a store or restore waits for the other end of a FIFO, opening, reading or
// writing it: the wait ends with the row's error text, the session goes on with the very next
// line, and the other list is as it was.
class CtrlCWhileWaitingTest : public CtrlCTest {
protected:
  void SetUp() override {
    CtrlCTest::SetUp();
    ASSERT_EQ(0, mkfifo(Fifo().c_str(), 0600));
  }

  std::string Fifo() const { return (home_.Path() / "fifo").string(); }

  // The row's error and the line below it: the wait that Ctrl-C ended.
  std::string Failed() const { return std::string(messages::kError) + "stringlist: interrupted\n"; }

  void FillTheOtherList() {
    Enter({"2AddToHead"});
    Enter(Answer("other"));
  }

  // Enters `command` and the FIFO's name, and Ctrl-C once the row waits in a system call.
  void InterruptTheWait(std::string_view command) {
    Enter({std::string(command)});
    Type(Answer(Fifo() + "\r"));
    ASSERT_TRUE(terminal_->ReadUntil([&] {
      return !terminal_->Editing() && terminal_->Sleeping();
    })) << "the row does not wait: "
        << Tail(terminal_->Text());
    terminal_->Type(kCtrlC);
    const std::string ended = Failed() + std::string(messages::kPrompt);
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Text().ends_with(ended); }))
        << Tail(terminal_->Text());
  }

  // The lines that these commands print, each after the prompt and the command; the Ctrl-C
  // that ended the wait drops none of them.
  void ExpectNext(const std::vector<std::pair<std::string, std::string>> &commands) {
    std::string expected = Failed();
    for (const auto &[command, printed] : commands) {
      Enter({command});
      expected.append(messages::kPrompt).append(command).append("\n").append(printed);
    }
    expected += messages::kPrompt;
    EXPECT_TRUE(terminal_->Text().ends_with(expected)) << Tail(terminal_->Text());
  }
};

TEST_F(CtrlCWhileWaitingTest, EndsAStoreThatWaitsToOpenAFifoNobodyReads) {
  Fill();
  FillTheOtherList();
  ASSERT_NO_FATAL_FAILURE(InterruptTheWait("1store"));
  ExpectNext({{"1PrintState", "a\nb\n"}, {"1GetCurIndex", "1\n"}, {"2PrintState", "other\n"}});
}

TEST_F(CtrlCWhileWaitingTest, EndsAStoreThatWaitsToWriteIntoAFullFifo) {
  // More than a pipe holds: 128 texts of 1000 bytes.
  Enter({"1AddToHead"});
  Enter(Answer(std::string(1000, 't')));
  for (int doubling = 0; doubling < 7; ++doubling) {
    Enter({"2=1"});
    Enter({"1+=2"});
  }
  Enter({"2Clean"});
  FillTheOtherList();
  const OpenFile reader(Fifo(), O_RDONLY); // never reads
  ASSERT_GE(reader.fd, 0);
  ASSERT_NO_FATAL_FAILURE(InterruptTheWait("1store"));
  ExpectNext({{"1NumOfElements", "128\n"}, {"2PrintState", "other\n"}});
}

TEST_F(CtrlCWhileWaitingTest, EndsARestoreThatWaitsToOpenAFifoNobodyWrites) {
  Fill();
  FillTheOtherList();
  ASSERT_NO_FATAL_FAILURE(InterruptTheWait("1restore"));
  // Emptied first, as every restore empties its list.
  ExpectNext({{"1NumOfElements", "0\n"}, {"2PrintState", "other\n"}});
}

// The writer has sent two records and the beginning of a third, and sends nothing more.
TEST_F(CtrlCWhileWaitingTest, EndsARestoreThatWaitsToReadAndKeepsTheCompleteRecords) {
  Enter({"1AddToHead"});
  Enter(Answer("old"));
  FillTheOtherList();
  const OpenFile writer(Fifo(), O_RDWR);
  ASSERT_GE(writer.fd, 0);
  const std::string records("\x02\0\0\0a\0\x03\0\0\0bc\0\x05\0\0\0de", 18);
  ASSERT_EQ(static_cast<ssize_t>(records.size()), write(writer.fd, records.data(), records.size()));
  ASSERT_NO_FATAL_FAILURE(InterruptTheWait("1restore"));
  ExpectNext({{"1PrintState", "a\nbc\n"},
              {"1AtBase", std::string(messages::kAtBase)},
              {"2PrintState", "other\n"}});
}

// Without a terminal to read, Ctrl-C at the terminal is the signal it always was.
TEST(CtrlCWithoutATerminal, EndsTheProgram) {
  struct Case {
    const char *name;
    Terminal::Launch launch;
  };
  Home home;
  const std::string script = (home.Path() / "script").string();
  std::ofstream(script) << "1IsEmpty\n";
  const std::vector<Case> cases = {
      {"input piped", {.wiring = Terminal::Wiring::kInputPiped}},
      {"output piped", {.wiring = Terminal::Wiring::kOutputPiped}},
      {"a file, then piped input",
       {.wiring = Terminal::Wiring::kInputPiped, .arguments = {script, "-"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(home, c.launch);
    ASSERT_TRUE(terminal.Started());
    terminal.Type("1AddToHead\n");
    ASSERT_TRUE(terminal.ReadUntilText(messages::kInputString) ||
                c.launch.wiring == Terminal::Wiring::kOutputPiped);
    terminal.TypeAtTerminal(kCtrlC);
    EXPECT_EQ(SIGINT, terminal.EndingSignal());
  }
}

// The processor time that process `pid` has had, as the system counts it in its ticks.
milliseconds ProcessorTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  // After the name in parentheses: the state and ten fields more, then user and system time.
  std::istringstream after(fields.substr(fields.rfind(')') + 1));
  std::string field;
  for (int skipped = 0; skipped < 11; ++skipped) {
    after >> field;
  }
  long long user = 0;
  long long system = 0;
  after >> user >> system;
  return milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

// Without a terminal, Ctrl-C while a long command runs ends the program too: nothing catches
// the signal for the command's sake either.
TEST(CtrlCWithoutATerminal, EndsTheProgramWhileACommandRuns) {
  Home home;
  Terminal terminal(home, Terminal::Wiring::kInputPiped);
  ASSERT_TRUE(terminal.Started());
  // 2^17 texts, made in some 20 ms, which Test04 then moves round 300000 times: many seconds.
  std::string lines = "1AddToHead\ntext\n";
  for (int doubling = 0; doubling < 17; ++doubling) {
    lines += "2=1\n1+=2\n";
  }
  terminal.Type(lines + "1Test04\n");
  // Piped input's output waits in its buffer while more input is there: the processor time
  // tells that Test04 runs.
  ASSERT_TRUE(Terminal::AwaitWithoutReading(
      [&] { return ProcessorTime(terminal.Pid()) >= milliseconds(500); }));
  terminal.TypeAtTerminal(kCtrlC);
  EXPECT_EQ(SIGINT, terminal.EndingSignal());
  EXPECT_EQ(std::string::npos, terminal.Text().find(messages::kVerdicts[3].passed))
      << "it ran to its end";
}

// "-" among the files at a terminal is typed at as without files: Ctrl-C abandons the row and
// the program goes on.
TEST(CtrlCAtStandardInputNamed, AbandonsTheRowAndNeverEndsTheProgram) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  const std::string script = (home.Path() / "script").string();
  std::ofstream(script) << "1IsEmpty\n";
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"-"}, std::vector<std::string>{script, "-"}}) {
    SCOPED_TRACE(arguments.size());
    Terminal terminal(home, {.arguments = arguments});
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    terminal.Type("1AddToHead\r");
    ASSERT_TRUE(terminal.ReadUntilText(messages::kInputString));
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    terminal.Type(kCtrlC);
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Text().ends_with("^C\n>"); }))
        << terminal.Text();
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    terminal.Type("1IsEmpty\rExit\r");
    EXPECT_EQ(0, terminal.ExitStatus());
    EXPECT_TRUE(terminal.Text().ends_with("MyList1 is Empty\n>Exit\n")) << terminal.Text();
  }
}

} // namespace
