// The self tests: each one's result, what it leaves in the lists, and its rows in a session.
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "interrupt_flag.h"
#include "invariants.h"
#include "list_helpers.h"
#include "scripted_streams.h"
#include "self_tests.h"
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

using stringlist::ErrorCode;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

constexpr const char *kTest03Text = "dfdfhdjfdjhfdjshfsdjhf24";

// --- Test01 and Test02: the list ends empty, whatever it held ---------------------------

TEST(SelfTest01, EmptiesAFilledListAndPasses) {
  StringList list = ListAt({"x", "y", "z"}, 2);
  EXPECT_EQ(0, Test01(list, 3));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(1, list.AtBase());
}

TEST(SelfTest02, EmptiesAFilledListAndLeavesCurrentAtBase) {
  StringList list = ListAt({"x", "y", "z"}, 3);
  EXPECT_EQ(0, Test02(list, 4));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(1, list.AtBase());
}

// The tests ignore every result, so an addition that runs out of memory only means fewer
// deletions find something: the list still ends empty, and nothing leaks.
TEST(SelfTest0102, PassWhicheverAllocationFails) {
  for (auto test : {Test01, Test02}) {
    StringList list = ListOf({"x"});
    const std::int64_t baseline = LiveAllocations() - 2; // "x" goes in the first Clean
    SweepAllocationFailures([&] { EXPECT_EQ(0, test(list, 3)); },
                            [&](std::int64_t k, bool) {
                              EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
                              EXPECT_EQ(1, list.IsEmpty()) << "k=" << k;
                              EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k;
                            });
  }
}

// --- Test03: Fibonacci growth of two lists ------------------------------------------------

TEST(SelfTest03, EmptiesBothListsWhenTheCountsFollowFibonacci) {
  StringList a = ListAt({"x", "y"}, 1);
  StringList b = ListAt({"z"}, 1);
  EXPECT_EQ(0, Test03(a, b, 6));
  EXPECT_TRUE(CheckInvariants(a));
  EXPECT_TRUE(CheckInvariants(b));
  EXPECT_EQ(1, a.IsEmpty());
  EXPECT_EQ(1, b.IsEmpty());
}

// Given one list twice, every append doubles it and the counts leave the Fibonacci numbers:
// the test fails and keeps what the repetitions built.
TEST(SelfTest03, FailsAndKeepsTheListsWhenTheCountsDiffer) {
  for (const auto &[repetitions, expectedCount] : {std::pair{1U, 4}, std::pair{2U, 16}}) {
    StringList list = ListOf({"x"});
    EXPECT_EQ(-1, Test03(list, list, repetitions));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(Texts(static_cast<std::size_t>(expectedCount), kTest03Text), TextsOf(list));
  }
}

// --- Test04: two texts run round the ring and leave again ---------------------------------

struct Test04Case {
  Texts before;
  int currentBefore;
  std::uint32_t repetitions;
};

TEST(SelfTest04, KeepsThePreviousElementsInOrderWithCurrentAtBase) {
  const Test04Case cases[] = {
      {.before = {"x", "y", "z"}, .currentBefore = 2, .repetitions = 5},
      {.before = {"x", "y", "z"}, .currentBefore = 0, .repetitions = 1},
      {.before = {"x", "y", "z"}, .currentBefore = 3, .repetitions = 0},
      {.before = {"x"}, .currentBefore = 1, .repetitions = 4},
      {.before = {}, .currentBefore = 0, .repetitions = 3},
      {.before = {}, .currentBefore = 0, .repetitions = 0},
  };
  for (const Test04Case &c : cases) {
    StringList list = ListOf(c.before);
    list.GoToIndex(c.currentBefore);
    EXPECT_EQ(0, Test04(list, c.repetitions));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(c.before, TextsOf(list)) << "repetitions " << c.repetitions;
    EXPECT_EQ(1, list.AtBase());
  }
}

// On an empty list whose first insertion runs out of memory the second index is out of
// range, nothing is current, and the check of the index gives the fail.
TEST(SelfTest04, FailsWhenNoTextIsAtIndexOneAfterTheMoves) {
  StringList list;
  {
    FailAllocation failure(1);
    EXPECT_EQ(-1, Test04(list, 3));
  }
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
}

// Were the deletions at the end made after a failed insertion, they would take the list's
// own texts in place of the missing ones.
TEST(SelfTest04, FailsAndKeepsTheListsTextsWhenEitherInsertionRunsOutOfMemory) {
  for (const std::int64_t k : {1, 2, 3, 4}) {
    StringList list = ListAt({"x", "y"}, 2);
    {
      FailAllocation failure(k);
      EXPECT_EQ(-1, Test04(list, 3)) << "allocation " << k << " failing";
      EXPECT_TRUE(failure.Triggered());
    }
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"x", "y"}), TextsOf(list)) << "allocation " << k << " failing";
  }
}

// --- Test05: prints the concatenation and changes nothing ---------------------------------

struct Test05Case {
  Texts x;
  int currentX;
  Texts y;
  int currentY;
  std::string printed;
};

TEST(SelfTest05, PrintsXThenYAndChangesNeitherList) {
  const Test05Case cases[] = {
      {.x = {"a", "b"}, .currentX = 2, .y = {"c"}, .currentY = 1, .printed = "a\nb\nc\n"},
      {.x = {"c"}, .currentX = 0, .y = {"a", "b"}, .currentY = 1, .printed = "c\na\nb\n"},
      {.x = {}, .currentX = 0, .y = {"c"}, .currentY = 1, .printed = "c\n"},
      {.x = {}, .currentX = 0, .y = {}, .currentY = 0, .printed = ""},
  };
  for (const Test05Case &c : cases) {
    StringList x = ListOf(c.x);
    StringList y = ListOf(c.y);
    x.GoToIndex(c.currentX);
    y.GoToIndex(c.currentY);
    std::ostringstream out;
    EXPECT_EQ(0, Test05(x, y, out));
    EXPECT_EQ(c.printed, out.str());
    EXPECT_EQ(c.x, TextsOf(x));
    EXPECT_EQ(c.y, TextsOf(y));
    EXPECT_EQ(c.currentX, x.GetCurIndex());
    EXPECT_EQ(c.currentY, y.GetCurIndex());
  }
}

TEST(SelfTest05, ThrowsWithoutPrintingOrLeakingWhenMemoryRunsOut) {
  const StringList x = ListOf({"a", "b"});
  const StringList y = ListOf({"c"});
  std::string printed;
  // So that keeping what a run printed allocates nothing: copied from a view into the reserved
  // buffer, never moved from a new string, which frees the buffer in libc++.
  printed.reserve(64);
  const std::int64_t baseline = LiveAllocations();
  const std::int64_t failures = SweepThrowing(
      [&] {
        std::ostringstream out;
        try {
          Test05(x, y, out);
        } catch (ErrorCode) {
          printed.assign(out.view());
          throw;
        }
        printed.assign(out.view());
      },
      [&](const SweepRun &run) {
        if (run.thrown) {
          EXPECT_TRUE(*run.thrown == -1 || *run.thrown == -2) << *run.thrown;
          EXPECT_EQ("", printed) << "k=" << run.k;
        } else {
          EXPECT_EQ("a\nb\nc\n", printed);
        }
        EXPECT_EQ(baseline, LiveAllocations()) << "k=" << run.k;
        EXPECT_EQ((Texts{"a", "b"}), TextsOf(x));
        EXPECT_EQ((Texts{"c"}), TextsOf(y));
      });
  EXPECT_LE(6, failures); // a record and a text buffer for each of the three copies
}

// --- No repetitions ----------------------------------------------------------------------

TEST(SelfTests, PassWithNoRepetitions) {
  StringList list = ListOf({"x"});
  EXPECT_EQ(0, Test01(list, 0));
  EXPECT_EQ(1, list.IsEmpty());

  list = ListOf({"x"});
  EXPECT_EQ(0, Test02(list, 0));
  EXPECT_EQ(1, list.IsEmpty());

  StringList other = ListOf({"y"});
  list = ListOf({"x"});
  EXPECT_EQ(0, Test03(list, other, 0));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(1, other.IsEmpty());

  list = ListOf({"x"});
  EXPECT_EQ(0, Test04(list, 0));
  EXPECT_EQ((Texts{"x"}), TextsOf(list));
}

// --- Interrupted: each test ends between two of its steps ---------------------------------

// A flag set before a test begins ends it at its first look: Test01 and Test02 right after
// emptying the list, Test04 after its first run of moves (here all of them), Test03 after
// emptying its first list, Test05 before it has copied anything.
TEST(SelfTests, EndAtTheirFirstLookWhenTheFlagIsSet) {
  GivenInterruptFlag given(true);
  for (auto test : {Test01, Test02}) {
    StringList list = ListAt({"x", "y"}, 1);
    EXPECT_EQ(kInterrupted, test(list, 5000));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(1, list.IsEmpty());
  }
  StringList list = ListAt({"x", "y"}, 2);
  EXPECT_EQ(kInterrupted, Test04(list, 3));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"1", "2", "x", "y"}), TextsOf(list)) << "its two texts stay, as for a fail";
  EXPECT_EQ(1, list.GetCurIndex());

  StringList a = ListOf({"x"});
  StringList b = ListAt({"y"}, 1);
  errno = 0;
  EXPECT_THROW(
      {
        try {
          Test03(a, b, 10);
        } catch (ErrorCode code) {
          EXPECT_EQ(kInterruptedCode, code);
          EXPECT_EQ(EINTR, errno);
          throw;
        }
      },
      ErrorCode);
  EXPECT_EQ(1, a.IsEmpty());
  EXPECT_EQ((Texts{"y"}), TextsOf(b));
  EXPECT_EQ(1, b.GetCurIndex());

  const std::int64_t live = LiveAllocations();
  std::ostringstream out;
  EXPECT_THROW(Test05(ListOf({"p"}), ListOf({"q"}), out), ErrorCode);
  EXPECT_EQ("", out.str());
  EXPECT_EQ(live, LiveAllocations());
}

// A flag set while a test runs ends it where it stands, the lists whole and as its steps left
// them; without a flag nothing would end these for seconds.
TEST(SelfTests, EndWhereTheyStandWhenTheFlagComesOnTheirWay) {
  constexpr std::uint32_t kMany = 100000000;
  {
    GivenInterruptFlag given;
    StringList list = ListOf({"x"});
    const RaiseLater raise(given.Flag(), std::chrono::milliseconds(5));
    EXPECT_EQ(kInterrupted, Test01(list, kMany));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(1, list.IsEmpty()) << "between two repetitions, each of which leaves it empty";
  }
  {
    GivenInterruptFlag given;
    StringList list = ListOf({"x"});
    std::int32_t inserted = 0;
    {
      const RaiseLater raise(given.Flag(), std::int64_t{5000});
      EXPECT_EQ(kInterrupted, Test02(list, kMany));
      inserted = list.NumOfElements();
    }
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_GT(inserted, 0);
    EXPECT_EQ(0, inserted % 1024) << "the test looks at every 1024th repetition";
    EXPECT_EQ(inserted, list.GetCurIndex()) << "each insertion after the one before";
  }
  {
    GivenInterruptFlag given;
    Texts before(1000, "t");
    before.front() = "first";
    StringList list = ListOf(before);
    const RaiseLater raise(given.Flag(), std::chrono::milliseconds(5));
    EXPECT_EQ(kInterrupted, Test04(list, kMany));
    EXPECT_TRUE(CheckInvariants(list));
    // "1" on its way round, the others in their order.
    Texts texts = TextsOf(list);
    const int current = list.GetCurIndex();
    ASSERT_GE(current, 1);
    EXPECT_EQ("1", texts[static_cast<std::size_t>(current - 1)]);
    texts.erase(texts.begin() + (current - 1));
    Texts expected{"2"};
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(expected, texts);
  }
}

// Test05 stopped on its way through printing: what it printed stays, whole texts of the two
// lists in their order, and it throws as its copying would have.
TEST(SelfTests, Test05ThrowsWhenItsPrintingEndsOnItsWay) {
  GivenInterruptFlag given;
  Texts xs;
  Texts ys;
  for (int i = 0; i < 2048; ++i) {
    xs.push_back(std::string("x").append(std::to_string(i)));
    ys.push_back(std::string("y").append(std::to_string(i)));
  }
  const StringList x = ListOf(xs);
  const StringList y = ListOf(ys);
  // The flag comes with the 3000th text; the look before the 3073rd ends the printing.
  RaisingStreamBuffer buffer(given.Flag(), 3000);
  std::ostream out(&buffer);
  errno = 0;
  EXPECT_THROW(
      {
        try {
          Test05(x, y, out);
        } catch (ErrorCode code) {
          EXPECT_EQ(kInterruptedCode, code);
          EXPECT_EQ(EINTR, errno);
          throw;
        }
      },
      ErrorCode);
  std::string expected;
  for (std::size_t i = 0; i < 3072; ++i) {
    expected.append(i < xs.size() ? xs[i] : ys[i - xs.size()]).append("\n");
  }
  EXPECT_EQ(expected, buffer.str());
}

// --- The rows, in a whole session ---------------------------------------------------------

struct SessionCase {
  const char *script;
  const char *output;
};

std::string RunScript(const std::string &script) {
  StringOutput out;
  scripted::ScriptedSource source(script);
  RunSession(source, out);
  return out.Text();
}

// The prompts of a session: ">" before each command, one "? Input the string:\n" per text.
constexpr const char *kAdd = ">? Input the string:\n";

TEST(SelfTestRows, PrintTheVerdictAndLeaveTheListsAsTheTestDoes) {
  const SessionCase cases[] = {
      // Test01 empties the tested list; the other list is untouched.
      {.script = "1AddToTail\nx\n2AddToTail\ny\n1Test01\n1IsEmpty\n2PrintState\nExit\n",
       .output = ">? Input the string:\n>? Input the string:\n>Test01 passed successfully!\n"
                 ">MyList1 is Empty\n>y\n>"},
      {.script = "2AddToTail\nx\n2GoToHead\n2Test02\n2IsEmpty\n2AtBase\nExit\n",
       .output = ">? Input the string:\n>>Test02 passed successfully!\n>MyList2 is Empty\n"
                 ">The Current Position is at the Base Element\n>"},
      // Test03 empties both lists, whichever list it is run on.
      {.script = "1AddToTail\nx\n2AddToTail\ny\n2Test03\n1IsEmpty\n2IsEmpty\nExit\n",
       .output = ">? Input the string:\n>? Input the string:\n>Test03 passed successfully!\n"
                 ">MyList1 is Empty\n>MyList2 is Empty\n>"},
      {.script =
           "2AddToTail\nx\n2AddToTail\ny\n2AddToTail\nz\n2GoToIndex\n2\n2Test04\n2PrintState\n"
           "2AtBase\nExit\n",
       .output = ">? Input the string:\n>? Input the string:\n>? Input the string:\n"
                 ">? Input the index:\n>Test04 passed successfully!\n>x\ny\nz\n"
                 ">The Current Position is at the Base Element\n>"},
      {.script = "1Test04\n1IsEmpty\nExit\n",
       .output = ">Test04 passed successfully!\n>MyList1 is Empty\n>"},
      // Test05 has no verdict: only the texts, the tested list's first.
      {.script =
           "1AddToTail\na\n1AddToTail\nb\n2AddToTail\nc\n1Test05\n2Test05\n1PrintState\nExit\n",
       .output = ">? Input the string:\n>? Input the string:\n>? Input the string:\n"
                 ">a\nb\nc\n>c\na\nb\n>a\nb\n>"},
      {.script = "1Test05\n2Test05\nExit\n", .output = ">>>"},
  };
  for (const SessionCase &c : cases) {
    EXPECT_EQ(c.output, RunScript(c.script)) << c.script;
  }
}

struct ArmedRun {
  std::string output;
  bool triggered;
  std::int64_t leaked;
};

ArmedRun RunArmed(const std::vector<std::string> &lines, const std::string &armedLine,
                  std::int64_t k) {
  StringOutput out;
  out.Reserve(scripted::kReservedOutput);
  const auto armed =
      static_cast<std::size_t>(std::find(lines.begin(), lines.end(), armedLine) - lines.begin());
  const std::string script = scripted::ScriptOf(lines);
  scripted::ScriptedSource source(script, scripted::ArmedLine{.line = armed, .failing = k});
  const std::int64_t baseline = LiveAllocations();
  RunSession(source, out);
  const std::int64_t leaked = LiveAllocations() - baseline; // before the output is copied
  return {.output = out.Text(), .triggered = source.Triggered(), .leaked = leaked};
}

// Allocations one direct call of Test03 makes with the rows' count of repetitions.
std::int64_t AllocationsOfTest03() {
  StringList a;
  StringList b;
  const std::int64_t before = TotalAllocations();
  Test03(a, b, 10);
  return TotalAllocations() - before;
}

// Memory running out inside "1Test03" reaches the loop, which says "# Error!" and no verdict;
// the lists keep what the appends built and the session goes on. Only when the one element
// that Test03 adds itself cannot be made do the counts differ and give a verdict.
TEST(SelfTestRows, Test03OutOfMemoryPrintsAnErrorAndNoVerdict) {
  const std::vector<std::string> lines = {"1Test03", "1IsEmpty", "Exit"};
  const std::int64_t allocations = AllocationsOfTest03();
  // F(21) + F(20) elements in the end, a record and a text buffer each.
  EXPECT_EQ(2 * (10946 + 6765), allocations);
  const std::pair<std::int64_t, const char *> cases[] = {
      {1, ">Test03 passed unsuccessfully!\n>MyList1 is Empty\n>"},
      {2, ">Test03 passed unsuccessfully!\n>MyList1 is Empty\n>"},
      {3, "># Error!\n>MyList1 is not Empty\n>"},
      {4, "># Error!\n>MyList1 is not Empty\n>"},
      {allocations / 2, "># Error!\n>MyList1 is not Empty\n>"},
      {allocations, "># Error!\n>MyList1 is not Empty\n>"},
      {allocations + 1, ">Test03 passed successfully!\n>MyList1 is Empty\n>"},
  };
  for (const auto &[k, output] : cases) {
    const ArmedRun run = RunArmed(lines, "1Test03", k);
    EXPECT_EQ(k <= allocations, run.triggered) << "k=" << k;
    EXPECT_EQ(output, run.output) << "k=" << k;
    EXPECT_EQ(0, run.leaked) << "k=" << k;
  }
}

// Memory running out inside "1Test05" prints "# Error!" in place of the texts; the local
// list is released and both lists stay as they were.
TEST(SelfTestRows, Test05OutOfMemoryPrintsAnErrorAndReleasesItsList) {
  const std::vector<std::string> lines = {"1AddToTail",  "a",   "1AddToTail", "b",
                                          "2AddToTail",  "c",   "1Test05",    "1PrintState",
                                          "2PrintState", "Exit"};
  const std::string added = std::string(kAdd) + kAdd + kAdd;
  for (std::int64_t k = 1;; ++k) {
    const ArmedRun run = RunArmed(lines, "1Test05", k);
    EXPECT_EQ(0, run.leaked) << "k=" << k;
    if (!run.triggered) {
      EXPECT_EQ(added + ">a\nb\nc\n>a\nb\n>c\n>", run.output);
      EXPECT_LE(7, k);
      break;
    }
    EXPECT_EQ(added + "># Error!\n>a\nb\n>c\n>", run.output) << "k=" << k;
  }
}

} // namespace
