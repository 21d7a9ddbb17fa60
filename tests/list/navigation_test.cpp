// Moving the current position around the ring, position queries and reading elements.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// The ErrorCode that `call` throws, or nothing when it returns.
template <typename Call> std::optional<ErrorCode> ThrownBy(Call call) {
  try {
    call();
  } catch (const ErrorCode &code) {
    return code;
  }
  return std::nullopt;
}

const Texts kOne{"a"};
const Texts kTwo{"a", "b"};
const Texts kThree{"a", "b", "c"};

struct MoveCase {
  const char *name;
  Texts texts;
  int from;
  std::function<ResultCode(StringList &)> move;
  ResultCode result;
  int to;
};

void PrintTo(const MoveCase &c, std::ostream *out) {
  *out << c.name;
}

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, GiveResultAndPosition) {
  const MoveCase &c = GetParam();
  StringList list = ListAt(c.texts, c.from);
  const std::int64_t allocationsBefore = TotalAllocations();
  EXPECT_EQ(c.result, c.move(list));
  EXPECT_EQ(allocationsBefore, TotalAllocations()) << "moves allocate nothing";
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(c.to, list.GetCurIndex());
  EXPECT_EQ(c.texts, TextsOf(list)) << "moves never relink";
}

ResultCode Head(StringList &list) {
  return list.GoToHead();
}
ResultCode Tail(StringList &list) {
  return list.GoToTail();
}
ResultCode Next(StringList &list) {
  return list.GoToNext();
}
ResultCode Prev(StringList &list) {
  return list.GoToPrev();
}
std::function<ResultCode(StringList &)> Index(int index) {
  return [index](StringList &list) { return list.GoToIndex(index); };
}

INSTANTIATE_TEST_SUITE_P(
    Navigation, Moves,
    ::testing::Values(MoveCase{"HeadOnEmptyFails", {}, 0, Head, -1, 0},
                      MoveCase{"HeadFromBaseOfOne", kOne, 0, Head, 0, 1},
                      MoveCase{"HeadFromBase", kThree, 0, Head, 0, 1},
                      MoveCase{"HeadFromTail", kThree, 3, Head, 0, 1},
                      MoveCase{"TailOnEmptyFails", {}, 0, Tail, -1, 0},
                      MoveCase{"TailFromBaseOfOne", kOne, 0, Tail, 0, 1},
                      MoveCase{"TailFromBase", kThree, 0, Tail, 0, 3},
                      MoveCase{"TailFromHead", kThree, 1, Tail, 0, 3},
                      MoveCase{"NextOnEmptyStaysAtBase", {}, 0, Next, 0, 0},
                      MoveCase{"NextFromBaseReachesHead", kThree, 0, Next, 0, 1},
                      MoveCase{"NextFromMiddle", kThree, 2, Next, 0, 3},
                      MoveCase{"NextFromTailReachesBase", kThree, 3, Next, 0, 0},
                      MoveCase{"NextFromOnlyElementReachesBase", kOne, 1, Next, 0, 0},
                      MoveCase{"NextFromBaseOfOneReachesIt", kOne, 0, Next, 0, 1},
                      MoveCase{"PrevOnEmptyStaysAtBase", {}, 0, Prev, 0, 0},
                      MoveCase{"PrevFromBaseReachesTail", kThree, 0, Prev, 0, 3},
                      MoveCase{"PrevFromMiddle", kThree, 2, Prev, 0, 1},
                      MoveCase{"PrevFromHeadReachesBase", kThree, 1, Prev, 0, 0},
                      MoveCase{"PrevFromOnlyElementReachesBase", kOne, 1, Prev, 0, 0},
                      MoveCase{"PrevFromTailOfTwo", kTwo, 2, Prev, 0, 1},
                      MoveCase{"IndexOneOnEmptyFails", {}, 0, Index(1), -1, 0},
                      MoveCase{"IndexZeroKeepsPosition", kThree, 2, Index(0), -1, 2},
                      MoveCase{"NegativeIndexKeepsPosition", kThree, 2, Index(-1), -1, 2},
                      MoveCase{"IndexPastTailKeepsPosition", kThree, 2, Index(4), -1, 2},
                      MoveCase{"IndexPastTailKeepsBase", kThree, 0, Index(4), -1, 0},
                      MoveCase{"SmallestIndexKeepsPosition", kThree, 1, Index(INT_MIN), -1, 1},
                      MoveCase{"LargestIndexKeepsPosition", kThree, 3, Index(INT_MAX), -1, 3},
                      MoveCase{"IndexOfTailFromBase", kThree, 0, Index(3), 0, 3},
                      MoveCase{"IndexOfHeadFromTail", kThree, 3, Index(1), 0, 1},
                      MoveCase{"IndexOfOnlyElement", kOne, 0, Index(1), 0, 1},
                      MoveCase{"IndexOfTailOfTwo", kTwo, 1, Index(2), 0, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct QueryCase {
  const char *name;
  Texts texts;
  int current;
  int atBase;
  int atHead;
  int atTail;
  const char *text; // Current(); null where it must be null
  std::optional<ErrorCode> lenThrown;
};

void PrintTo(const QueryCase &c, std::ostream *out) {
  *out << c.name;
}

class Queries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Queries, DescribeThePosition) {
  const QueryCase &c = GetParam();
  const StringList list = ListAt(c.texts, c.current);
  const std::int64_t allocationsBefore = TotalAllocations();
  EXPECT_EQ(c.atBase, list.AtBase());
  EXPECT_EQ(c.atHead, list.AtHead());
  EXPECT_EQ(c.atTail, list.AtTail());
  EXPECT_EQ(c.current, list.GetCurIndex());
  if (c.text == nullptr) {
    EXPECT_EQ(nullptr, list.Current());
  } else {
    ASSERT_NE(nullptr, list.Current());
    EXPECT_STREQ(c.text, list.Current());
  }
  std::uint32_t len = 0;
  EXPECT_EQ(c.lenThrown, ThrownBy([&] { len = list.LenOfCurrent(); }));
  if (!c.lenThrown) {
    EXPECT_EQ(std::string(c.text).size(), len);
  }
  EXPECT_EQ(allocationsBefore, TotalAllocations());
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(c.current, list.GetCurIndex()) << "queries never move";
}

// The middle element's text is empty: it is a text, not a missing one.
const Texts kWithEmpty{"a", "", "ccc"};

INSTANTIATE_TEST_SUITE_P(
    Navigation, Queries,
    ::testing::Values(QueryCase{"Empty", {}, 0, 1, -1, -1, nullptr, -1},
                      QueryCase{"OneAtBase", kOne, 0, 1, -1, -1, nullptr, -2},
                      QueryCase{"OneOnIt", kOne, 1, 0, 1, 1, "a", std::nullopt},
                      QueryCase{"TwoAtBase", kTwo, 0, 1, -1, -1, nullptr, -2},
                      QueryCase{"TwoOnHead", kTwo, 1, 0, 1, 0, "a", std::nullopt},
                      QueryCase{"TwoOnTail", kTwo, 2, 0, 0, 1, "b", std::nullopt},
                      QueryCase{"ThreeOnHead", kWithEmpty, 1, 0, 1, 0, "a", std::nullopt},
                      QueryCase{"ThreeOnEmptyText", kWithEmpty, 2, 0, 0, 0, "", std::nullopt},
                      QueryCase{"ThreeOnTail", kWithEmpty, 3, 0, 0, 1, "ccc", std::nullopt},
                      QueryCase{"ThreeAtBase", kWithEmpty, 0, 1, -1, -1, nullptr, -2}),
    [](const auto &info) { return std::string(info.param.name); });

struct ElementCase {
  const char *name;
  Texts texts;
  int index;
  const char *text; // null: the index is rejected with -1
};

void PrintTo(const ElementCase &c, std::ostream *out) {
  *out << c.name;
}

class Elements : public ::testing::TestWithParam<ElementCase> {};

TEST_P(Elements, ReadByIndexWithoutMoving) {
  const ElementCase &c = GetParam();
  const int current = c.texts.empty() ? 0 : 1;
  const StringList list = ListAt(c.texts, current);
  const char *text = nullptr;
  std::uint32_t len = 0;
  const std::optional<ErrorCode> expected =
      c.text == nullptr ? std::optional<ErrorCode>(-1) : std::nullopt;
  EXPECT_EQ(expected, ThrownBy([&] { text = list[c.index]; }));
  EXPECT_EQ(expected, ThrownBy([&] { len = list.LenOfElm(c.index); }));
  if (c.text != nullptr) {
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(std::string(c.text).size(), len);
  }
  EXPECT_EQ(current, list.GetCurIndex());
  EXPECT_TRUE(CheckInvariants(list));
}

INSTANTIATE_TEST_SUITE_P(
    Navigation, Elements,
    ::testing::Values(ElementCase{"EmptyRejectsOne", {}, 1, nullptr},
                      ElementCase{"EmptyRejectsZero", {}, 0, nullptr},
                      ElementCase{"OneRejectsTwo", kOne, 2, nullptr},
                      ElementCase{"OneGivesIt", kOne, 1, "a"},
                      ElementCase{"Head", kWithEmpty, 1, "a"},
                      ElementCase{"EmptyText", kWithEmpty, 2, ""},
                      ElementCase{"Tail", kWithEmpty, 3, "ccc"},
                      ElementCase{"ZeroRejected", kWithEmpty, 0, nullptr},
                      ElementCase{"NegativeRejected", kWithEmpty, -1, nullptr},
                      ElementCase{"PastTailRejected", kWithEmpty, 4, nullptr},
                      ElementCase{"SmallestRejected", kWithEmpty, INT_MIN, nullptr},
                      ElementCase{"LargestRejected", kWithEmpty, INT_MAX, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Navigation, LengthsCountBytesNotCharacters) {
  const StringList list = ListOf({"\xC3\xA9t\xC3\xA9", "\xFF"});
  EXPECT_EQ(5U, list.LenOfElm(1));
  EXPECT_EQ(1U, list.LenOfElm(2));
  EXPECT_STREQ("\xFF", list[2]);
}

TEST(Navigation, TextsAreTheElementsOwn) {
  StringList list = ListOf({"a", "b"});
  list.GoToIndex(2);
  EXPECT_EQ(list[2], list.Current()) << "the same stored buffer, not a copy";
}

// [B] -> a -> b -> c -> [B] -> a ...: count + 1 positions around the ring, either way.
TEST(Navigation, StepsCycleThroughBaseBothWays) {
  for (const Texts &texts : {Texts{}, kOne, kTwo, kThree}) {
    StringList list = ListOf(texts);
    const int positions = static_cast<int>(texts.size()) + 1;
    for (int step = 1; step <= 2 * positions; ++step) {
      list.GoToNext();
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(step % positions, list.GetCurIndex()) << texts.size() << " elements";
    }
    for (int step = 1; step <= 2 * positions; ++step) {
      list.GoToPrev();
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((positions - step % positions) % positions, list.GetCurIndex())
          << texts.size() << " elements";
    }
  }
}

} // namespace
