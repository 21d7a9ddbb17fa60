// The list's structure and lifetime: construction, the ends, Clean and output.
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "invariants.h"
#include "list_helpers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <stringlist/string_list.h>
#include <tuple>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

// Checks a StringList from construction to destruction, including what it leaves on the heap.
// Tests build a list, act on it, then compare its texts, count and current position with expected
// values and run CheckInvariants on its structure. Tests about memory take LiveAllocations as a
// baseline before the work and compare it again afterwards, so where the baseline is read decides
// what is being measured. The parameterized part at the end crosses a table of adding operations
// with a table of starting positions and makes their allocations fail one at a time. Index 0
// stands for the base position and elements count from 1.
const Texts kThree{"a", "b", "c"};

TEST(Lifetime, NewListIsEmptyAtBase) {
  const StringList list;
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(0, list.NumOfElements());
  EXPECT_EQ(1, list.AtBase());
  std::ostringstream out;
  out << list;
  EXPECT_EQ("", out.str());
}

TEST(Lifetime, AddToHeadReversesAddToTailKeeps) {
  // [B] <-> c <-> b <-> a <-> [B]
  StringList head;
  StringList tail;
  for (const char *text : {"a", "b", "c"}) {
    EXPECT_EQ(0, head.AddToHead(text));
    EXPECT_EQ(0, tail.AddToTail(text));
    EXPECT_TRUE(CheckInvariants(head));
    EXPECT_TRUE(CheckInvariants(tail));
  }
  EXPECT_EQ((Texts{"c", "b", "a"}), TextsOf(head));
  EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(tail));
  EXPECT_EQ(3, head.NumOfElements());
  EXPECT_EQ(0, head.IsEmpty());
  EXPECT_EQ(1, head.AtBase()) << "adding at the ends leaves current at base";
}

TEST(Lifetime, NewListCleanFails) {
  StringList list;
  EXPECT_EQ(-1, list.Clean());
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.AtBase());
}

TEST(Lifetime, CleanEmptiesFromAnyPositionAndReleasesEverything) {
  for (const Texts &texts : {Texts{"a"}, kThree}) {
    // Starts at 0 so that base is covered as well as every element: the one-element list runs with
    // 0 and 1, the three-element list with 0 to 3.
    for (int from = 0; from <= static_cast<int>(texts.size()); ++from) {
      // Read before the list is built, so equality after Clean means that every node and text
      // buffer is gone while the list object itself still exists.
      const std::int64_t baseline = LiveAllocations();
      StringList list = ListAt(texts, from);
      // Read after ListAt, which allocates while building; otherwise its allocations would be
      // counted against Clean.
      const std::int64_t allocationsBefore = TotalAllocations();
      EXPECT_EQ(0, list.Clean());
      EXPECT_EQ(allocationsBefore, TotalAllocations()) << "Clean allocates nothing";
      EXPECT_EQ(baseline, LiveAllocations());
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(1, list.IsEmpty());
      EXPECT_EQ(0, list.NumOfElements());
      EXPECT_EQ(1, list.AtBase()) << texts.size() << " elements, current " << from;
      EXPECT_EQ(-1, list.Clean()) << "already empty";
      EXPECT_TRUE(CheckInvariants(list));
    }
  }
}

TEST(Lifetime, CleanedListFillsAgain) {
  StringList list = ListOf(kThree);
  ASSERT_EQ(0, list.Clean());
  EXPECT_EQ(0, list.AddToTail("x"));
  EXPECT_EQ(0, list.AddToHead("w"));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"w", "x"}), TextsOf(list));
}

TEST(Lifetime, DestructorReleasesEveryElement) {
  const std::int64_t baseline = LiveAllocations();
  {
    // The empty text counts too: three elements at two allocations each give the 6 expected below.
    // The inner braces end the list's life before the final comparison, and GoToIndex(2) makes
    // destruction start with the current position in the middle.
    StringList list = ListOf({"a", "", "ccc"});
    list.GoToIndex(2);
    EXPECT_EQ(baseline + 6, LiveAllocations()) << "a node and a text buffer per element";
  }
  EXPECT_EQ(baseline, LiveAllocations());
}

// Adding at either end never moves the current position off its element, or off base.
TEST(Lifetime, AddingAtTheEndsKeepsTheCurrentElement) {
  for (const bool atHead : {true, false}) {
    for (int from = 0; from <= 3; ++from) {
      StringList list = ListAt(kThree, from);
      // Kept as a pointer, not as text, so the later comparison shows that current is still the
      // very same element and not another one with equal text. At base it is null, and must stay
      // null.
      const char *const before = list.Current();
      ASSERT_EQ(0, atHead ? list.AddToHead("n") : list.AddToTail("n"));
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(before, list.Current()) << (atHead ? "head" : "tail") << ", current " << from;
      // A new head pushes the current element one place up: from 2, AddToHead gives index 3 and
      // AddToTail leaves 2. Base has no place among the elements, so 0 stays 0.
      const int shifted = atHead && from != 0 ? from + 1 : from;
      EXPECT_EQ(shifted, list.GetCurIndex()) << (atHead ? "head" : "tail") << ", current " << from;
    }
  }
  StringList empty;
  ASSERT_EQ(0, empty.AddToTail("n"));
  EXPECT_EQ(1, empty.AtBase()) << "the new element does not become current";
}

TEST(Lifetime, StoredTextIsACopy) {
  StringList list;
  char buffer[] = "abc";
  ASSERT_EQ(0, list.AddToHead(buffer));
  ASSERT_EQ(0, list.AddToTail(buffer));
  // Changed only after both additions: a list that had kept the pointer would now read "zbc"
  // twice.
  buffer[0] = 'z';
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"abc", "abc"}), TextsOf(list));
  // On C strings EXPECT_NE compares addresses, not characters, so this checks for separate
  // storage.
  EXPECT_NE(buffer, list[1]);
}

TEST(Lifetime, EmptyTextIsAnElement) {
  StringList list;
  ASSERT_EQ(0, list.AddToTail(""));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.NumOfElements());
  EXPECT_EQ(0U, list.LenOfElm(1));
  std::ostringstream out;
  out << list;
  // The single newline tells a list holding one empty text from an empty list, which writes
  // nothing.
  EXPECT_EQ("\n", out.str());
}

TEST(Lifetime, OutputWritesEveryTextOnItsOwnLineAsBytes) {
  StringList list = ListOf({"abc", "", "x y", "\t\xC3\xA9\xFF "});
  list.GoToIndex(2);
  std::ostringstream out;
  out << list << ListOf({"z"});
  EXPECT_EQ("abc\n\nx y\n\t\xC3\xA9\xFF \nz\n", out.str());
  // Writing the list has to visit every element, yet must not move the current position set above.
  EXPECT_EQ(2, list.GetCurIndex());
  EXPECT_TRUE(CheckInvariants(list));
}

TEST(Lifetime, ConstructionFromTextsCopiesThemInOrderWithCurrentAtBase) {
  char changing[] = "x y";
  const StringList list{"a", "", changing, "\t\xC3\xA9\xFF"};
  changing[0] = 'z';
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"a", "", "x y", "\t\xC3\xA9\xFF"}), TextsOf(list));
  EXPECT_EQ(4, list.NumOfElements());
  EXPECT_EQ(1, list.AtBase());

  // Empty braces select the default constructor, so this covers the case of no texts.
  const StringList none{};
  EXPECT_TRUE(CheckInvariants(none));
  EXPECT_EQ(1, none.IsEmpty());
}

// Allocations alternate node, text, node, text, ...: the k-th failing throws -1 for a node
// (odd k) and -2 for a text (even k), and the texts made before it are released.
TEST(Lifetime, FailedConstructionFromTextsThrowsAndReleasesEverything) {
  const std::int64_t baseline = LiveAllocations();
  const std::int64_t failures = SweepThrowing(
      [] {
        const StringList list{"a", "bb", ""};
      },
      [&](const SweepRun &run) {
        EXPECT_EQ(CopyThrows(run), run.thrown) << "allocation " << run.k;
        // The caller never gets a list object from a throwing constructor, so nothing in the test
        // could free what was left behind.
        EXPECT_EQ(baseline, LiveAllocations()) << "allocation " << run.k << " failing";
      });
  // Three texts at two allocations each, the empty one included, give six points of failure.
  EXPECT_EQ(6, failures);
}

// Every operation that adds one text: the node is allocated first (-1), its buffer second
// (-2), and a failure of either leaves the list as it was and nothing allocated.
struct Adder {
  const char *name;
  ResultCode (*add)(StringList &list);
};

// The Insert entries compute indexes that are valid for every list used here: with three elements
// 1, 2 and 4, with none 1 each time. A rejected index would return before allocating, and the
// injected failure would never trigger.
const Adder kAdders[] = {
    {"AddToHead", [](StringList &list) { return list.AddToHead("new"); }},
    {"AddToTail", [](StringList &list) { return list.AddToTail("new"); }},
    {"InsAfter", [](StringList &list) { return list.InsAfter("new"); }},
    {"InsBefore", [](StringList &list) { return list.InsBefore("new"); }},
    {"InsertAtHead", [](StringList &list) { return list.Insert("new", 1); }},
    {"InsertInside",
     [](StringList &list) { return list.Insert("new", list.NumOfElements() / 2 + 1); }},
    {"InsertAfterTail",
     [](StringList &list) { return list.Insert("new", list.NumOfElements() + 1); }},
};

struct Position {
  const char *name;
  Texts texts;
  int current;
};

const Position kPositions[] = {
    {.name = "Empty", .texts = {}, .current = 0},
    {.name = "AtBase", .texts = kThree, .current = 0},
    {.name = "OnHead", .texts = kThree, .current = 1},
    {.name = "OnMiddle", .texts = kThree, .current = 2},
    {.name = "OnTail", .texts = kThree, .current = 3},
};

// GoogleTest finds these overloads by argument-dependent lookup and prints the name instead of the
// object's raw bytes.
void PrintTo(const Adder &adder, std::ostream *out) {
  *out << adder.name;
}
void PrintTo(const Position &position, std::ostream *out) {
  *out << position.name;
}

class AddingFailure : public ::testing::TestWithParam<std::tuple<Adder, Position>> {};

TEST_P(AddingFailure, LeavesListUnchangedAndNothingAllocated) {
  const auto &[adder, position] = GetParam();
  StringList list = ListAt(position.texts, position.current);
  const char *const current = list.Current();
  // Read once the list is filled, so its own elements are part of the baseline.
  const std::int64_t baseline = LiveAllocations();
  // Both failures hit the same list, so the second round also shows that the first left it usable.
  for (const std::int64_t k : {1, 2}) {
    ResultCode result = 0;
    {
      // Confined to its own block so that the injection is over before the checks below, which
      // allocate themselves when they collect the texts.
      FailAllocation failure(k);
      result = adder.add(list);
      EXPECT_TRUE(failure.Triggered());
    }
    EXPECT_EQ(-k, result) << "allocation " << k << " failing";
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(position.texts, TextsOf(list));
    EXPECT_EQ(static_cast<int>(position.texts.size()), list.NumOfElements());
    EXPECT_EQ(position.current, list.GetCurIndex());
    EXPECT_EQ(current, list.Current());
    EXPECT_EQ(baseline, LiveAllocations());
  }
  EXPECT_EQ(0, adder.add(list)) << "two allocations are all it needs";
  EXPECT_TRUE(CheckInvariants(list));
  // The successful addition keeps exactly its node and its text buffer.
  EXPECT_EQ(baseline + 2, LiveAllocations());
}

INSTANTIATE_TEST_SUITE_P(Lifetime, AddingFailure,
                         ::testing::Combine(::testing::ValuesIn(kAdders),
                                            ::testing::ValuesIn(kPositions)),
                         [](const auto &info) {
                           // Joined names such as "InsAfterOnTail" must be unique and free of
                           // spaces or punctuation, as GoogleTest requires of parameter names; new
                           // table entries have to keep to that.
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

} // namespace
