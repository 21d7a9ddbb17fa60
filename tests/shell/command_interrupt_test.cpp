// Ctrl-C while a long command runs at a terminal: the command ends at its next safe point within
// a tenth of a second, both lists in a state that the command can also reach by failing. It
// prints nothing more of its own but the error text of its failure, standard error gets one
// line, and the next prompt follows. Each command is run on lists of a million texts, the keys
// typed at the program on a pseudo-terminal, and the lists read back through the program.
#include "command_interrupt.h"
#include "console_reader.h"
#include "messages.h"
#include "pseudo_terminal.h"
#include "sanitized_build.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <signal.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace pseudo_terminal;
using Texts = std::vector<std::string>;

// --- In a session run in-process: each row that Ctrl-C came during -------------------------

// One line per wait, and the interrupt's flag raised as line `key` (from 0) is handed over, as
// Ctrl-C right after that line would raise it: the row that takes the line as its command or
// its last argument finds the flag set as it begins.
class KeyAfterLine final : public InputSource {
public:
  KeyAfterLine(std::vector<std::string> lines, std::size_t key)
      : lines_(std::move(lines)), key_(key) {}

  Filled Fill(std::string &buffer, Purpose /*purpose*/, std::string_view /*prompt*/) override {
    if (next_ == lines_.size()) {
      return {Outcome::kEndOfInput};
    }
    buffer.append(lines_[next_]).append("\n");
    if (next_ == key_) {
      command_interrupt::Raise();
    }
    ++next_;
    return {Outcome::kData};
  }

private:
  std::vector<std::string> lines_;
  std::size_t key_;
  std::size_t next_ = 0;
};

struct InterruptedRowCase {
  const char *name;
  std::vector<std::string> lines; // the row's command and arguments
  std::string printed;            // what it prints once interrupted
  std::string list1;              // MyList1 afterwards, as PrintState prints it
  std::string list2;
};

void PrintTo(const InterruptedRowCase &c, std::ostream *out) {
  *out << c.name;
}

class InterruptedRowTest : public testing::TestWithParam<InterruptedRowCase> {};

// MyList1 holds "a" and MyList2 "b"; the row runs with the flag set, as if Ctrl-C had come as
// it began: it ends at its first look with what its failure prints, standard error gets one
// line, and the flag is lowered again for the commands after it.
TEST_P(InterruptedRowTest, EndsAtItsFirstLookAndTheNextCommandsRunWhole) {
  const InterruptedRowCase &c = GetParam();
  std::vector<std::string> lines = {"1AddToHead", "a", "2AddToHead", "b"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  const std::size_t key = lines.size() - 1;
  lines.insert(lines.end(), {"1PrintState", "2PrintState"});
  const command_interrupt::Watched watched;
  KeyAfterLine source(lines, key);
  StringOutput out;
  scripted::ErrorLinesInto errors(out);
  RunSession(source, out, {.errors = &errors});
  EXPECT_EQ(">? Input the string:\n>? Input the string:\n>" + c.printed + ">" + c.list1 + ">" +
                c.list2 + ">",
            out.Text());
  EXPECT_FALSE(command_interrupt::Raised());
}

const std::string kInterruptedLine =
    std::string(messages::kErrorPrefix) + std::string(messages::kInterrupted) + "\n";
const std::string kFailedAndInterrupted = std::string(messages::kError) + kInterruptedLine;

INSTANTIATE_TEST_SUITE_P(
    EachRow, InterruptedRowTest,
    testing::Values(InterruptedRowCase{"Append", {"1+=2"}, kFailedAndInterrupted, "a\n", "b\n"},
                    // A list this short is sorted on itself, at once.
                    InterruptedRowCase{"Sort", {"1qsort"}, kInterruptedLine, "a\n", "b\n"},
                    InterruptedRowCase{"Assign", {"1=2"}, kFailedAndInterrupted, "a\n", "b\n"},
                    InterruptedRowCase{
                        "PrintState", {"1PrintState"}, kInterruptedLine, "a\n", "b\n"},
                    InterruptedRowCase{"Test01", {"1Test01"}, kInterruptedLine, "", "b\n"},
                    InterruptedRowCase{"Test02", {"1Test02"}, kInterruptedLine, "", "b\n"},
                    InterruptedRowCase{"Test03", {"1Test03"}, kFailedAndInterrupted, "", "b\n"},
                    // After its first run of 65536 moves round a ring of three: one place on.
                    InterruptedRowCase{"Test04", {"1Test04"}, kInterruptedLine, "2\n1\na\n", "b\n"},
                    InterruptedRowCase{"Test05", {"1Test05"}, kFailedAndInterrupted, "a\n", "b\n"},
                    // A row that never looks runs to its end, and says that Ctrl-C came.
                    InterruptedRowCase{"AddToTail",
                                       {"1AddToTail", "c"},
                                       "? Input the string:\n" + kInterruptedLine,
                                       "a\nc\n",
                                       "b\n"}),
    [](const testing::TestParamInfo<InterruptedRowCase> &info) {
      return std::string(info.param.name);
    });

// --- At a terminal: the long commands on lists of a million texts --------------------------

// The lists of the commands, and Test04's, which moves a text round its list 300000 times. The
// sanitizer build runs several times more slowly: it gets a tenth of them, which keep its
// commands running as long.
constexpr std::size_t kTexts = kSanitizedBuild ? 100000 : 1000000;
constexpr std::size_t kMovedTexts = kTexts / 10;
// From the key to the next prompt. In the sanitizer build every release of a block is checked
// and held back, and releasing the copies that an interrupted command made takes many times
// longer than in the program as it is shipped.
constexpr milliseconds kMostWait{kSanitizedBuild ? 1000 : 100};
// When Ctrl-C comes after the command's last line was entered.
constexpr milliseconds kKeyAfter{200};
// Elements that the list operations go through between two looks at the interrupt.
constexpr std::size_t kLook = 1024;

constexpr std::string_view kCtrlC = "\x03";
const std::string kInterrupted =
    std::string(messages::kErrorPrefix) + std::string(messages::kInterrupted) + "\n";

// `count` texts of eight hexadecimal digits, all different and in no order.
Texts ShuffledTexts(std::size_t count, std::uint32_t seed) {
  Texts texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x",
                  static_cast<unsigned>(static_cast<std::uint32_t>(i) * 2654435761U ^ seed));
    texts.emplace_back(digits);
  }
  return texts;
}

// The storage file of `texts`.
std::string StorageBytes(const Texts &texts) {
  std::string bytes;
  for (const std::string &text : texts) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size()) + 1;
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((size >> shift) & 0xff);
    }
    bytes.append(text).append(1, '\0');
  }
  return bytes;
}

bool StartsWith(const Texts &texts, const Texts &prefix) {
  return prefix.size() <= texts.size() && std::equal(prefix.begin(), prefix.end(), texts.begin());
}

// Whether `texts` are the first ones of `whole`, their number a whole number of looks and
// fewer than all: what an operation that copies `whole` one by one leaves when it is interrupted.
bool IsCopiedUpToALook(const Texts &texts, const Texts &whole) {
  return texts.size() % kLook == 0 && texts.size() < whole.size() &&
         std::equal(texts.begin(), texts.end(), whole.begin());
}

struct ListState {
  Texts texts;
  int current = 0; // its index, 0 at base
};

void PrintTo(const ListState &state, std::ostream *out) {
  *out << state.texts.size() << " texts, current " << state.current;
  if (!state.texts.empty()) {
    *out << ", from \"" << state.texts.front() << "\" to \"" << state.texts.back() << "\"";
  }
}

bool operator==(const ListState &a, const ListState &b) {
  return a.current == b.current && a.texts == b.texts;
}

// How a command that Ctrl-C came during ended.
struct Ending {
  bool interrupted = false; // standard error said so
  bool failed = false;      // it printed its error text, right before that line
  // What it printed of its own on standard output, with the terminal's "^C" where the key came
  // while it ran (none when the key met the next prompt).
  std::string printed;
  // The command had ended, and all it printed had been read, when the key came at the prompt.
  bool keyMetThePrompt = false;
  // The key came while the program, seen running the command, was stopped.
  bool keyWhileStopped = false;
  milliseconds wait{0}; // from the key to the next prompt
  ListState first;      // the lists afterwards
  ListState second;
};

// How the lists are read back: as PrintState prints them, or, faster, from a file that the
// program stores them in (where a list is empty and cannot be stored, it is read as printed).
enum class Reading { kPrinted, kStored };

// The texts of a storage file's complete records.
Texts RecordsOf(std::string_view bytes) {
  Texts texts;
  while (bytes.size() >= 4) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) {
      size = size << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    if (size == 0 || bytes.size() - 4 < size) {
      break;
    }
    texts.emplace_back(bytes.substr(4, size - 1));
    bytes.remove_prefix(4 + size);
  }
  return texts;
}

// The program at a terminal, both lists restored from a file.
class Session {
public:
  Session(const Home &home, const std::string &file, Reading reading = Reading::kPrinted)
      : terminal_(home), reading_(reading), stored_((home.Path() / "stored.sl").string()) {
    EXPECT_TRUE(terminal_.Started());
    EXPECT_TRUE(terminal_.ReadUntil([&] { return AtPrompt(0); }));
    for (const char *list : {"1", "2"}) {
      Enter(std::string(list) + "restore");
      Enter(file);
    }
  }

  // Enters the lines of a command, then Ctrl-C `keys` times at once `after` the last line
  // (none: as soon as the command is seen running), and reads what follows up to the next
  // prompt, and then the lists.
  Ending Interrupt(const std::vector<std::string> &lines, std::optional<milliseconds> after,
                   std::size_t keys) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      Enter(lines[i]);
    }
    AwaitEditing();
    const std::size_t start = terminal_.Raw().size();
    terminal_.Type(lines.back() + "\r");
    const auto entered = Clock::now();
    bool stopped = false;
    if (after) {
      terminal_.ReadUntil([&] { return Clock::now() >= entered + *after; });
    } else {
      terminal_.ReadUntil([&] { return !terminal_.Editing() || AtPrompt(start); });
      // Seen running, it is stopped: a command of a million texts may end within 20 ms.
      stopped = !AtPrompt(start) && terminal_.StopWhileRunning();
      // No key came before: the one pending below is the key's.
      EXPECT_FALSE(stopped && terminal_.SignalPending(SIGINT));
    }
    const std::size_t keyAt = terminal_.Raw().size();
    Ending ending;
    ending.keyMetThePrompt = AtPrompt(start);
    ending.keyWhileStopped = stopped;
    // Keys typed together reach the terminal together, before the program can answer the
    // first: the second cannot drop what the program prints for the first.
    std::string pressed;
    for (std::size_t i = 0; i < keys; ++i) {
      pressed += kCtrlC;
    }
    terminal_.Type(pressed);
    if (stopped) {
      // The terminal turns the key into a signal on its own time; the program sees it once it
      // goes on, and from then on the wait is counted.
      EXPECT_TRUE(Terminal::AwaitWithoutReading([&] { return terminal_.SignalPending(SIGINT); }));
      terminal_.Signal(SIGCONT);
    }
    const auto key = Clock::now();
    // The prompt after the key: below the "^C" that shows it, by the terminal while the command
    // runs or at the prompt; output that was on its way when the key came may end in a prompt
    // before it.
    EXPECT_TRUE(terminal_.ReadUntil([&] {
      const std::size_t shown = terminal_.Raw().find("^C", keyAt);
      return shown != std::string::npos && AtPrompt(shown);
    })) << "no prompt after Ctrl-C: "
        << Tail(terminal_.Raw());
    ending.wait = std::chrono::duration_cast<milliseconds>(Clock::now() - key);
    std::string printed = Plain(PrintedSince(start));
    // The terminal shows each key, and drops with its output what it shows of a key before.
    for (std::size_t shown = printed.find("^C^C"); shown != std::string::npos;
         shown = printed.find("^C^C")) {
      printed.erase(shown, 2);
    }
    // Keys that met a prompt: it comes again below them.
    const std::string atPrompt = std::string(messages::kPrompt) + "^C\n";
    while (printed.ends_with(atPrompt)) {
      printed.resize(printed.size() - atPrompt.size());
    }
    ending.interrupted = printed.ends_with(kInterrupted);
    if (ending.interrupted) {
      printed.resize(printed.size() - kInterrupted.size());
      ending.failed = printed.ends_with(messages::kError);
      if (ending.failed) {
        printed.resize(printed.size() - messages::kError.size());
      }
    }
    ending.printed = std::move(printed);
    ending.first = StateOf("1");
    ending.second = StateOf("2");
    return ending;
  }

  // What a command prints, with the terminal's line ends as the program wrote them.
  std::string Output(const std::string &command) {
    const std::size_t start = terminal_.Raw().size();
    Enter(command);
    return Plain(PrintedSince(start));
  }

  Terminal &Program() { return terminal_; }

private:
  // The end of what the terminal shows, for a failure's message.
  static std::string Tail(const std::string &text) {
    constexpr std::size_t kShown = 300;
    return text.substr(text.size() - std::min(text.size(), kShown));
  }

  // Whether the program waits at a prompt that it drew since `offset` of the raw output. (The
  // texts of the lists hold no ">".)
  bool AtPrompt(std::size_t offset) const {
    const std::string &raw = terminal_.Raw();
    return raw.size() > offset && raw.ends_with('>') && terminal_.Editing();
  }

  void AwaitEditing() {
    EXPECT_TRUE(terminal_.ReadUntil([&] { return terminal_.Editing(); }));
  }

  void Enter(const std::string &line) {
    AwaitEditing();
    const std::size_t start = terminal_.Raw().size();
    terminal_.Type(line + "\r");
    EXPECT_TRUE(terminal_.ReadUntil([&] {
      const std::string &raw = terminal_.Raw();
      // The line itself is echoed first, then the program answers; a prompt ends the answer.
      const std::size_t echoed = raw.find('\n', start);
      return echoed != std::string::npos && raw.size() > echoed + 1 &&
             (raw.ends_with('>') || raw.ends_with(":\r\n")) && terminal_.Editing();
    })) << Tail(terminal_.Raw());
  }

  // The program's output after the line that was entered at `start`, to the prompt after it.
  std::string PrintedSince(std::size_t start) const {
    const std::string &raw = terminal_.Raw();
    const std::size_t echoed = raw.find('\n', start);
    if (echoed == std::string::npos || !raw.ends_with('>')) {
      return "";
    }
    return raw.substr(echoed + 1, raw.size() - echoed - 2);
  }

  // The terminal's "\r\n" as the "\n" that the program wrote.
  static std::string Plain(std::string_view raw) {
    std::string plain;
    plain.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\r' || i + 1 == raw.size() || raw[i + 1] != '\n') {
        plain += raw[i];
      }
    }
    return plain;
  }

  ListState StateOf(const std::string &list) {
    ListState state;
    const std::string count = Output(list + "NumOfElements");
    state.current = std::stoi(Output(list + "GetCurIndex"));
    if (reading_ == Reading::kStored && count != "0\n") {
      Enter(list + "store");
      EXPECT_EQ("", Output(stored_));
      state.texts = RecordsOf(ReadFile(stored_));
      EXPECT_EQ(std::to_string(state.texts.size()) + "\n", count);
      return state;
    }
    const std::string printed = Output(list + "PrintState");
    for (std::size_t at = 0; at < printed.size();) {
      const std::size_t end = printed.find('\n', at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "a line without its end: " << printed.substr(at, 100);
        break;
      }
      state.texts.push_back(printed.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(std::to_string(state.texts.size()) + "\n", count);
    return state;
  }

  Terminal terminal_;
  Reading reading_;
  std::string stored_;
};

// What the commands work on: both lists are restored from `texts`; "{other}" in a command's
// lines names the file of the `other` texts, "{target}" a file that holds kOldImage before.
struct Files {
  Texts texts;
  Texts other;
  std::string target;
  std::filesystem::path directory;
};

const std::string kOldImage = StorageBytes({"old"});

// A long command, the state rules for what it leaves, and the error text it has.
struct LongCommand {
  const char *name;
  std::vector<std::string> lines;
  std::size_t texts; // in each list before it
  // At that size it runs far longer than the test may wait for the processor (a tenth of a
  // second and more).
  bool runsLong;
  // What it does after its last look is a vanishing part of its work: one that the key comes
  // during ends on its way (where a store's or a restore's last look is followed by the file's
  // sync or close, a self test's by its verdict, it may run to its end).
  bool endsOnItsWay;
  std::string errorText; // what its failure prints ("" for none)
  // Checks the lists, the files and the output, given what both lists held (their current
  // position on the tail) and how the command ended.
  std::function<void(const Files &files, const Ending &ending)> check;
};

void PrintTo(const LongCommand &command, std::ostream *out) {
  *out << command.name;
}

ListState AsRestored(const Texts &texts) {
  return {texts, static_cast<int>(texts.size())};
}

// The lines of what a command printed.
Texts LinesOf(std::string_view printed) {
  Texts lines;
  for (std::size_t at = 0; at < printed.size();) {
    std::size_t end = printed.find('\n', at);
    end = end == std::string_view::npos ? printed.size() : end;
    lines.emplace_back(printed.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The names in `directory` are `expected` and the home's own: the editor's settings, and where
// the sessions before kept their history.
void ExpectNoFileBut(const std::filesystem::path &directory, std::vector<std::string> expected) {
  expected.insert(expected.end(), {".editrc", ".local"});
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_TRUE(std::includes(expected.begin(), expected.end(), names.begin(), names.end()))
      << names.size() << " names";
}

// What a command printed of its own, without the terminal's "^C".
std::string Own(const Ending &ending) {
  std::string printed = ending.printed;
  for (std::size_t key = printed.find("^C"); key != std::string::npos; key = printed.find("^C")) {
    printed.erase(key, 2);
  }
  return printed;
}

// A self test's verdict: none when it was interrupted on its way; else that it passed, where the
// lists are as a pass leaves them.
void ExpectVerdict(const Ending &ending, bool passedState, int test) {
  const messages::Verdict &verdict = messages::kVerdicts[static_cast<std::size_t>(test - 1)];
  if (Own(ending).empty()) {
    EXPECT_TRUE(ending.interrupted) << "no verdict";
  } else {
    EXPECT_EQ(verdict.passed, Own(ending));
    EXPECT_TRUE(passedState) << "passed, and the lists are not as a pass leaves them";
  }
}

// What a printing command showed: the texts of `whole` in their order, or what the terminal
// kept of them. At Ctrl-C the terminal drops what it holds of the output and shows "^C": where
// it dropped some, a text may be cut short and the next may show only its end. Every other text
// is whole, and follows the one before it in `whole` (or some after it, where some were
// dropped). What an interrupted command prints after the key ends with a whole text. All of
// them are there when all was read before the key met the prompt.
void ExpectPrintedInOrder(const Texts &whole, const Ending &ending) {
  const std::string printed = Own(ending);
  const Texts lines = LinesOf(printed);
  if (ending.keyMetThePrompt) {
    EXPECT_EQ(whole, lines) << "it did not print all";
    return;
  }
  if (lines.empty()) {
    EXPECT_TRUE(ending.interrupted) << "nothing printed";
    return;
  }
  // Interrupted, it prints whole texts after the key, if any.
  const bool wholeAtTheEnd = ending.interrupted && !ending.printed.ends_with("^C");
  if (wholeAtTheEnd) {
    EXPECT_TRUE(printed.ends_with('\n')) << "the last text is cut short";
  }
  EXPECT_EQ(whole.front(), lines.front());
  std::size_t next = 0;
  std::size_t cut = 0;
  for (const std::string &line : lines) {
    const auto found =
        std::find(whole.begin() + static_cast<std::ptrdiff_t>(next), whole.end(), line);
    if (found == whole.end()) {
      ++cut;
    } else {
      next = static_cast<std::size_t>(found - whole.begin()) + 1;
    }
  }
  EXPECT_LE(cut, 2U) << "texts cut short, or out of their order";
  if (wholeAtTheEnd) {
    EXPECT_NE(whole.end(), std::find(whole.begin(), whole.end(), lines.back()))
        << "\"" << lines.back() << "\" is no whole text";
  }
}

const std::string kTest02Text = "sadfhskjdkjsd kjs khdsagf";
const std::string kTest03Text = "dfdfhdjfdjhfdjshfsdjhf24";

std::vector<LongCommand> LongCommands() {
  const auto unchanged = [](const Files &files, const Ending &ending) {
    const Texts &before = files.texts;
    EXPECT_EQ(AsRestored(before), ending.first);
    EXPECT_EQ(AsRestored(before), ending.second);
  };
  return {
      {.name = "Sort",
       .lines = {"1qsort"},
       .texts = kTexts,
       .runsLong = true,
       .endsOnItsWay = true,
       .errorText = std::string(messages::kError),
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             if (ending.failed) {
               EXPECT_EQ(AsRestored(before), ending.first); // as it was
               return;
             }
             // Sorted whole, the current position with the tail's text (all are different).
             Texts sorted = before;
             std::sort(sorted.begin(), sorted.end());
             EXPECT_EQ(sorted, ending.first.texts);
             const auto tail = std::lower_bound(sorted.begin(), sorted.end(), before.back());
             EXPECT_EQ(tail - sorted.begin() + 1, ending.first.current);
           }},
      {.name = "Assign",
       .lines = {"1=2"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = true,
       .errorText = std::string(messages::kError),
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             if (!ending.failed) {
               EXPECT_EQ(AsRestored(before), ending.first); // the source's current index
             } else if (ending.first.texts.size() < before.size()) {
               EXPECT_TRUE(IsCopiedUpToALook(ending.first.texts, before));
               EXPECT_EQ(0, ending.first.current);
             } else {
               EXPECT_EQ(AsRestored(before), ending.first); // before it began
             }
           }},
      {.name = "Append",
       .lines = {"1+=2"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = true,
       .errorText = std::string(messages::kError),
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             ASSERT_TRUE(StartsWith(ending.first.texts, before));
             const Texts appended(ending.first.texts.begin() +
                                      static_cast<std::ptrdiff_t>(before.size()),
                                  ending.first.texts.end());
             if (ending.failed) {
               EXPECT_TRUE(IsCopiedUpToALook(appended, before));
             } else {
               EXPECT_EQ(before, appended);
             }
             EXPECT_EQ(static_cast<int>(before.size()), ending.first.current);
           }},
      {.name = "PrintState",
       .lines = {"1PrintState"},
       .texts = kTexts,
       .runsLong = true,
       .endsOnItsWay = true,
       .errorText = "",
       .check =
           [unchanged](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             unchanged(files, ending);
             ExpectPrintedInOrder(before, ending);
           }},
      {.name = "Test05",
       .lines = {"1Test05"},
       .texts = kTexts,
       .runsLong = true,
       .endsOnItsWay = true,
       .errorText = std::string(messages::kError),
       .check =
           [unchanged](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             unchanged(files, ending);
             Texts both = before;
             both.insert(both.end(), before.begin(), before.end());
             ExpectPrintedInOrder(both, ending);
           }},
      {.name = "Store",
       .lines = {"1store", "{target}"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = false,
       .errorText = std::string(messages::kError),
       .check =
           [unchanged](const Files &files, const Ending &ending) {
             unchanged(files, ending);
             // Replaced whole, or not at all; no new file is left beside it.
             EXPECT_EQ(ending.failed ? kOldImage : StorageBytes(files.texts),
                       ReadFile(files.target));
             ExpectNoFileBut(files.directory, {"texts.sl", "other.sl", "target.sl", "stored.sl"});
           }},
      {.name = "Restore",
       .lines = {"1restore", "{other}"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = false,
       .errorText = std::string(messages::kError),
       .check =
           [](const Files &files, const Ending &ending) {
             EXPECT_EQ(AsRestored(files.texts), ending.second);
             if (ending.failed) {
               // The complete records read, the current position at base, as a failed read
               // leaves them.
               EXPECT_TRUE(StartsWith(files.other, ending.first.texts));
               EXPECT_LT(ending.first.texts.size(), files.other.size());
               EXPECT_EQ(0, ending.first.current);
             } else {
               EXPECT_EQ(AsRestored(files.other), ending.first);
             }
           }},
      {.name = "Test01",
       .lines = {"1Test01"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = false,
       .errorText = "",
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             EXPECT_EQ(ListState{}, ending.first);
             ExpectVerdict(ending, true, 1);
           }},
      {.name = "Test02",
       .lines = {"1Test02"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = false,
       .errorText = "",
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             EXPECT_EQ(Texts(ending.first.texts.size(), kTest02Text), ending.first.texts);
             EXPECT_EQ(static_cast<int>(ending.first.texts.size()), ending.first.current);
             ExpectVerdict(ending, ending.first.texts.empty(), 2);
           }},
      {.name = "Test03",
       .lines = {"1Test03"},
       .texts = kTexts,
       .runsLong = false,
       .endsOnItsWay = false,
       .errorText = std::string(messages::kError),
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             if (ending.failed && ending.first.texts.empty() &&
                 ending.second == AsRestored(before)) {
               return; // between emptying the one and the other
             }
             for (const ListState *list : {&ending.first, &ending.second}) {
               EXPECT_EQ(Texts(list->texts.size(), kTest03Text), list->texts);
               EXPECT_EQ(0, list->current);
             }
             if (!ending.failed) {
               EXPECT_TRUE(ending.first.texts.empty() && ending.second.texts.empty());
             }
             ExpectVerdict(ending, ending.first.texts.empty() && ending.second.texts.empty(), 3);
           }},
      {.name = "Test04",
       .lines = {"1Test04"},
       .texts = kMovedTexts,
       .runsLong = true,
       .endsOnItsWay = true,
       .errorText = "",
       .check =
           [](const Files &files, const Ending &ending) {
             const Texts &before = files.texts;
             EXPECT_EQ(AsRestored(before), ending.second);
             EXPECT_TRUE(ending.interrupted) << "300000 times round the list in a moment";
             ExpectVerdict(ending, false, 4);
             // The text "1" on its way round, the others in their order.
             ASSERT_GE(ending.first.current, 1);
             ASSERT_LE(static_cast<std::size_t>(ending.first.current), ending.first.texts.size());
             Texts others = ending.first.texts;
             const auto moved = others.begin() + (ending.first.current - 1);
             EXPECT_EQ("1", *moved);
             others.erase(moved);
             Texts expected{"2"};
             expected.insert(expected.end(), before.begin(), before.end());
             EXPECT_EQ(expected, others);
           }},
  };
}

// The output of a command that Ctrl-C came during, whatever it ended with: its error text where
// it failed, then the line on standard error; or all it prints when it ran to its end.
void ExpectOutputRules(const LongCommand &command, const Ending &ending) {
  if (ending.failed) {
    EXPECT_FALSE(command.errorText.empty()) << "an error text where its failure has none";
  }
  if (!ending.interrupted) {
    // It ran to its end before the key came, and the key met the prompt.
    EXPECT_EQ(std::string::npos, ending.printed.find(messages::kError)) << ending.printed;
  }
}

class CtrlCDuringALongCommandTest : public testing::TestWithParam<LongCommand> {
protected:
  void SetUp() override {
    STRINGLIST_REQUIRE_LINE_EDITING();
    files_.texts = ShuffledTexts(GetParam().texts, 0x5eed);
    files_.other = ShuffledTexts(GetParam().texts, 0x07e5);
    files_.target = (home_.Path() / "target.sl").string();
    files_.directory = home_.Path();
    ASSERT_TRUE(WriteFile(file_, StorageBytes(files_.texts)));
    ASSERT_TRUE(WriteFile(home_.Path() / "other.sl", StorageBytes(files_.other)));
  }

  // The command's lines with the names of the files in them.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = GetParam().lines;
    for (std::string &line : lines) {
      if (line == "{target}") {
        line = files_.target;
      } else if (line == "{other}") {
        line = (home_.Path() / "other.sl").string();
      }
    }
    return lines;
  }

  // One command run and interrupted, with its checks: the wait when the key comes `after` the
  // command's last line (none: as soon as it runs, and then twice at once).
  milliseconds Trial(std::optional<milliseconds> after, Reading reading = Reading::kPrinted) {
    EXPECT_TRUE(WriteFile(files_.target, kOldImage));
    Session session(home_, file_, reading);
    const Ending ending = session.Interrupt(Lines(), after, after ? 1 : 2);
    GetParam().check(files_, ending);
    ExpectOutputRules(GetParam(), ending);
    if (!after) {
      // A command this long is seen running, however late the test gets the processor.
      EXPECT_TRUE(ending.keyWhileStopped || !GetParam().runsLong) << "never seen running";
      if (ending.keyWhileStopped) {
        EXPECT_TRUE(ending.interrupted) << "the key came while it ran, and nothing said so";
      }
      if (ending.keyWhileStopped && GetParam().endsOnItsWay) {
        // Ended on its way: with the error text of its failure, where it has one.
        EXPECT_EQ(!GetParam().errorText.empty(), ending.failed);
      }
    }
    Terminal &program = session.Program();
    program.Type("Exit\r");
    EXPECT_EQ(0, program.ExitStatus());
    return ending.wait;
  }

  Home home_;
  std::string file_ = (home_.Path() / "texts.sl").string();
  Files files_;
};

TEST_P(CtrlCDuringALongCommandTest, EndsAtASafePointSoonAfterTheKey) {
  EXPECT_LE(Trial(kKeyAfter), kMostWait);
}

TEST_P(CtrlCDuringALongCommandTest, EndsAtASafePointAsSoonAsItRuns) {
  EXPECT_LE(Trial(std::nullopt), kMostWait);
}

INSTANTIATE_TEST_SUITE_P(Each, CtrlCDuringALongCommandTest, testing::ValuesIn(LongCommands()),
                         [](const testing::TestParamInfo<LongCommand> &info) {
                           return std::string(info.param.name);
                         });

// The same, twenty times over, the lists read back from a stored file (which is faster than
// reading what PrintState prints of a million texts).
class InterruptTimingTest : public CtrlCDuringALongCommandTest {};

TEST_P(InterruptTimingTest, EndsWithinTheTimeInEachOfTwentyTrials) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    EXPECT_LE(Trial(kKeyAfter, Reading::kStored), kMostWait);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, InterruptTimingTest, testing::ValuesIn(LongCommands()),
                         [](const testing::TestParamInfo<LongCommand> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
