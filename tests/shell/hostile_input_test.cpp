// The built program under hostile input: huge lines at every kind of read, floods of blank
// lines, zero bytes, random bytes, input ending at every prompt, numbers far outside 32 bits
// and storage files with absurd size prefixes. Each run must end by itself with status 0,
// nothing on standard error and a peak resident size far below the input's size.
#include "child_process.h"
#include "sanitized_build.h"
#include "scratch_directory.h"

#include <chrono>
#include <cstddef>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A huge line must not be held whole: the peak resident size must stay below the line's size.
// The sanitizer build reads a few times more slowly and has shadow memory of its own, so it
// gets a smaller line and a limit still below it. The peak is the program's alone, not the
// test process's that it would begin as a copy of (stringlist_peak_memory starts it).
constexpr std::size_t kHugeLine = std::size_t{kSanitizedBuild ? 64 : 100} << 20;
constexpr long kMaxResidentKb = (kSanitizedBuild ? 48L : 64L) * 1024;
constexpr std::size_t kKeptOutput = 1 << 20;
constexpr auto kDeadline = std::chrono::seconds(120);

// Input is written as pieces, each repeated, so that 100 MB never exist as one string.
using Piece = ChildProcess::Piece;
using Feed = std::vector<Piece>;

Feed Text(std::string bytes) {
  return {Piece{std::move(bytes)}};
}

// `count` copies of `byte`, written in 64 KiB blocks.
Piece Repeated(char byte, std::size_t count) {
  constexpr std::size_t kBlock = 1 << 16;
  EXPECT_EQ(0U, count % kBlock);
  return {std::string(kBlock, byte), count / kBlock};
}

// Runs the program in `directory` with `feed` on its standard input; of its output only the
// first kKeptOutput bytes are kept.
ChildProcess::Result RunProgram(const Feed &feed, const std::string &directory) {
  const ScratchDirectory reports("peak");
  const std::string report = reports / "peak";
  ChildProcess child(STRINGLIST_PEAK_MEMORY, {.arguments = {report, STRINGLIST_BINARY},
                                              .directory = directory,
                                              .keptOutput = kKeptOutput});
  ChildProcess::Result result = child.Finish(feed, kDeadline);
  const std::string peak = ReadFile(report);
  result.maxResidentKb = peak.empty() ? -1 : std::stol(peak);
  return result;
}

class HostileInput : public ::testing::Test {
protected:
  // Runs the program and checks what every run must show: it ended by itself with status 0,
  // wrote nothing to standard error but `err` (the reason of a failed restore) and stayed small.
  ChildProcess::Result RunCleanly(const Feed &feed, const std::string &what,
                                  std::string_view err = {}) {
    ChildProcess::Result outcome = RunProgram(feed, directory_.path());
    EXPECT_TRUE(outcome.finished) << what;
    EXPECT_TRUE(outcome.exited) << what << ": ended by signal " << outcome.signal;
    EXPECT_EQ(0, outcome.exitCode) << what;
    EXPECT_EQ(err, outcome.err) << what;
    EXPECT_GT(kMaxResidentKb, outcome.maxResidentKb) << what;
    EXPECT_LT(0, outcome.maxResidentKb) << what << ": no peak reported";
    return outcome;
  }

  void WriteStorageFile(const char *name, const std::string &bytes) const {
    EXPECT_TRUE(WriteFile(directory_ / name, bytes)) << name;
  }

  ScratchDirectory directory_{"hostile"};
};

struct Case {
  const char *what;
  Feed feed;
  std::string output;
  std::string err{};
};

// --- Huge lines -------------------------------------------------------------------------

TEST_F(HostileInput, AHugeCommandLineIsOneUnknownCommand) {
  const ChildProcess::Result outcome =
      RunCleanly({Repeated('x', kHugeLine), Piece{"\n1IsEmpty\nExit\n"}}, "huge command");
  EXPECT_EQ(">"
            "# Unknown command!!! Use \"help\".\n"
            ">MyList1 is Empty\n>",
            outcome.out);
}

TEST_F(HostileInput, AHugeTextLineGivesItsFirst1023Bytes) {
  const ChildProcess::Result outcome = RunCleanly(
      {Piece{"1InsAfter\n"}, Repeated('t', kHugeLine), Piece{"\n1LenOfCurrent\n1Current\nExit\n"}},
      "huge text");
  EXPECT_EQ(">? Input the string:\n>1023\n>" + std::string(1023, 't') + "\n>", outcome.out);
}

// Nines leave the 32-bit range; zeros, however many, make 0. Either way no element has that
// index. The digits are read as they come, so a shorter run of zeros shows the same.
TEST_F(HostileInput, AHugeIndexLineIsABadIndex) {
  for (const Piece &digits : {Repeated('9', kHugeLine), Repeated('0', std::size_t{1} << 20)}) {
    const ChildProcess::Result outcome =
        RunCleanly({Piece{"1AddToTail\nx\n1GoToIndex\n"}, digits, Piece{"\n1AtBase\nExit\n"}},
                   "huge index of " + digits.bytes.substr(0, 1));
    EXPECT_EQ(">? Input the string:\n>? Input the index:\n"
              "# Error! The index must be between 1 and NumOfElements.\n"
              ">The Current Position is at the Base Element\n>",
              outcome.out)
        << digits.bytes.front();
  }
}

TEST_F(HostileInput, AMillionBlankLinesAreSkippedAtTheCommandAndTheIndexPrompt) {
  const ChildProcess::Result outcome =
      RunCleanly({Piece{std::string(1000000, '\n')}, Piece{"1AddToTail\nx\n1GoToIndex\n"},
                  Piece{std::string(1000000, '\n')}, Piece{"1\n1Current\nExit\n"}},
                 "blank lines");
  EXPECT_EQ(">? Input the string:\n>? Input the index:\n>x\n>", outcome.out);
}

// --- Odd bytes --------------------------------------------------------------------------

TEST_F(HostileInput, ZeroBytesMakeNoCommandAndEndATextWhereTheyStand) {
  using namespace std::string_literals;
  const ChildProcess::Result outcome = RunCleanly(
      Text("1Is\0Empty\n\0\n1InsAfter\nab\0cd\n1Current\n1LenOfCurrent\nExit\n"s), "zero bytes");
  EXPECT_EQ(">"
            "# Unknown command!!! Use \"help\".\n"
            ">"
            "# Unknown command!!! Use \"help\".\n"
            ">? Input the string:\n>ab\n>2\n>",
            outcome.out);
}

TEST_F(HostileInput, RandomBytesEndWithTheInput) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  // One input, drawn anew for each run.
  Feed feed = Text(std::string(1 << 20, '\0'));
  for (int run = 0; run < 4; ++run) {
    for (char &b : feed.front().bytes) {
      b = static_cast<char>(byte(random));
    }
    const ChildProcess::Result outcome = RunCleanly(feed, "random bytes " + std::to_string(run));
    EXPECT_EQ('>', outcome.out.empty() ? '\0' : outcome.out.front());
    EXPECT_NE(std::string::npos, outcome.out.find("# Unknown command!!!"));
  }
}

// --- The end of input at every kind of read -----------------------------------------------

TEST_F(HostileInput, InputEndingAtAnyPromptEndsTheProgramQuietly) {
  const Case cases[] = {
      {.what = "at the first command", .feed = Text(""), .output = ">"},
      {.what = "after blank lines", .feed = Text("\n \t\n"), .output = ">"},
      {.what = "at a command without its line feed",
       .feed = Text("1IsEmpty"),
       .output = ">MyList1 is Empty\n>"},
      {.what = "at a text", .feed = Text("1AddToHead\n"), .output = ">? Input the string:\n"},
      {.what = "inside a text", .feed = Text("1InsAfter\nab"), .output = ">? Input the string:\n>"},
      {.what = "inside a text, seen",
       .feed = Text("1InsAfter\nab\n1Current"),
       .output = ">? Input the string:\n>ab\n>"},
      {.what = "at an index", .feed = Text("1GoToIndex\n"), .output = ">? Input the index:\n"},
      {.what = "after a sign", .feed = Text("1GoToIndex\n-"), .output = ">? Input the index:\n"},
      {.what = "inside an index",
       .feed = Text("1Insert\nx\n1"),
       .output = ">? Input the string:\n? Input the index:\n>"},
      {.what = "at the second index",
       .feed = Text("1swap\n1\n"),
       .output = ">? Input the first index:\n? Input the second index:\n"},
      {.what = "at an output file name",
       .feed = Text("1AddToTail\nx\n1store\n"),
       .output = ">? Input the string:\n>? Input the name of OutputFile:\n"},
      {.what = "at an input file name",
       .feed = Text("2restore\n"),
       .output = ">? Input the name of InputFile:\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.output, RunCleanly(c.feed, c.what).out) << c.what;
  }
}

// --- Numbers outside the 32-bit range -------------------------------------------------------

TEST_F(HostileInput, NumbersOutsideThe32BitRangeAreBadIndexes) {
  const char *numbers[] = {"2147483648",           "-2147483649",           "4294967297",
                           "99999999999999999999", "-99999999999999999999", "+9223372036854775808"};
  for (const char *number : numbers) {
    const ChildProcess::Result outcome = RunCleanly(
        Text(std::string("1Insert\nx\n") + number + " 1NumOfElements\n1NumOfElements\nExit\n"),
        number);
    // The rest of the line that held the failed number is dropped with it.
    EXPECT_EQ(">? Input the string:\n? Input the index:\n"
              "# Error! The index must be between 1 and (NumOfElements+1).\n"
              ">0\n>",
              outcome.out)
        << number;
  }
  const ChildProcess::Result edges = RunCleanly(
      Text(
          "1Insert\nx\n1\n1Insert\ny\n2147483647\n1Insert\nz\n-2147483648\n1NumOfElements\nExit\n"),
      "edges");
  EXPECT_EQ(">? Input the string:\n? Input the index:\n"
            ">? Input the string:\n? Input the index:\n"
            "# Error! The index must be between 1 and (NumOfElements+1).\n"
            ">? Input the string:\n? Input the index:\n"
            "# Error! The index must be between 1 and (NumOfElements+1).\n"
            ">1\n>",
            edges.out);
}

// --- Storage files with absurd size prefixes ---------------------------------------------

TEST_F(HostileInput, StorageFilesWithHugeZeroOrNegativePrefixesCostNothing) {
  using namespace std::string_literals;
  const std::string good = "\x02\0\0\0a\0"s;
  WriteStorageFile("huge", "\xff\xff\xff\x7f"s + "abc");
  WriteStorageFile("good-then-huge", good + "\xff\xff\xff\x7f"s + "abc");
  WriteStorageFile("zero", good + "\0\0\0\0"s);
  WriteStorageFile("negative", good + "\xff\xff\xff\xff"s + "abc");
  WriteStorageFile("most-negative", "\0\0\0\x80"s);
  const Case cases[] = {
      // A record larger than the rest of the file is an incomplete last record: dropped.
      {.what = "huge", .feed = {}, .output = ">? Input the name of InputFile:\n>0\n>"},
      {.what = "good-then-huge", .feed = {}, .output = ">? Input the name of InputFile:\n>1\n>"},
      // A prefix below 1 is not a record: the reading stops with an error, and what came
      // before stays.
      {.what = "zero",
       .feed = {},
       .output = ">? Input the name of InputFile:\n# Error!\n>1\n>",
       .err = "stringlist: zero: record 2 is not well-formed\n"},
      {.what = "negative",
       .feed = {},
       .output = ">? Input the name of InputFile:\n# Error!\n>1\n>",
       .err = "stringlist: negative: record 2 is not well-formed\n"},
      {.what = "most-negative",
       .feed = {},
       .output = ">? Input the name of InputFile:\n# Error!\n>0\n>",
       .err = "stringlist: most-negative: record 1 is not well-formed\n"},
  };
  for (const Case &c : cases) {
    const ChildProcess::Result outcome = RunCleanly(
        Text(std::string("1restore\n") + c.what + "\n1NumOfElements\nExit\n"), c.what, c.err);
    EXPECT_EQ(c.output, outcome.out) << c.what;
  }
}

} // namespace
