// Inserting, deleting and reordering at positions, and where the current position ends.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;
using Edit = std::function<ResultCode(StringList &)>;

// One row describes a list of texts with its current position at from, the edit to run on it, and
// the code, texts and position expected afterwards. In both positions 0 means base. A rejected
// edit repeats the starting texts and position.
struct EditCase {
  // GoogleTest makes this part of the test's name, so it has to be unique within its table and may
  // hold only letters, digits and underscores.
  const char *name;
  Texts texts;
  int from;
  Edit edit;
  ResultCode result;
  Texts after;
  int to;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const EditCase &c, std::ostream *out) {
  *out << c.name;
}

// The fixture has no state of its own; the eight tables below are all run through its single test
// body.
class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, GiveResultTextsAndPosition) {
  const EditCase &c = GetParam();
  StringList list = ListAt(c.texts, c.from);
  // Both counters are read after the list is built, so its own nodes and texts are left out of the
  // differences.
  const std::int64_t allocationsBefore = TotalAllocations();
  const std::int64_t liveBefore = LiveAllocations();
  EXPECT_EQ(c.result, c.edit(list));
  // The differences are taken directly after the edit, before TextsOf and the other checks can
  // allocate anything themselves.
  const std::int64_t allocated = TotalAllocations() - allocationsBefore;
  const std::int64_t kept = LiveAllocations() - liveBefore;
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(c.after, TextsOf(list));
  EXPECT_EQ(c.to, list.GetCurIndex());
  // An insertion costs a node and a text buffer; everything else allocates nothing, and a
  // deletion gives both back.
  const bool inserted = c.after.size() > c.texts.size();
  const bool deleted = c.after.size() < c.texts.size();
  // The total catches what the live count cannot: an edit that allocated a new buffer and freed
  // the old one would keep nothing extra, yet show up here. A rejected insertion leaves the size
  // unchanged and so must allocate nothing.
  EXPECT_EQ(inserted ? 2 : 0, allocated);
  EXPECT_EQ(inserted ? 2 : deleted ? -2 : 0, kept);
}

// The starting lists do not contain this text, so its place in the expected texts is unambiguous.
// The tables spell it out as "n" and have to change along with it.
const char *const kNew = "n";

Edit InsAfter() {
  return [](StringList &list) { return list.InsAfter(kNew); };
}
Edit InsBefore() {
  return [](StringList &list) { return list.InsBefore(kNew); };
}
// The index is captured by value because the returned function runs long after this call has
// ended.
Edit Insert(int index) {
  return [index](StringList &list) { return list.Insert(kNew, index); };
}
Edit Delete(int index) {
  return [index](StringList &list) { return list.Delete(index); };
}
Edit DeleteCurrent() {
  return [](StringList &list) { return list.DeleteCurrent(); };
}
Edit MoveForward() {
  return [](StringList &list) { return list.MoveForward(); };
}
Edit MoveBackward() {
  return [](StringList &list) { return list.MoveBackward(); };
}
Edit Swap(int i, int j) {
  return [i, j](StringList &list) { return list.swap(i, j); };
}

// These lists must stay above the tables that copy them. Objects at namespace scope in one source
// file are initialized in order of definition, so a table placed earlier would copy vectors not
// yet constructed.
const Texts kOne{"a"};
const Texts kTwo{"a", "b"};
const Texts kThree{"a", "b", "c"};
const Texts kFour{"a", "b", "c", "d"};

// GoogleTest calls this for each row and appends the result to the test name, as in
// InsAfter/Edits.GiveResultTextsAndPosition/OnHead.
std::string NameOf(const ::testing::TestParamInfo<EditCase> &info) {
  return info.param.name;
}

// The new element goes behind the current one and becomes current, so the position ends at from +
// 1. Base comes before the head, so inserting after it makes a new head: 0 becomes 1.
const EditCase kInsAfterCases[] = {
    {.name = "OnEmptyMakesOnlyElement",
     .texts = {},
     .from = 0,
     .edit = InsAfter(),
     .result = 0,
     .after = {"n"},
     .to = 1},
    {.name = "AtBaseMakesNewHead",
     .texts = kTwo,
     .from = 0,
     .edit = InsAfter(),
     .result = 0,
     .after = {"n", "a", "b"},
     .to = 1},
    {.name = "OnHead",
     .texts = kTwo,
     .from = 1,
     .edit = InsAfter(),
     .result = 0,
     .after = {"a", "n", "b"},
     .to = 2},
    {.name = "AtTailMakesNewTail",
     .texts = kTwo,
     .from = 2,
     .edit = InsAfter(),
     .result = 0,
     .after = {"a", "b", "n"},
     .to = 3},
    {.name = "OnOnlyElement",
     .texts = kOne,
     .from = 1,
     .edit = InsAfter(),
     .result = 0,
     .after = {"a", "n"},
     .to = 2},
};

INSTANTIATE_TEST_SUITE_P(InsAfter, Edits, ::testing::ValuesIn(kInsAfterCases), NameOf);

// The new element goes in front of the current one and becomes current, taking over its index: 2
// stays 2. In front of base means behind the tail, so a list of two at base ends at 3.
const EditCase kInsBeforeCases[] = {
    {.name = "OnEmptyMakesOnlyElement",
     .texts = {},
     .from = 0,
     .edit = InsBefore(),
     .result = 0,
     .after = {"n"},
     .to = 1},
    {.name = "AtBaseMakesNewTail",
     .texts = kTwo,
     .from = 0,
     .edit = InsBefore(),
     .result = 0,
     .after = {"a", "b", "n"},
     .to = 3},
    {.name = "AtHeadMakesNewHead",
     .texts = kTwo,
     .from = 1,
     .edit = InsBefore(),
     .result = 0,
     .after = {"n", "a", "b"},
     .to = 1},
    {.name = "OnTail",
     .texts = kTwo,
     .from = 2,
     .edit = InsBefore(),
     .result = 0,
     .after = {"a", "n", "b"},
     .to = 2},
    {.name = "OnOnlyElement",
     .texts = kOne,
     .from = 1,
     .edit = InsBefore(),
     .result = 0,
     .after = {"n", "a"},
     .to = 1},
};

INSTANTIATE_TEST_SUITE_P(InsBefore, Edits, ::testing::ValuesIn(kInsBeforeCases), NameOf);

// Indices from 1 to count + 1 are accepted, and the new element does not become current. The
// current element stays the same one, so its index grows by one when the insertion is at or before
// it: from 2, Insert(2) gives 3, while from 1 it stays 1. Base stays 0. The extreme integers
// demand a range check that does not overflow by calculating with the index.
const EditCase kInsertCases[] = {
    {.name = "OneOnEmptyKeepsBase",
     .texts = {},
     .from = 0,
     .edit = Insert(1),
     .result = 0,
     .after = {"n"},
     .to = 0},
    {.name = "ZeroOnEmptyRejected",
     .texts = {},
     .from = 0,
     .edit = Insert(0),
     .result = -3,
     .after = {},
     .to = 0},
    {.name = "TwoOnEmptyRejected",
     .texts = {},
     .from = 0,
     .edit = Insert(2),
     .result = -3,
     .after = {},
     .to = 0},
    {.name = "NegativeOnEmptyRejected",
     .texts = {},
     .from = 0,
     .edit = Insert(-1),
     .result = -3,
     .after = {},
     .to = 0},
    {.name = "AtCurrentIndexShiftsCurrent",
     .texts = kTwo,
     .from = 1,
     .edit = Insert(1),
     .result = 0,
     .after = {"n", "a", "b"},
     .to = 2},
    {.name = "AfterCurrentKeepsIndex",
     .texts = kTwo,
     .from = 1,
     .edit = Insert(2),
     .result = 0,
     .after = {"a", "n", "b"},
     .to = 1},
    {.name = "BeforeCurrentTailShiftsIt",
     .texts = kTwo,
     .from = 2,
     .edit = Insert(2),
     .result = 0,
     .after = {"a", "n", "b"},
     .to = 3},
    {.name = "PastTailAppends",
     .texts = kTwo,
     .from = 1,
     .edit = Insert(3),
     .result = 0,
     .after = {"a", "b", "n"},
     .to = 1},
    {.name = "AtBaseCurrentStaysAtBase",
     .texts = kTwo,
     .from = 0,
     .edit = Insert(1),
     .result = 0,
     .after = {"n", "a", "b"},
     .to = 0},
    {.name = "CountPlusTwoRejected",
     .texts = kTwo,
     .from = 2,
     .edit = Insert(4),
     .result = -3,
     .after = kTwo,
     .to = 2},
    {.name = "ZeroRejected",
     .texts = kTwo,
     .from = 2,
     .edit = Insert(0),
     .result = -3,
     .after = kTwo,
     .to = 2},
    {.name = "SmallestRejected",
     .texts = kTwo,
     .from = 1,
     .edit = Insert(INT_MIN),
     .result = -3,
     .after = kTwo,
     .to = 1},
    {.name = "LargestRejected",
     .texts = kTwo,
     .from = 1,
     .edit = Insert(INT_MAX),
     .result = -3,
     .after = kTwo,
     .to = 1},
};

INSTANTIATE_TEST_SUITE_P(Insert, Edits, ::testing::ValuesIn(kInsertCases), NameOf);

// Deletion accepts 1 to count. From index 2, Delete(1) and Delete(2) both end at 1, for different
// reasons: in the first case "b" is still current and has moved up, in the second "b" is gone and
// its predecessor "a" takes over. The predecessor of the head is base, hence 0. Deleting behind
// the current element changes nothing for it.
const EditCase kDeleteCases[] = {
    {.name = "OnEmptyRejected",
     .texts = {},
     .from = 0,
     .edit = Delete(1),
     .result = -1,
     .after = {},
     .to = 0},
    {.name = "ZeroRejected",
     .texts = kThree,
     .from = 2,
     .edit = Delete(0),
     .result = -1,
     .after = kThree,
     .to = 2},
    {.name = "NegativeRejected",
     .texts = kThree,
     .from = 2,
     .edit = Delete(-1),
     .result = -1,
     .after = kThree,
     .to = 2},
    {.name = "PastTailRejected",
     .texts = kThree,
     .from = 2,
     .edit = Delete(4),
     .result = -1,
     .after = kThree,
     .to = 2},
    {.name = "SmallestRejected",
     .texts = kThree,
     .from = 2,
     .edit = Delete(INT_MIN),
     .result = -1,
     .after = kThree,
     .to = 2},
    {.name = "BeforeCurrentShiftsIndex",
     .texts = kThree,
     .from = 2,
     .edit = Delete(1),
     .result = 0,
     .after = {"b", "c"},
     .to = 1},
    {.name = "AfterCurrentKeepsIt",
     .texts = kThree,
     .from = 2,
     .edit = Delete(3),
     .result = 0,
     .after = {"a", "b"},
     .to = 2},
    {.name = "CurrentHandsOverToPredecessor",
     .texts = kThree,
     .from = 2,
     .edit = Delete(2),
     .result = 0,
     .after = {"a", "c"},
     .to = 1},
    {.name = "CurrentHeadHandsOverToBase",
     .texts = kThree,
     .from = 1,
     .edit = Delete(1),
     .result = 0,
     .after = {"b", "c"},
     .to = 0},
    {.name = "CurrentTailHandsOverToNewTail",
     .texts = kThree,
     .from = 3,
     .edit = Delete(3),
     .result = 0,
     .after = {"a", "b"},
     .to = 2},
    {.name = "AtBaseStaysAtBase",
     .texts = kThree,
     .from = 0,
     .edit = Delete(2),
     .result = 0,
     .after = {"a", "c"},
     .to = 0},
    {.name = "OnlyElementCurrentLeavesEmpty",
     .texts = kOne,
     .from = 1,
     .edit = Delete(1),
     .result = 0,
     .after = {},
     .to = 0},
    {.name = "OnlyElementAtBaseLeavesEmpty",
     .texts = kOne,
     .from = 0,
     .edit = Delete(1),
     .result = 0,
     .after = {},
     .to = 0},
    {.name = "TailOfTwoKeepsCurrentHead",
     .texts = kTwo,
     .from = 1,
     .edit = Delete(2),
     .result = 0,
     .after = {"a"},
     .to = 1},
};

INSTANTIATE_TEST_SUITE_P(Delete, Edits, ::testing::ValuesIn(kDeleteCases), NameOf);

// An empty list is also at base, so the two failures overlap, and emptiness has to be tested first
// to give -1 instead of -2. On success the predecessor becomes current, which is base when the
// head goes.
const EditCase kDeleteCurrentCases[] = {
    {.name = "OnEmptyFails",
     .texts = {},
     .from = 0,
     .edit = DeleteCurrent(),
     .result = -1,
     .after = {},
     .to = 0},
    {.name = "AtBaseFails",
     .texts = kTwo,
     .from = 0,
     .edit = DeleteCurrent(),
     .result = -2,
     .after = kTwo,
     .to = 0},
    {.name = "HeadHandsOverToBase",
     .texts = kTwo,
     .from = 1,
     .edit = DeleteCurrent(),
     .result = 0,
     .after = {"b"},
     .to = 0},
    {.name = "TailHandsOverToNewTail",
     .texts = kTwo,
     .from = 2,
     .edit = DeleteCurrent(),
     .result = 0,
     .after = {"a"},
     .to = 1},
    {.name = "MiddleHandsOverToPredecessor",
     .texts = kThree,
     .from = 2,
     .edit = DeleteCurrent(),
     .result = 0,
     .after = {"a", "c"},
     .to = 1},
    {.name = "OnlyElementLeavesEmpty",
     .texts = kOne,
     .from = 1,
     .edit = DeleteCurrent(),
     .result = 0,
     .after = {},
     .to = 0},
};

INSTANTIATE_TEST_SUITE_P(DeleteCurrent, Edits, ::testing::ValuesIn(kDeleteCurrentCases), NameOf);

// The current element changes places with its successor and stays current. From the tail it passes
// base and becomes the head, with the others keeping their order: a, b, c, d turns into d, a, b,
// c. Exchanging tail and head would give d, b, c, a, which only a list of four or three can tell
// apart, not one of two.
const EditCase kMoveForwardCases[] = {
    {.name = "OnEmptyFails",
     .texts = {},
     .from = 0,
     .edit = MoveForward(),
     .result = -1,
     .after = {},
     .to = 0},
    {.name = "AtBaseFails",
     .texts = kTwo,
     .from = 0,
     .edit = MoveForward(),
     .result = -2,
     .after = kTwo,
     .to = 0},
    {.name = "OnlyElementStays",
     .texts = kOne,
     .from = 1,
     .edit = MoveForward(),
     .result = 0,
     .after = kOne,
     .to = 1},
    {.name = "HeadOfTwoExchanges",
     .texts = kTwo,
     .from = 1,
     .edit = MoveForward(),
     .result = 0,
     .after = {"b", "a"},
     .to = 2},
    {.name = "TailOfTwoPassesBase",
     .texts = kTwo,
     .from = 2,
     .edit = MoveForward(),
     .result = 0,
     .after = {"b", "a"},
     .to = 1},
    {.name = "HeadOfThree",
     .texts = kThree,
     .from = 1,
     .edit = MoveForward(),
     .result = 0,
     .after = {"b", "a", "c"},
     .to = 2},
    {.name = "MiddleBecomesTail",
     .texts = kThree,
     .from = 2,
     .edit = MoveForward(),
     .result = 0,
     .after = {"a", "c", "b"},
     .to = 3},
    {.name = "TailBecomesHead",
     .texts = kThree,
     .from = 3,
     .edit = MoveForward(),
     .result = 0,
     .after = {"c", "a", "b"},
     .to = 1},
    {.name = "TailOfFourKeepsTheOthersOrder",
     .texts = kFour,
     .from = 4,
     .edit = MoveForward(),
     .result = 0,
     .after = {"d", "a", "b", "c"},
     .to = 1},
};

INSTANTIATE_TEST_SUITE_P(MoveForward, Edits, ::testing::ValuesIn(kMoveForwardCases), NameOf);

// This mirrors MoveForward: the head passes base and becomes the tail, so a, b, c, d turns into b,
// c, d, a with current at 4. As there, a single element succeeds without changing anything, and an
// empty list reports -1 before base can report -2.
const EditCase kMoveBackwardCases[] = {
    {.name = "OnEmptyFails",
     .texts = {},
     .from = 0,
     .edit = MoveBackward(),
     .result = -1,
     .after = {},
     .to = 0},
    {.name = "AtBaseFails",
     .texts = kTwo,
     .from = 0,
     .edit = MoveBackward(),
     .result = -2,
     .after = kTwo,
     .to = 0},
    {.name = "OnlyElementStays",
     .texts = kOne,
     .from = 1,
     .edit = MoveBackward(),
     .result = 0,
     .after = kOne,
     .to = 1},
    {.name = "HeadOfTwoPassesBase",
     .texts = kTwo,
     .from = 1,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"b", "a"},
     .to = 2},
    {.name = "TailOfTwoExchanges",
     .texts = kTwo,
     .from = 2,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"b", "a"},
     .to = 1},
    {.name = "TailOfThree",
     .texts = kThree,
     .from = 3,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"a", "c", "b"},
     .to = 2},
    {.name = "MiddleBecomesHead",
     .texts = kThree,
     .from = 2,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"b", "a", "c"},
     .to = 1},
    {.name = "HeadBecomesTail",
     .texts = kThree,
     .from = 1,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"b", "c", "a"},
     .to = 3},
    {.name = "HeadOfFourKeepsTheOthersOrder",
     .texts = kFour,
     .from = 1,
     .edit = MoveBackward(),
     .result = 0,
     .after = {"b", "c", "d", "a"},
     .to = 4},
};

INSTANTIATE_TEST_SUITE_P(MoveBackward, Edits, ::testing::ValuesIn(kMoveBackwardCases), NameOf);

// Current follows its text: at 1, swapping 1 and 3 takes it to 3, and the other way round. Equal
// indices succeed without a change only when they are valid. Swap(4, 4) on three elements gives
// -1, so the range has to be checked before equality can end the call early.
const EditCase kSwapCases[] = {
    {.name = "OnEmptyRejected",
     .texts = {},
     .from = 0,
     .edit = Swap(1, 1),
     .result = -1,
     .after = {},
     .to = 0},
    {.name = "FirstZeroRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(0, 1),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "SecondZeroRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(1, 0),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "FirstPastTailRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(4, 1),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "SecondPastTailRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(1, 4),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "NegativeRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(-1, 2),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "SameInvalidIndexRejected",
     .texts = kThree,
     .from = 1,
     .edit = Swap(4, 4),
     .result = -1,
     .after = kThree,
     .to = 1},
    {.name = "SameIndexChangesNothing",
     .texts = kThree,
     .from = 2,
     .edit = Swap(2, 2),
     .result = 0,
     .after = kThree,
     .to = 2},
    {.name = "CurrentFirstFollowsItsText",
     .texts = kThree,
     .from = 1,
     .edit = Swap(1, 3),
     .result = 0,
     .after = {"c", "b", "a"},
     .to = 3},
    {.name = "CurrentSecondFollowsItsText",
     .texts = kThree,
     .from = 3,
     .edit = Swap(1, 3),
     .result = 0,
     .after = {"c", "b", "a"},
     .to = 1},
    {.name = "CurrentElsewhereStays",
     .texts = kThree,
     .from = 2,
     .edit = Swap(3, 1),
     .result = 0,
     .after = {"c", "b", "a"},
     .to = 2},
    {.name = "AtBaseStaysAtBase",
     .texts = kThree,
     .from = 0,
     .edit = Swap(1, 2),
     .result = 0,
     .after = {"b", "a", "c"},
     .to = 0},
    {.name = "TwoElementsExchange",
     .texts = kTwo,
     .from = 2,
     .edit = Swap(2, 1),
     .result = 0,
     .after = {"b", "a"},
     .to = 1},
};

INSTANTIATE_TEST_SUITE_P(Swap, Edits, ::testing::ValuesIn(kSwapCases), NameOf);

TEST(Editing, InsertRejectsBadIndexBeforeAllocating) {
  StringList list = ListOf({"a"});
  // With one element, 1 and 2 are the valid indices, so 3 is the first one too large.
  for (const int index : {0, -1, 3, INT_MIN, INT_MAX}) {
    // The first allocation is set to fail, which turns any attempt to create a node into something
    // visible. The returned code alone would not show whether a node had been made and freed
    // again.
    FailAllocation failure(1);
    EXPECT_EQ(-3, list.Insert("n", index)) << index;
    EXPECT_FALSE(failure.Triggered()) << "index " << index << " reached node creation";
    EXPECT_TRUE(CheckInvariants(list));
  }
  EXPECT_EQ(Texts{"a"}, TextsOf(list));
}

TEST(Editing, InsertedTextIsACopy) {
  StringList list;
  // A writable array is needed here, since the test overwrites the caller's text after inserting
  // it.
  char buffer[] = "abc";
  ASSERT_EQ(0, list.InsAfter(buffer));
  ASSERT_EQ(0, list.InsBefore(buffer));
  ASSERT_EQ(0, list.Insert(buffer, 1));
  // A list that had kept the pointer instead of a copy would now read "zbc" in the three places.
  buffer[0] = 'z';
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"abc", "abc", "abc"}), TextsOf(list));
}

// Test02's pattern: the list empties from the back to the front.
TEST(Editing, DeleteCurrentFromTailEmptiesBackToFront) {
  StringList list = ListOf(kThree);
  list.GoToTail();
  // The counter is both the number of elements left and the expected position. Deleting the tail
  // hands current to its predecessor, the new tail, so no new GoToTail is needed: 2, then 1, then
  // 0 for base.
  for (int remaining = 2; remaining >= 0; --remaining) {
    EXPECT_EQ(0, list.DeleteCurrent());
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(Texts(kThree.begin(), kThree.begin() + remaining), TextsOf(list));
    EXPECT_EQ(remaining, list.GetCurIndex());
  }
  EXPECT_EQ(-1, list.DeleteCurrent()) << "empty, not at base";
}

// `count` moves carry the element once around the ring, over base, back to where it began.
TEST(Editing, CountMovesRestoreTheOrder) {
  const Texts texts{"a", "b", "c", "d", "e"};
  for (std::size_t size = 1; size <= texts.size(); ++size) {
    const Texts start(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(size));
    const int count = static_cast<int>(size);
    // Starting from each index puts the step over base at a different point of the tour. With
    // three elements and "b" moving forward, a, b, c becomes a, c, b, then b, a, c over base, then
    // a, b, c again.
    for (int from = 1; from <= count; ++from) {
      for (const bool forward : {true, false}) {
        StringList list = ListAt(start, from);
        // The address identifies the element: Current must return this very buffer after each
        // move, which a move that exchanged texts between nodes and left current behind would not
        // do.
        const char *const moving = list.Current();
        for (int move = 0; move < count; ++move) {
          // A failed step ends the whole test, because later moves on a damaged ring would say
          // nothing useful and might not end.
          ASSERT_EQ(0, forward ? list.MoveForward() : list.MoveBackward());
          ASSERT_TRUE(CheckInvariants(list));
          EXPECT_EQ(moving, list.Current()) << "the node moves with its text";
        }
        EXPECT_EQ(start, TextsOf(list)) << size << " elements from " << from;
        EXPECT_EQ(from, list.GetCurIndex()) << size << " elements from " << from;
      }
    }
  }
}

TEST(Editing, MovesAreUndoneByTheOppositeMove) {
  // From 4 the forward move passes base and makes "d" the head, and the backward move has to take
  // it over base again. The other starts need only exchanges of neighbours.
  for (int from = 1; from <= 4; ++from) {
    StringList list = ListAt(kFour, from);
    ASSERT_EQ(0, list.MoveForward());
    ASSERT_EQ(0, list.MoveBackward());
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(kFour, TextsOf(list));
    EXPECT_EQ(from, list.GetCurIndex());
  }
}

TEST(Editing, SwapExchangesBuffersWithoutCopying) {
  StringList list = ListOf(kThree);
  // The addresses are taken before the swap and looked for at the opposite index afterwards. Equal
  // texts in new buffers would not pass, so pointers obtained earlier remain valid, but belong to
  // another index.
  const char *const first = list[1];
  const char *const third = list[3];
  ASSERT_EQ(0, list.swap(1, 3));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(third, list[1]);
  EXPECT_EQ(first, list[3]);
}

TEST(Editing, SwapCarriesLengths) {
  StringList list = ListOf({"", "long text"});
  // The empty text is made current before the swap, so its move from index 1 to 2 can be followed.
  list.GoToIndex(1);
  ASSERT_EQ(0, list.swap(1, 2));
  EXPECT_TRUE(CheckInvariants(list));
  // "long text" has 4 + 1 + 4 = 9 characters. If the length stayed with the position instead of
  // going with the text, index 1 would still report 0.
  EXPECT_EQ(9U, list.LenOfElm(1));
  EXPECT_EQ(0U, list.LenOfElm(2));
  EXPECT_EQ(0U, list.LenOfCurrent()) << "current follows the empty text";
}

} // namespace
