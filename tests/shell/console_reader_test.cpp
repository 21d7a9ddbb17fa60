// The console reader over a scripted input source: its prompts (once per read, whether it waits
// or not) and its echo, the purpose of each wait, how reads fare when the input arrives in
// pieces, and what an interrupted or failed wait leaves of a read.
#include "command_table.h"
#include "console_output.h"
#include "console_reader.h"
#include "scripted_streams.h"
#include "session.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Status = ConsoleReader::Status;
using Purpose = InputSource::Purpose;
using Outcome = InputSource::Outcome;
using scripted::Bytes;
using scripted::kFailure;
using scripted::kInterrupt;
using scripted::ScriptedSource;

using Calls = std::vector<std::string>;

TEST(ConsoleReader, CommandPromptIsShownOnceAcrossBlankChunks) {
  ScriptedSource source{"\n", "  \t\n", "\n1Add", "ToHead\n"};
  StringOutput out;
  ConsoleReader reader(source, out);
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1AddToHead", command);
  EXPECT_EQ(">", out.Text());
  // Waits in the middle of a line ask for the rest of that line, for the same purpose.
  EXPECT_EQ((Calls{"Command", "Command", "Command", "Command"}), source.calls);
}

TEST(ConsoleReader, CommandLeftAfterAnIndexIsShownNotWaitedFor) {
  ScriptedSource source{"7 1IsEmpty\n"};
  StringOutput out;
  ConsoleReader reader(source, out);
  std::int32_t index = 0;
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(7, index);
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1IsEmpty", command);
  EXPECT_EQ("? I\n>", out.Text());
  EXPECT_EQ((Calls{"Index"}), source.calls);
}

TEST(ConsoleReader, BlanksLeftAfterAnIndexDoNotCountAsACommand) {
  ScriptedSource source{"7   \n", "Exit\n"};
  StringOutput out;
  ConsoleReader reader(source, out);
  std::int32_t index = 0;
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("Exit", command);
  EXPECT_EQ("? I\n>", out.Text());
  EXPECT_EQ((Calls{"Index", "Command"}), source.calls);
}

// An argument's prompt goes with its read, as the command's does, whether the read waits or
// its answer is at hand; each wait names what it is for.
TEST(ConsoleReader, ArgumentPromptsAreShownOnceWithThePurposeOfTheirRead) {
  ScriptedSource source{"name\ntext\n", "\n", " 12\n"};
  StringOutput out;
  ConsoleReader reader(source, out);
  std::string name;
  std::string text;
  std::int32_t index = 0;
  EXPECT_EQ(Status::kOk, reader.ReadFileName("? F\n", name));
  EXPECT_EQ("name", name);
  EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", text));
  EXPECT_EQ("text", text);
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(12, index);
  EXPECT_EQ("? F\n? T\n? I\n", out.Text());
  EXPECT_EQ((Calls{"FileName", "Index", "Index"}), source.calls);
}

// With the echo, each line follows the prompt it answers, once, whichever reads share it, and
// however the input arrives: in one chunk, a byte at a time, or cut by an interrupt.
TEST(ConsoleReader, EchoWritesEachLineOnceAfterItsPrompt) {
  const std::string script = "\n  1Cmd\n7 1Next\nlast";
  const std::string echoed = ">\n  1Cmd\n? I\n7 1Next\n>? T\nlast\n>";
  const auto readAll = [](InputSource &source, StringOutput &out) {
    ConsoleReader reader(source, out, true);
    std::string line;
    std::int32_t index = 0;
    EXPECT_EQ(Status::kOk, reader.ReadCommand(">", line));
    EXPECT_EQ("1Cmd", line);
    EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
    EXPECT_EQ(Status::kOk, reader.ReadCommand(">", line));
    EXPECT_EQ("1Next", line);
    EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", line));
    EXPECT_EQ("last", line);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadCommand(">", line));
  };
  for (const std::size_t chunk : {ConsoleReader::kChunk, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(chunk);
    ScriptedSource source(script, chunk);
    StringOutput out;
    readAll(source, out);
    EXPECT_EQ(echoed, out.Text());
  }
  // A line longer than a chunk, all of it at hand at once, is echoed once, whole.
  const std::string longLine(2 * ConsoleReader::kChunk + 10, 't');
  const std::string longScript = "x\n" + longLine + "\n1Next\n";
  for (const std::size_t chunk : {longScript.size(), ConsoleReader::kChunk + 1}) {
    SCOPED_TRACE(chunk);
    ScriptedSource source(longScript, chunk);
    StringOutput out;
    ConsoleReader reader(source, out, true);
    std::string line;
    EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", line));
    EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", line));
    EXPECT_EQ(std::string(ConsoleReader::kMaxText, 't'), line);
    EXPECT_EQ(Status::kOk, reader.ReadCommand(">", line));
    EXPECT_EQ("1Next", line);
    EXPECT_EQ("? T\nx\n? T\n" + longLine + "\n>1Next\n", out.Text());
  }
  // What an interrupt cut short is not echoed: it was never a line.
  ScriptedSource source({Bytes("1Ha"), kInterrupt, Bytes("Exit\n")});
  StringOutput out;
  ConsoleReader reader(source, out, true);
  std::string command;
  EXPECT_EQ(Status::kInterrupted, reader.ReadCommand(">", command));
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ(">>Exit\n", out.Text());
}

// A person at a terminal, typing one line per wait.
class TypedLines final : public InputSource {
public:
  explicit TypedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  Filled Fill(std::string &buffer, Purpose /*purpose*/, std::string_view /*prompt*/) override {
    if (next_ == lines_.size()) {
      return {Outcome::kEndOfInput};
    }
    buffer += lines_[next_++] + "\n";
    return {Outcome::kData};
  }
  bool Typed() const noexcept override { return true; }

private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Typed at a terminal, every blank line at an index prompt is answered with the prompt again;
// the end of the line an index was on is none, and a command prompt is never repeated.
TEST(ConsoleReader, ABlankIndexLineTypedAtATerminalShowsThePromptAgain) {
  TypedLines source({"", "  ", "7", "", "\t8 9", "", "1IsEmpty"});
  StringOutput out;
  ConsoleReader reader(source, out);
  std::int32_t index = 0;
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(7, index);
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? J\n", index));
  EXPECT_EQ(8, index);
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? K\n", index));
  EXPECT_EQ(9, index);
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1IsEmpty", command);
  EXPECT_EQ("? I\n? I\n? I\n? J\n? J\n? K\n>", out.Text());
}

// A source whose waits note what the output had delivered by then and the prompt that each
// was handed; as a terminal (which shows the prompts, and whose lines are typed) or as a pipe.
class WatchedSource final : public InputSource {
public:
  struct Wait {
    std::string shown;  // delivered by the output before the wait
    std::string prompt; // handed to the wait
    bool operator==(const Wait &) const = default;
  };

  WatchedSource(std::vector<std::string> pieces, const scripted::FailingOutput &out, bool terminal)
      : pieces_(std::move(pieces)), out_(out), terminal_(terminal) {}

  Filled Fill(std::string &buffer, Purpose /*purpose*/, std::string_view prompt) override {
    waits.push_back({out_.delivered, std::string(prompt)});
    if (next_ == pieces_.size()) {
      return {Outcome::kEndOfInput};
    }
    buffer += pieces_[next_++];
    return {Outcome::kData};
  }
  bool ShowsPrompt() const noexcept override { return terminal_; }
  bool Typed() const noexcept override { return terminal_; }

  std::vector<Wait> waits;

private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  const scripted::FailingOutput &out_;
  bool terminal_;
};

void PrintTo(const WatchedSource::Wait &wait, std::ostream *out) {
  *out << testing::PrintToString(wait.shown) << " then " << testing::PrintToString(wait.prompt);
}

// An output that delivers every byte and keeps it.
scripted::FailingOutput KeepingOutput() {
  return scripted::FailingOutput(ConsoleOutput::kDefaultBufferSize, INT_MAX);
}

// Everything the session printed is delivered before each wait. A pipe's wait comes after its
// prompt; a terminal's wait is handed the prompt instead, and only at the read's first wait:
// the rest of a line is waited for without one.
TEST(ConsoleReader, ShowsTheOutputBeforeEachWaitAndThePromptOrHandsItOver) {
  using Wait = WatchedSource::Wait;
  struct Case {
    const char *name;
    bool terminal;
    std::vector<Wait> waits;
    std::string delivered;
  };
  const Case cases[] = {
      {.name = "a pipe",
       .terminal = false,
       .waits = {{">", ""}, {">", ""}, {">done\n? T\n", ""}},
       .delivered = ">done\n? T\n"},
      {.name = "a terminal",
       .terminal = true,
       .waits = {{"", ">"}, {"", ""}, {"done\n", "? T\n"}},
       .delivered = "done\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    scripted::FailingOutput out = KeepingOutput();
    WatchedSource source({"1Add", "ToHead\n", "text\n"}, out, c.terminal);
    ConsoleReader reader(source, out);
    std::string line;
    EXPECT_EQ(Status::kOk, reader.ReadCommand(">", line));
    EXPECT_EQ("1AddToHead", line);
    out.Print("done\n");
    EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", line));
    EXPECT_EQ("text", line);
    EXPECT_EQ(c.waits, source.waits);
    out.Flush();
    EXPECT_EQ(c.delivered, out.delivered);
  }
}

// A read whose answer is at hand waits for nothing: its prompt is printed, also where a
// terminal shows the prompts of the reads that wait.
TEST(ConsoleReader, PrintsThePromptOfAReadThatDoesNotWaitAtATerminalToo) {
  scripted::FailingOutput out = KeepingOutput();
  WatchedSource source({"7 1IsEmpty\n"}, out, true);
  ConsoleReader reader(source, out);
  std::int32_t index = 0;
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1IsEmpty", command);
  EXPECT_EQ((std::vector<WatchedSource::Wait>{{"", "? I\n"}}), source.waits);
  out.Flush();
  EXPECT_EQ(">", out.delivered);
}

// At a terminal that shows the prompts, the prompt that a blank index line brings again is
// handed to the next wait, as the first one was; after an empty command line the command's
// prompt is not shown again.
TEST(ConsoleReader, ABlankIndexLineTypedAtATerminalHandsThePromptAgain) {
  scripted::FailingOutput out = KeepingOutput();
  WatchedSource source({"\n", "  \n", "7\n", "\n", "\t8 9\n", "\n", "1IsEmpty\n"}, out, true);
  ConsoleReader reader(source, out);
  std::int32_t index = 0;
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
  EXPECT_EQ(7, index);
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? J\n", index));
  EXPECT_EQ(8, index);
  EXPECT_EQ(Status::kOk, reader.ReadIndex("? K\n", index));
  EXPECT_EQ(9, index);
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1IsEmpty", command);
  std::vector<std::string> prompts;
  for (const WatchedSource::Wait &wait : source.waits) {
    prompts.push_back(wait.prompt);
  }
  EXPECT_EQ((std::vector<std::string>{"? I\n", "? I\n", "? I\n", "? J\n", "? J\n", ">", ""}),
            prompts);
  out.Flush();
  EXPECT_EQ("? K\n", out.delivered);
}

// Output that cannot be delivered before a wait ends the read with the write error, and the
// source is not asked to wait: nobody could answer a prompt that is not seen.
TEST(ConsoleReader, AFailedDeliveryBeforeAWaitIsAWriteErrorAndNoWait) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    scripted::FailingOutput out(ConsoleOutput::kDefaultBufferSize, 1, EPIPE);
    WatchedSource source({"Exit\n", "x\n", "1\n"}, out, terminal);
    ConsoleReader reader(source, out);
    out.Print("printed before\n");
    std::string line;
    std::int32_t index = 0;
    EXPECT_EQ(Status::kWriteError, reader.ReadCommand(">", line));
    EXPECT_EQ(Status::kWriteError, reader.ReadText("? T\n", line));
    EXPECT_EQ(Status::kWriteError, reader.ReadIndex("? I\n", index));
    EXPECT_EQ(EPIPE, out.Error());
    EXPECT_TRUE(source.waits.empty());
  }
}

TEST(ConsoleReader, EndOfInputIsReportedByEveryRead) {
  std::string line;
  std::int32_t index = 0;
  {
    ScriptedSource source{" \n\t"};
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadCommand(">", line));
  }
  {
    ScriptedSource source{};
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadText("? T\n", line));
    EXPECT_EQ(Status::kEndOfInput, reader.ReadFileName("? F\n", line));
  }
  {
    // A sign alone does not make a number: the input ended before one could be read.
    ScriptedSource source{"\n", "  -"};
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadIndex("? I\n", index));
  }
  {
    // A last line without its line feed is still a line, and a number still a number.
    ScriptedSource source{"last", "\n12"};
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kOk, reader.ReadText("? T\n", line));
    EXPECT_EQ("last", line);
    EXPECT_EQ(Status::kOk, reader.ReadIndex("? I\n", index));
    EXPECT_EQ(12, index);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadCommand(">", line));
  }
}

// Each kind of read, cut short in the middle of its line, then a command read after it.
struct CutCase {
  const char *name;
  std::function<Status(ConsoleReader &)> read;
  const char *begun; // what arrived of the line before the wait that fails
};

std::vector<CutCase> CutCases() {
  const auto command = [](ConsoleReader &reader) {
    std::string line;
    const Status status = reader.ReadCommand(">", line);
    EXPECT_EQ("", line) << "a cut command hands over nothing";
    return status;
  };
  const auto text = [](ConsoleReader &reader) {
    std::string line;
    const Status status = reader.ReadText("? T\n", line);
    EXPECT_EQ("", line) << "a cut text hands over nothing";
    return status;
  };
  const auto index = [](ConsoleReader &reader) {
    std::int32_t value = 99;
    const Status status = reader.ReadIndex("? I\n", value);
    EXPECT_EQ(99, value) << "a cut index is not set";
    return status;
  };
  return {
      {.name = "a command", .read = command, .begun = "1Add"},
      {.name = "a text", .read = text, .begun = "half a te"},
      {.name = "an index after its digits", .read = index, .begun = " 12"},
      {.name = "an index after its sign", .read = index, .begun = "-"},
      {.name = "the dropped rest of a failed index", .read = index, .begun = "x"},
  };
}

// Ctrl-C in the middle of a line drops what was read of it; the next read starts afresh on
// what comes after.
TEST(ConsoleReader, AnInterruptedReadDropsWhatItHadOfTheLine) {
  for (const CutCase &c : CutCases()) {
    SCOPED_TRACE(c.name);
    ScriptedSource source({Bytes(c.begun), kInterrupt, Bytes("Exit\n")});
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kInterrupted, c.read(reader));
    std::string command;
    EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
    EXPECT_EQ("Exit", command);
  }
}

// A read error in the middle of a line is never taken for input: the read hands over
// nothing and names the error.
TEST(ConsoleReader, AReadErrorIsNeverTakenForInput) {
  for (const CutCase &c : CutCases()) {
    SCOPED_TRACE(c.name);
    ScriptedSource source({Bytes(c.begun), kFailure});
    StringOutput out;
    ConsoleReader reader(source, out);
    EXPECT_EQ(Status::kReadError, c.read(reader));
    EXPECT_EQ(EIO, reader.ReadError());
  }
  ScriptedSource source({kFailure});
  StringOutput out;
  ConsoleReader reader(source, out);
  std::string line;
  EXPECT_EQ(Status::kReadError, reader.ReadFileName("? F\n", line));
  EXPECT_EQ(EIO, reader.ReadError());
}

// One fixed script read in two chunks split at every position gives the same reads as the
// whole script in one chunk: no limit, sign or line end depends on where a chunk ends.
TEST(ConsoleReader, ReadsDoNotDependOnWhereChunksEnd) {
  const std::string script = "  1Cmd\n" + std::string(130, 'c') + "\nnext\n" +
                             std::string(1030, 't') + "\n\n-2147483648 9 +5x\nabc\nlast\n";
  const auto readAll = [](ScriptedSource &source) {
    StringOutput out;
    ConsoleReader reader(source, out);
    std::vector<std::string> reads;
    std::string line;
    std::int32_t index = 0;
    const auto note = [&reads](Status status, const std::string &value) {
      reads.push_back(std::to_string(static_cast<int>(status)) + ":" + value);
    };
    const auto command = [&] { note(reader.ReadCommand(">", line), line); };
    const auto text = [&] { note(reader.ReadText("", line), line); };
    const auto number = [&] {
      const Status status = reader.ReadIndex("", index);
      note(status, status == Status::kOk ? std::to_string(index) : "");
    };
    command();
    command();
    command();
    text();
    text();
    number();
    number();
    number();
    command();
    number();
    command();
    return reads;
  };
  ScriptedSource whole{script.c_str()};
  const std::vector<std::string> expected = readAll(whole);
  EXPECT_EQ("0:1Cmd", expected[0]);
  EXPECT_EQ("1:", expected[1]); // over-long
  EXPECT_EQ("0:next", expected[2]);
  EXPECT_EQ(std::string(1023, 't'), expected[3].substr(2));
  EXPECT_EQ("0:", expected[4]);
  EXPECT_EQ("0:-2147483648", expected[5]);
  EXPECT_EQ("0:9", expected[6]);
  EXPECT_EQ("0:5", expected[7]);
  EXPECT_EQ("0:x", expected[8]); // what followed +5 is the next command
  EXPECT_EQ("2:", expected[9]);  // "abc" fails and its line is dropped
  EXPECT_EQ("0:last", expected[10]);
  for (std::size_t split = 1; split < script.size(); ++split) {
    ScriptedSource pieces({Bytes(script.substr(0, split)), Bytes(script.substr(split))});
    EXPECT_EQ(expected, readAll(pieces)) << "split at " << split;
  }
}

// Random sessions give the same output however their input is cut into chunks.
TEST(ConsoleReader, WholeSessionsDoNotDependOnChunks) {
  std::mt19937 random(20261222);
  std::vector<std::string> words;
  for (const CommandRow &row : kCommandTable) {
    // Left out: the self tests, which repeat 300000 times, and the rows that touch files.
    if (row.keyword.find("Test") == std::string_view::npos && row.keyword != "Exit" &&
        row.keyword.find("store") == std::string_view::npos) {
      words.emplace_back(row.keyword);
    }
  }
  const std::vector<std::string> extras = {"",
                                           "  ",
                                           "\t1IsEmpty",
                                           "-1",
                                           "0",
                                           "1",
                                           "2",
                                           "3 1Current",
                                           "abc",
                                           "99999999999",
                                           "+2",
                                           std::string(200, 'x'),
                                           std::string(1100, 'y'),
                                           "1IsEmpty ",
                                           "text with blanks "};
  for (int session = 0; session < 200; ++session) {
    std::string input;
    for (int line = 0; line < 60; ++line) {
      const bool word = std::uniform_int_distribution<int>(0, 2)(random) != 0;
      const std::vector<std::string> &pool = word ? words : extras;
      input += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
      input += '\n';
    }
    StringOutput expected;
    ScriptedSource whole(input);
    RunSession(whole, expected);
    StringOutput actual;
    // In pieces of 1 to 2000 bytes, as a pipe may deliver them.
    ScriptedSource source(input, scripted::RandomChunks{.seed = static_cast<unsigned>(session)});
    RunSession(source, actual);
    ASSERT_EQ(expected.Text(), actual.Text()) << "session " << session << " of input:\n" << input;
  }
}

} // namespace
