// Inserting, deleting and reordering at positions, and where the current position ends.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
using Edit = std::function<ResultCode(StringList &)>;

struct EditCase {
  const char *name;
  Texts texts;
  int from;
  Edit edit;
  ResultCode result;
  Texts after;
  int to;
};

void PrintTo(const EditCase &c, std::ostream *out) {
  *out << c.name;
}

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, GiveResultTextsAndPosition) {
  const EditCase &c = GetParam();
  StringList list = ListAt(c.texts, c.from);
  const std::int64_t allocationsBefore = TotalAllocations();
  const std::int64_t liveBefore = LiveAllocations();
  EXPECT_EQ(c.result, c.edit(list));
  const std::int64_t allocated = TotalAllocations() - allocationsBefore;
  const std::int64_t kept = LiveAllocations() - liveBefore;
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(c.after, TextsOf(list));
  EXPECT_EQ(c.to, list.GetCurIndex());
  // An insertion costs a record and a text buffer; everything else allocates nothing, and a
  // deletion gives both back.
  const bool inserted = c.after.size() > c.texts.size();
  const bool deleted = c.after.size() < c.texts.size();
  EXPECT_EQ(inserted ? 2 : 0, allocated);
  EXPECT_EQ(inserted ? 2 : deleted ? -2 : 0, kept);
}

const char *const kNew = "n";

Edit InsAfter() {
  return [](StringList &list) { return list.InsAfter(kNew); };
}
Edit InsBefore() {
  return [](StringList &list) { return list.InsBefore(kNew); };
}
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

const Texts kOne{"a"};
const Texts kTwo{"a", "b"};
const Texts kThree{"a", "b", "c"};
const Texts kFour{"a", "b", "c", "d"};

std::string NameOf(const ::testing::TestParamInfo<EditCase> &info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    InsAfter, Edits,
    ::testing::Values(EditCase{"OnEmptyMakesOnlyElement", {}, 0, InsAfter(), 0, {"n"}, 1},
                      EditCase{"AtBaseMakesNewHead", kTwo, 0, InsAfter(), 0, {"n", "a", "b"}, 1},
                      EditCase{"OnHead", kTwo, 1, InsAfter(), 0, {"a", "n", "b"}, 2},
                      EditCase{"AtTailMakesNewTail", kTwo, 2, InsAfter(), 0, {"a", "b", "n"}, 3},
                      EditCase{"OnOnlyElement", kOne, 1, InsAfter(), 0, {"a", "n"}, 2}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    InsBefore, Edits,
    ::testing::Values(EditCase{"OnEmptyMakesOnlyElement", {}, 0, InsBefore(), 0, {"n"}, 1},
                      EditCase{"AtBaseMakesNewTail", kTwo, 0, InsBefore(), 0, {"a", "b", "n"}, 3},
                      EditCase{"AtHeadMakesNewHead", kTwo, 1, InsBefore(), 0, {"n", "a", "b"}, 1},
                      EditCase{"OnTail", kTwo, 2, InsBefore(), 0, {"a", "n", "b"}, 2},
                      EditCase{"OnOnlyElement", kOne, 1, InsBefore(), 0, {"n", "a"}, 1}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    Insert, Edits,
    ::testing::Values(
        EditCase{"OneOnEmptyKeepsBase", {}, 0, Insert(1), 0, {"n"}, 0},
        EditCase{"ZeroOnEmptyRejected", {}, 0, Insert(0), -3, {}, 0},
        EditCase{"TwoOnEmptyRejected", {}, 0, Insert(2), -3, {}, 0},
        EditCase{"NegativeOnEmptyRejected", {}, 0, Insert(-1), -3, {}, 0},
        EditCase{"AtCurrentIndexShiftsCurrent", kTwo, 1, Insert(1), 0, {"n", "a", "b"}, 2},
        EditCase{"AfterCurrentKeepsIndex", kTwo, 1, Insert(2), 0, {"a", "n", "b"}, 1},
        EditCase{"BeforeCurrentTailShiftsIt", kTwo, 2, Insert(2), 0, {"a", "n", "b"}, 3},
        EditCase{"PastTailAppends", kTwo, 1, Insert(3), 0, {"a", "b", "n"}, 1},
        EditCase{"AtBaseCurrentStaysAtBase", kTwo, 0, Insert(1), 0, {"n", "a", "b"}, 0},
        EditCase{"CountPlusTwoRejected", kTwo, 2, Insert(4), -3, kTwo, 2},
        EditCase{"ZeroRejected", kTwo, 2, Insert(0), -3, kTwo, 2},
        EditCase{"SmallestRejected", kTwo, 1, Insert(INT_MIN), -3, kTwo, 1},
        EditCase{"LargestRejected", kTwo, 1, Insert(INT_MAX), -3, kTwo, 1}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    Delete, Edits,
    ::testing::Values(
        EditCase{"OnEmptyRejected", {}, 0, Delete(1), -1, {}, 0},
        EditCase{"ZeroRejected", kThree, 2, Delete(0), -1, kThree, 2},
        EditCase{"NegativeRejected", kThree, 2, Delete(-1), -1, kThree, 2},
        EditCase{"PastTailRejected", kThree, 2, Delete(4), -1, kThree, 2},
        EditCase{"SmallestRejected", kThree, 2, Delete(INT_MIN), -1, kThree, 2},
        EditCase{"BeforeCurrentShiftsIndex", kThree, 2, Delete(1), 0, {"b", "c"}, 1},
        EditCase{"AfterCurrentKeepsIt", kThree, 2, Delete(3), 0, {"a", "b"}, 2},
        EditCase{"CurrentHandsOverToPredecessor", kThree, 2, Delete(2), 0, {"a", "c"}, 1},
        EditCase{"CurrentHeadHandsOverToBase", kThree, 1, Delete(1), 0, {"b", "c"}, 0},
        EditCase{"CurrentTailHandsOverToNewTail", kThree, 3, Delete(3), 0, {"a", "b"}, 2},
        EditCase{"AtBaseStaysAtBase", kThree, 0, Delete(2), 0, {"a", "c"}, 0},
        EditCase{"OnlyElementCurrentLeavesEmpty", kOne, 1, Delete(1), 0, {}, 0},
        EditCase{"OnlyElementAtBaseLeavesEmpty", kOne, 0, Delete(1), 0, {}, 0},
        EditCase{"TailOfTwoKeepsCurrentHead", kTwo, 1, Delete(2), 0, {"a"}, 1}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    DeleteCurrent, Edits,
    ::testing::Values(
        EditCase{"OnEmptyFails", {}, 0, DeleteCurrent(), -1, {}, 0},
        EditCase{"AtBaseFails", kTwo, 0, DeleteCurrent(), -2, kTwo, 0},
        EditCase{"HeadHandsOverToBase", kTwo, 1, DeleteCurrent(), 0, {"b"}, 0},
        EditCase{"TailHandsOverToNewTail", kTwo, 2, DeleteCurrent(), 0, {"a"}, 1},
        EditCase{"MiddleHandsOverToPredecessor", kThree, 2, DeleteCurrent(), 0, {"a", "c"}, 1},
        EditCase{"OnlyElementLeavesEmpty", kOne, 1, DeleteCurrent(), 0, {}, 0}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    MoveForward, Edits,
    ::testing::Values(
        EditCase{"OnEmptyFails", {}, 0, MoveForward(), -1, {}, 0},
        EditCase{"AtBaseFails", kTwo, 0, MoveForward(), -2, kTwo, 0},
        EditCase{"OnlyElementStays", kOne, 1, MoveForward(), 0, kOne, 1},
        EditCase{"HeadOfTwoExchanges", kTwo, 1, MoveForward(), 0, {"b", "a"}, 2},
        EditCase{"TailOfTwoPassesBase", kTwo, 2, MoveForward(), 0, {"b", "a"}, 1},
        EditCase{"HeadOfThree", kThree, 1, MoveForward(), 0, {"b", "a", "c"}, 2},
        EditCase{"MiddleBecomesTail", kThree, 2, MoveForward(), 0, {"a", "c", "b"}, 3},
        EditCase{"TailBecomesHead", kThree, 3, MoveForward(), 0, {"c", "a", "b"}, 1},
        EditCase{
            "TailOfFourKeepsTheOthersOrder", kFour, 4, MoveForward(), 0, {"d", "a", "b", "c"}, 1}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    MoveBackward, Edits,
    ::testing::Values(
        EditCase{"OnEmptyFails", {}, 0, MoveBackward(), -1, {}, 0},
        EditCase{"AtBaseFails", kTwo, 0, MoveBackward(), -2, kTwo, 0},
        EditCase{"OnlyElementStays", kOne, 1, MoveBackward(), 0, kOne, 1},
        EditCase{"HeadOfTwoPassesBase", kTwo, 1, MoveBackward(), 0, {"b", "a"}, 2},
        EditCase{"TailOfTwoExchanges", kTwo, 2, MoveBackward(), 0, {"b", "a"}, 1},
        EditCase{"TailOfThree", kThree, 3, MoveBackward(), 0, {"a", "c", "b"}, 2},
        EditCase{"MiddleBecomesHead", kThree, 2, MoveBackward(), 0, {"b", "a", "c"}, 1},
        EditCase{"HeadBecomesTail", kThree, 1, MoveBackward(), 0, {"b", "c", "a"}, 3},
        EditCase{
            "HeadOfFourKeepsTheOthersOrder", kFour, 1, MoveBackward(), 0, {"b", "c", "d", "a"}, 4}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    Swap, Edits,
    ::testing::Values(
        EditCase{"OnEmptyRejected", {}, 0, Swap(1, 1), -1, {}, 0},
        EditCase{"FirstZeroRejected", kThree, 1, Swap(0, 1), -1, kThree, 1},
        EditCase{"SecondZeroRejected", kThree, 1, Swap(1, 0), -1, kThree, 1},
        EditCase{"FirstPastTailRejected", kThree, 1, Swap(4, 1), -1, kThree, 1},
        EditCase{"SecondPastTailRejected", kThree, 1, Swap(1, 4), -1, kThree, 1},
        EditCase{"NegativeRejected", kThree, 1, Swap(-1, 2), -1, kThree, 1},
        EditCase{"SameInvalidIndexRejected", kThree, 1, Swap(4, 4), -1, kThree, 1},
        EditCase{"SameIndexChangesNothing", kThree, 2, Swap(2, 2), 0, kThree, 2},
        EditCase{"CurrentFirstFollowsItsText", kThree, 1, Swap(1, 3), 0, {"c", "b", "a"}, 3},
        EditCase{"CurrentSecondFollowsItsText", kThree, 3, Swap(1, 3), 0, {"c", "b", "a"}, 1},
        EditCase{"CurrentElsewhereStays", kThree, 2, Swap(3, 1), 0, {"c", "b", "a"}, 2},
        EditCase{"AtBaseStaysAtBase", kThree, 0, Swap(1, 2), 0, {"b", "a", "c"}, 0},
        EditCase{"TwoElementsExchange", kTwo, 2, Swap(2, 1), 0, {"b", "a"}, 1}),
    NameOf);

TEST(Editing, InsertRejectsBadIndexBeforeAllocating) {
  StringList list = ListOf({"a"});
  for (const int index : {0, -1, 3, INT_MIN, INT_MAX}) {
    FailAllocation failure(1);
    EXPECT_EQ(-3, list.Insert("n", index)) << index;
    EXPECT_FALSE(failure.Triggered()) << "index " << index << " reached node creation";
    EXPECT_TRUE(CheckInvariants(list));
  }
  EXPECT_EQ(Texts{"a"}, TextsOf(list));
}

TEST(Editing, InsertedTextIsACopy) {
  StringList list;
  char buffer[] = "abc";
  ASSERT_EQ(0, list.InsAfter(buffer));
  ASSERT_EQ(0, list.InsBefore(buffer));
  ASSERT_EQ(0, list.Insert(buffer, 1));
  buffer[0] = 'z';
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"abc", "abc", "abc"}), TextsOf(list));
}

// Test02's pattern: the list empties from the back to the front.
TEST(Editing, DeleteCurrentFromTailEmptiesBackToFront) {
  StringList list = ListOf(kThree);
  list.GoToTail();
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
    for (int from = 1; from <= count; ++from) {
      for (const bool forward : {true, false}) {
        StringList list = ListAt(start, from);
        const char *const moving = list.Current();
        for (int move = 0; move < count; ++move) {
          ASSERT_EQ(0, forward ? list.MoveForward() : list.MoveBackward());
          ASSERT_TRUE(CheckInvariants(list));
          EXPECT_EQ(moving, list.Current()) << "the record moves with its text";
        }
        EXPECT_EQ(start, TextsOf(list)) << size << " elements from " << from;
        EXPECT_EQ(from, list.GetCurIndex()) << size << " elements from " << from;
      }
    }
  }
}

TEST(Editing, MovesAreUndoneByTheOppositeMove) {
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
  const char *const first = list[1];
  const char *const third = list[3];
  ASSERT_EQ(0, list.swap(1, 3));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(third, list[1]);
  EXPECT_EQ(first, list[3]);
}

TEST(Editing, SwapCarriesLengths) {
  StringList list = ListOf({"", "long text"});
  list.GoToIndex(1);
  ASSERT_EQ(0, list.swap(1, 2));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(9U, list.LenOfElm(1));
  EXPECT_EQ(0U, list.LenOfElm(2));
  EXPECT_EQ(0U, list.LenOfCurrent()) << "current follows the empty text";
}

} // namespace
