// Memory that runs out while a line is typed at a terminal never ends the program: the line is
// dropped, with a line on standard error, or read as usual where it needs no memory. In the
// program under an address-space limit, once a list is cleaned the session goes on with both
// lists as they were; in this process, every allocation of the terminal's reader fails in turn.
//
// STRINGLIST_ADDRESS_SPACE_PROGRAM names another build of the program to run instead (CI runs
// these tests once more on a build on the system allocator).
#include "alloc_failure.h"
#include "console_reader.h"
#include "messages.h"
#include "pseudo_terminal.h"
#include "sanitized_build.h"
#include "scratch_directory.h"
#include "terminal_in_process.h"

#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace pseudo_terminal;

constexpr std::string_view kCtrlU = "\x15";
constexpr std::string_view kOutOfMemoryLine = "stringlist: out of memory\n";

const char *OtherProgram() {
  const char *other = std::getenv("STRINGLIST_ADDRESS_SPACE_PROGRAM");
  return other != nullptr && *other != '\0' ? other : nullptr;
}

std::string ProgramUnderTest() {
  return OtherProgram() != nullptr ? OtherProgram() : STRINGLIST_BINARY;
}

Terminal::Launch LimitedTo(rlim_t bytes) {
  return {.program = ProgramUnderTest(), .inChild = [bytes] {
            const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
            ::setrlimit(RLIMIT_AS, &limit);
          }};
}

// The end of a long screen, for a failure's message.
std::string Tail(const std::string &text) {
  constexpr std::size_t kShown = 400;
  return text.size() > kShown ? text.substr(text.size() - kShown) : text;
}

struct FillCase {
  std::string_view name;
  std::size_t textSize; // of the text that the lists are filled with
  rlim_t limit;         // of the program's address space
};

void PrintTo(const FillCase &c, std::ostream *out) {
  *out << c.name;
}

class TerminalAddressSpaceLimit : public testing::TestWithParam<FillCase> {
protected:
  void SetUp() override {
    STRINGLIST_REQUIRE_LINE_EDITING();
    if (kSanitizedBuild && OtherProgram() == nullptr) {
      GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start: a program "
                      "built with it cannot start under an address-space limit";
    }
  }

  // How the lines of a command are typed. Typed ahead, a later line's keys may arrive while the
  // command runs, when the terminal is in its own line mode, which takes Backspace and Ctrl-U as
  // its editing keys before the program reads them: only what becomes of the lines as a whole
  // can be told then.
  enum class Typing {
    kAhead,     // all at once, as fast as one types ahead
    kAtPrompts, // each once its prompt is drawn, where the program reads every key
  };

  // Types the lines of a command, each with Enter, then a mark of its own that needs no memory
  // (an unknown command), and reads until the mark is answered: whatever became of the lines
  // (read, or dropped), the program waits at a prompt again. Returns what it showed before the
  // mark, or none when it did not come back to a prompt.
  std::optional<std::string> Enter(const std::vector<std::string> &lines,
                                   Typing typing = Typing::kAhead) {
    const std::size_t start = terminal_->Text().size();
    const std::string mark = "mark" + std::to_string(++marks_);
    const std::string answered =
        mark + "\n" + std::string(messages::kUnknownCommand) + std::string(messages::kPrompt);
    std::string keys;
    for (const std::string &line : lines) {
      if (typing == Typing::kAhead) {
        keys += line + "\r";
      } else if (!TypeAtItsPrompt(line)) {
        return std::nullopt;
      }
    }
    terminal_->Type(keys + mark + "\r");
    if (!terminal_->ReadUntil([&] { return terminal_->Text().ends_with(answered); })) {
      return std::nullopt;
    }
    const std::string shown = terminal_->Text().substr(start);
    return shown.substr(0, shown.rfind(mark));
  }

  // Types a line and Enter at the prompt drawn for it, and waits for the next one: for lines
  // that each get a prompt after them (a blank command line gets none).
  bool TypeAtItsPrompt(const std::string &line) {
    const std::size_t before = terminal_->Text().size();
    terminal_->Type(line + "\r");
    return terminal_->ReadUntil([&] {
      const std::string text = terminal_->Text();
      const std::size_t feed = text.find('\n', before);
      return feed != std::string::npos && EndsAtPrompt(std::string_view(text).substr(feed + 1)) &&
             terminal_->Editing();
    });
  }

  // Runs a command that prints one number on the line before its prompt, and returns it (-1
  // when none came).
  long Number(const std::vector<std::string> &lines) {
    const std::optional<std::string> shown = Enter(lines);
    if (!shown || !shown->ends_with("\n>") || shown->size() < 3) {
      return -1;
    }
    const std::size_t line = shown->rfind('\n', shown->size() - 3) + 1;
    long number = -1;
    std::from_chars(shown->data() + line, shown->data() + shown->size(), number);
    return number;
  }

  Home home_;
  std::optional<Terminal> terminal_;
  int marks_ = 0;
};

// A history file as full as it can be: the most lines of each kind, the texts the longest.
std::string FullHistory() {
  std::string bytes =
      "# stringlist history: KIND LINE, oldest first; in LINE \\\\ is \\, \\t a tab, "
      "\\xHH the byte HH\n";
  constexpr int kLines = 1000;
  for (const auto &[kind, length] : {std::pair<std::string_view, std::size_t>{"command", 120},
                                     {"text", 1023},
                                     {"index", 10},
                                     {"file", 1023}}) {
    for (int line = 0; line < kLines; ++line) {
      const std::string number = std::to_string(line);
      bytes.append(kind).append(" ").append(number).append(length - number.size(), 'h');
      bytes += '\n';
    }
  }
  return bytes;
}

// Fills memory with `1+=2` and `2+=1` until a row fails, types lines of every kind that need
// memory (arguments, long texts, completion, recall), frees list 1 and goes on; with a history
// file as full as it can be, read at the start and written back at the end.
TEST_P(TerminalAddressSpaceLimit, SessionGoesOnWhenMemoryRunsOutAndAfterItIsFreed) {
  const std::filesystem::path history = home_.Path() / "history";
  ASSERT_TRUE(WriteFile(history, FullHistory()));
  Terminal::Launch launch = LimitedTo(GetParam().limit);
  launch.environment = {"STRINGLIST_HISTORY=" + history.string()};
  terminal_.emplace(home_, launch);
  ASSERT_TRUE(terminal_->Started());
  ASSERT_TRUE(terminal_->ReadUntilText(">"));
  terminal_->Resize(24, 1200); // a long line on one row of the screen

  const std::string text(GetParam().textSize, 'f');
  ASSERT_TRUE(Enter({"1AddToTail", text, "2AddToTail", text}));
  constexpr int kMostDoublings = 64;
  bool ranOut = false;
  for (int doubling = 0; doubling < kMostDoublings && !ranOut; ++doubling) {
    const std::optional<std::string> shown = Enter({doubling % 2 == 0 ? "1+=2" : "2+=1"});
    ASSERT_TRUE(shown) << "no prompt after doubling " << doubling << ":\n"
                       << Tail(terminal_->Text());
    ranOut = shown->find(messages::kError) != std::string::npos;
  }
  ASSERT_TRUE(ranOut) << "memory never ran out";
  const long list2 = Number({"2NumOfElements"});
  ASSERT_GT(list2, 0) << Tail(terminal_->Text());

  // Memory is out: each command comes back to a prompt, its lines either read or dropped.
  const std::string longText(1023, 'l');
  const std::vector<std::vector<std::string>> commands = {
      {"1+=2"},
      {"1AddToHead", longText},
      {"1Insert", longText, "1"},
      {"2NumOfEl\t"},
      {"1\t\t"},
      {std::string(kUp) + std::string(kCtrlU)}, // a line recalled, whichever one, then erased
      {"1=2"},
      {"1AddToTail", text + "\t\xff"},
      {std::string(130, 'u')},
  };
  for (const std::vector<std::string> &command : commands) {
    ASSERT_TRUE(Enter(command)) << "no prompt after " << command.front().substr(0, 20) << ":\n"
                                << Tail(terminal_->Text());
  }
  // A dropped line is said on a line of its own, and the prompt follows it.
  const std::string shown = terminal_->Text();
  for (std::size_t at = shown.find(kOutOfMemoryLine); at != std::string::npos;
       at = shown.find(kOutOfMemoryLine, at + 1)) {
    EXPECT_TRUE(at == 0 || shown[at - 1] == '\n') << shown.substr(at - 40, 80);
    EXPECT_EQ(messages::kPrompt, shown.substr(at + kOutOfMemoryLine.size(), 1));
  }

  EXPECT_EQ(list2, Number({"2NumOfElements"}));
  ASSERT_TRUE(Enter({"1Clean"}));
  EXPECT_EQ(0, Number({"1NumOfElements"}));
  // Backspace after two Lefts: typed at its prompt, so that it is the program's key.
  ASSERT_TRUE(Enter({"1AddToTail", longText, "1AddToHead", longText + "\x1b[D\x1b[D\x7f"},
                    Typing::kAtPrompts))
      << Tail(terminal_->Text());
  EXPECT_EQ(2, Number({"1NumOfElements"}));
  EXPECT_EQ(1022, Number({"1LenOfElm", "1"}));
  EXPECT_EQ(list2, Number({"2NumOfElements"}));
  terminal_->Type("Exit\r");
  EXPECT_EQ(0, terminal_->ExitStatus()) << Tail(terminal_->Text());
  // Written back: the newest thousand commands, the last of them this session's.
  const std::string kept = ReadFile(history);
  // Typed when memory had run out: kept in the room taken at the start.
  EXPECT_NE(std::string::npos, kept.find("\ncommand 1Clean\n")) << Tail(kept);
  EXPECT_NE(std::string::npos, kept.find("\ncommand Exit\ntext ")) << Tail(kept);
  std::size_t keptCommands = 0;
  for (std::size_t at = kept.find("\ncommand "); at != std::string::npos;
       at = kept.find("\ncommand ", at + 1)) {
    ++keptCommands;
  }
  EXPECT_EQ(1000U, keptCommands);
}

// `ulimit -v 100000` and 40 MB.
constexpr rlim_t kLimit = rlim_t{100000} << 10;
constexpr rlim_t kSmallLimit = rlim_t{40} * 1000 * 1000;

INSTANTIATE_TEST_SUITE_P(Texts, TerminalAddressSpaceLimit,
                         testing::Values(FillCase{"Long", 1000, kLimit},
                                         FillCase{"Short", 23, kLimit},
                                         FillCase{"LongUnderASmallLimit", 1000, kSmallLimit},
                                         FillCase{"ShortUnderASmallLimit", 23, kSmallLimit}),
                         [](const testing::TestParamInfo<FillCase> &info) {
                           return std::string(info.param.name);
                         });

// The k-th allocation fails while the reader starts and reads a command whose two Tabs list
// the keywords, for every k: the read gives the line whole, or drops it with the line on
// standard error and the terminal in its line mode again; nothing is thrown past it.
TEST(TerminalReaderOutOfMemory, EveryFailedAllocationDropsTheLineOrNone) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  const ProcessSettingsKept settings;
  std::int64_t dropped = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    ReaderOnATerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    terminal.Type("1\t\t\r");
    std::string buffer;
    buffer.reserve(ConsoleReader::kChunk);
    InputSource::Filled filled{InputSource::Outcome::kEndOfInput};
    bool triggered = false;
    {
      FailAllocation failure(k);
      try {
        filled = terminal.Reader().Fill(buffer, InputSource::Purpose::kCommand, ">");
      } catch (...) {
        ADD_FAILURE() << "an exception left the reader";
      }
      triggered = failure.Triggered();
    }
    if (filled.outcome == InputSource::Outcome::kInterrupted) {
      ++dropped;
      EXPECT_EQ(kOutOfMemoryLine, terminal.Errors());
      EXPECT_TRUE(terminal.InLineMode());
    } else {
      EXPECT_EQ(InputSource::Outcome::kData, filled.outcome);
      EXPECT_EQ("1\n", buffer);
      EXPECT_EQ("", terminal.Errors());
    }
    if (!triggered || HasFailure()) {
      break;
    }
  }
  EXPECT_GT(dropped, 0);
}

} // namespace
