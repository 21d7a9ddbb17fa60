// Moving the current position around the ring, position queries and reading elements.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::ErrorCode;
using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

// The ErrorCode that `call` throws, or nothing when it returns.
template <typename Call> std::optional<ErrorCode> ThrownBy(Call call) {
  // Only an ErrorCode is turned into a value. Any other exception type leaves ThrownBy and fails
  // the calling test, so an unexpected kind of throw is not mistaken for a rejected position.
  try {
    call();
  } catch (const ErrorCode &code) {
    return code;
  }
  return std::nullopt;
}

// The tables below copy these vectors while they are initialised. Initialisation runs top to
// bottom within a file, so the vectors must stay above the tables.
const Texts kOne{"a"};
const Texts kTwo{"a", "b"};
const Texts kThree{"a", "b", "c"};

// Positions count from 1 at the head to texts.size() at the tail, and 0 is the base. A failing
// move has result -1 and leaves the list where it was, so `to` equals `from` in those rows.
struct MoveCase {
  const char *name;
  Texts texts;
  int from;
  // std::function lets plain functions such as Head and the capturing lambda that Index returns
  // share one column.
  std::function<ResultCode(StringList &)> move;
  ResultCode result;
  int to;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const MoveCase &c, std::ostream *out) {
  *out << c.name;
}

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, GiveResultAndPosition) {
  const MoveCase &c = GetParam();
  StringList list = ListAt(c.texts, c.from);
  // Taken after ListAt has built the list, so only the move falls between the two counts. The
  // second count is read before TextsOf collects strings, which could allocate themselves.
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
// The index is captured by value because the returned callable is stored in kMoves and used long
// after this call has ended.
std::function<ResultCode(StringList &)> Index(int index) {
  return [index](StringList &list) { return list.GoToIndex(index); };
}

// Next and Prev succeed even on an empty list, where the base is its own neighbour, while Head and
// Tail return -1 there. GoToIndex accepts 1 to the element count and nothing else: with three
// texts and position 2, Index(4) gives -1 and the position stays 2. Index(0) is refused as well,
// so it is no way to reach the base.
const MoveCase kMoves[] = {
    {.name = "HeadOnEmptyFails", .texts = {}, .from = 0, .move = Head, .result = -1, .to = 0},
    {.name = "HeadFromBaseOfOne", .texts = kOne, .from = 0, .move = Head, .result = 0, .to = 1},
    {.name = "HeadFromBase", .texts = kThree, .from = 0, .move = Head, .result = 0, .to = 1},
    {.name = "HeadFromTail", .texts = kThree, .from = 3, .move = Head, .result = 0, .to = 1},
    {.name = "TailOnEmptyFails", .texts = {}, .from = 0, .move = Tail, .result = -1, .to = 0},
    {.name = "TailFromBaseOfOne", .texts = kOne, .from = 0, .move = Tail, .result = 0, .to = 1},
    {.name = "TailFromBase", .texts = kThree, .from = 0, .move = Tail, .result = 0, .to = 3},
    {.name = "TailFromHead", .texts = kThree, .from = 1, .move = Tail, .result = 0, .to = 3},
    {.name = "NextOnEmptyStaysAtBase", .texts = {}, .from = 0, .move = Next, .result = 0, .to = 0},
    {.name = "NextFromBaseReachesHead",
     .texts = kThree,
     .from = 0,
     .move = Next,
     .result = 0,
     .to = 1},
    {.name = "NextFromMiddle", .texts = kThree, .from = 2, .move = Next, .result = 0, .to = 3},
    {.name = "NextFromTailReachesBase",
     .texts = kThree,
     .from = 3,
     .move = Next,
     .result = 0,
     .to = 0},
    {.name = "NextFromOnlyElementReachesBase",
     .texts = kOne,
     .from = 1,
     .move = Next,
     .result = 0,
     .to = 0},
    {.name = "NextFromBaseOfOneReachesIt",
     .texts = kOne,
     .from = 0,
     .move = Next,
     .result = 0,
     .to = 1},
    {.name = "PrevOnEmptyStaysAtBase", .texts = {}, .from = 0, .move = Prev, .result = 0, .to = 0},
    {.name = "PrevFromBaseReachesTail",
     .texts = kThree,
     .from = 0,
     .move = Prev,
     .result = 0,
     .to = 3},
    {.name = "PrevFromMiddle", .texts = kThree, .from = 2, .move = Prev, .result = 0, .to = 1},
    {.name = "PrevFromHeadReachesBase",
     .texts = kThree,
     .from = 1,
     .move = Prev,
     .result = 0,
     .to = 0},
    {.name = "PrevFromOnlyElementReachesBase",
     .texts = kOne,
     .from = 1,
     .move = Prev,
     .result = 0,
     .to = 0},
    {.name = "PrevFromTailOfTwo", .texts = kTwo, .from = 2, .move = Prev, .result = 0, .to = 1},
    {.name = "IndexOneOnEmptyFails",
     .texts = {},
     .from = 0,
     .move = Index(1),
     .result = -1,
     .to = 0},
    {.name = "IndexZeroKeepsPosition",
     .texts = kThree,
     .from = 2,
     .move = Index(0),
     .result = -1,
     .to = 2},
    {.name = "NegativeIndexKeepsPosition",
     .texts = kThree,
     .from = 2,
     .move = Index(-1),
     .result = -1,
     .to = 2},
    {.name = "IndexPastTailKeepsPosition",
     .texts = kThree,
     .from = 2,
     .move = Index(4),
     .result = -1,
     .to = 2},
    {.name = "IndexPastTailKeepsBase",
     .texts = kThree,
     .from = 0,
     .move = Index(4),
     .result = -1,
     .to = 0},
    {.name = "SmallestIndexKeepsPosition",
     .texts = kThree,
     .from = 1,
     .move = Index(INT_MIN),
     .result = -1,
     .to = 1},
    {.name = "LargestIndexKeepsPosition",
     .texts = kThree,
     .from = 3,
     .move = Index(INT_MAX),
     .result = -1,
     .to = 3},
    {.name = "IndexOfTailFromBase",
     .texts = kThree,
     .from = 0,
     .move = Index(3),
     .result = 0,
     .to = 3},
    {.name = "IndexOfHeadFromTail",
     .texts = kThree,
     .from = 3,
     .move = Index(1),
     .result = 0,
     .to = 1},
    {.name = "IndexOfOnlyElement",
     .texts = kOne,
     .from = 0,
     .move = Index(1),
     .result = 0,
     .to = 1},
    {.name = "IndexOfTailOfTwo", .texts = kTwo, .from = 1, .move = Index(2), .result = 0, .to = 2},
};

// The row's name becomes the last part of the test name, as in
// Navigation/Moves.GiveResultAndPosition/HeadFromBase. GoogleTest requires such names to be unique
// within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Navigation, Moves, ::testing::ValuesIn(kMoves),
                         [](const auto &info) { return std::string(info.param.name); });

struct QueryCase {
  const char *name;
  Texts texts;
  int current;
  // atBase is 1 or 0, but atHead and atTail have three values: -1 when the position is the base,
  // otherwise 1 or 0.
  int atBase;
  int atHead;
  int atTail;
  const char *text; // Current(); null where it must be null
  // -1 is thrown for an empty list and -2 at the base of a list with elements; nothing is thrown
  // on an element. A row without a code here must have a non-null text, because the test builds a
  // std::string from it.
  std::optional<ErrorCode> lenThrown;
};

void PrintTo(const QueryCase &c, std::ostream *out) {
  *out << c.name;
}

class Queries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Queries, DescribeThePosition) {
  const QueryCase &c = GetParam();
  // Being const, the list also proves at compile time that each of these queries can be called on
  // a const list.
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
  // For "ccc" the length must be 3. For the empty text it must be 0, which is also the starting
  // value of len, so there it is the check for a throw that shows the call returned. The string
  // built here falls between the two allocation counts, so a row with a long text could disturb
  // them.
  if (!c.lenThrown) {
    EXPECT_EQ(std::string(c.text).size(), len);
  }
  EXPECT_EQ(allocationsBefore, TotalAllocations());
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(c.current, list.GetCurIndex()) << "queries never move";
}

// The middle element's text is empty: it is a text, not a missing one.
const Texts kWithEmpty{"a", "", "ccc"};

// On a single element atHead and atTail are both 1, and on the middle one of three both are 0.
const QueryCase kQueries[] = {
    {.name = "Empty",
     .texts = {},
     .current = 0,
     .atBase = 1,
     .atHead = -1,
     .atTail = -1,
     .text = nullptr,
     .lenThrown = -1},
    {.name = "OneAtBase",
     .texts = kOne,
     .current = 0,
     .atBase = 1,
     .atHead = -1,
     .atTail = -1,
     .text = nullptr,
     .lenThrown = -2},
    {.name = "OneOnIt",
     .texts = kOne,
     .current = 1,
     .atBase = 0,
     .atHead = 1,
     .atTail = 1,
     .text = "a",
     .lenThrown = std::nullopt},
    {.name = "TwoAtBase",
     .texts = kTwo,
     .current = 0,
     .atBase = 1,
     .atHead = -1,
     .atTail = -1,
     .text = nullptr,
     .lenThrown = -2},
    {.name = "TwoOnHead",
     .texts = kTwo,
     .current = 1,
     .atBase = 0,
     .atHead = 1,
     .atTail = 0,
     .text = "a",
     .lenThrown = std::nullopt},
    {.name = "TwoOnTail",
     .texts = kTwo,
     .current = 2,
     .atBase = 0,
     .atHead = 0,
     .atTail = 1,
     .text = "b",
     .lenThrown = std::nullopt},
    {.name = "ThreeOnHead",
     .texts = kWithEmpty,
     .current = 1,
     .atBase = 0,
     .atHead = 1,
     .atTail = 0,
     .text = "a",
     .lenThrown = std::nullopt},
    {.name = "ThreeOnEmptyText",
     .texts = kWithEmpty,
     .current = 2,
     .atBase = 0,
     .atHead = 0,
     .atTail = 0,
     .text = "",
     .lenThrown = std::nullopt},
    {.name = "ThreeOnTail",
     .texts = kWithEmpty,
     .current = 3,
     .atBase = 0,
     .atHead = 0,
     .atTail = 1,
     .text = "ccc",
     .lenThrown = std::nullopt},
    {.name = "ThreeAtBase",
     .texts = kWithEmpty,
     .current = 0,
     .atBase = 1,
     .atHead = -1,
     .atTail = -1,
     .text = nullptr,
     .lenThrown = -2},
};

INSTANTIATE_TEST_SUITE_P(Navigation, Queries, ::testing::ValuesIn(kQueries),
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
  // An empty list has only the base to stand on. Otherwise the position starts at the head, so
  // reading index 2 or 3 would show up as a changed position if it moved the list.
  const int current = c.texts.empty() ? 0 : 1;
  const StringList list = ListAt(c.texts, current);
  const char *text = nullptr;
  std::uint32_t len = 0;
  const std::optional<ErrorCode> expected =
      c.text == nullptr ? std::optional<ErrorCode>(-1) : std::nullopt;
  // The two reads are wrapped separately, so the second still runs when the first throws, and both
  // must reject the same indexes with the same code.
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

// Index 0 is rejected with -1 even when the list has elements, unlike LenOfCurrent at the base,
// which throws -2.
const ElementCase kElements[] = {
    {.name = "EmptyRejectsOne", .texts = {}, .index = 1, .text = nullptr},
    {.name = "EmptyRejectsZero", .texts = {}, .index = 0, .text = nullptr},
    {.name = "OneRejectsTwo", .texts = kOne, .index = 2, .text = nullptr},
    {.name = "OneGivesIt", .texts = kOne, .index = 1, .text = "a"},
    {.name = "Head", .texts = kWithEmpty, .index = 1, .text = "a"},
    {.name = "EmptyText", .texts = kWithEmpty, .index = 2, .text = ""},
    {.name = "Tail", .texts = kWithEmpty, .index = 3, .text = "ccc"},
    {.name = "ZeroRejected", .texts = kWithEmpty, .index = 0, .text = nullptr},
    {.name = "NegativeRejected", .texts = kWithEmpty, .index = -1, .text = nullptr},
    {.name = "PastTailRejected", .texts = kWithEmpty, .index = 4, .text = nullptr},
    {.name = "SmallestRejected", .texts = kWithEmpty, .index = INT_MIN, .text = nullptr},
    {.name = "LargestRejected", .texts = kWithEmpty, .index = INT_MAX, .text = nullptr},
};

INSTANTIATE_TEST_SUITE_P(Navigation, Elements, ::testing::ValuesIn(kElements),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Navigation, LengthsCountBytesNotCharacters) {
  // The first text is two-byte, one-byte, two-byte in UTF-8: 2 + 1 + 2 = 5 bytes for three
  // characters. The second is a lone byte that is not valid UTF-8, and it must be stored and
  // counted unchanged.
  const StringList list = ListOf({"\xC3\xA9t\xC3\xA9", "\xFF"});
  EXPECT_EQ(5U, list.LenOfElm(1));
  EXPECT_EQ(1U, list.LenOfElm(2));
  EXPECT_STREQ("\xFF", list[2]);
}

TEST(Navigation, TextsAreTheElementsOwn) {
  StringList list = ListOf({"a", "b"});
  list.GoToIndex(2);
  // EXPECT_EQ on two char pointers compares addresses, not characters, which is what this test
  // needs; EXPECT_STREQ would also accept a copy.
  EXPECT_EQ(list[2], list.Current()) << "the same stored buffer, not a copy";
}

// [B] -> a -> b -> c -> [B] -> a ...: count + 1 positions around the ring, either way.
TEST(Navigation, StepsCycleThroughBaseBothWays) {
  for (const Texts &texts : {Texts{}, kOne, kTwo, kThree}) {
    StringList list = ListOf(texts);
    const int positions = static_cast<int>(texts.size()) + 1;
    // Two full rounds cross the base twice and end on it, so the backward loop starts from
    // position 0. With three elements there are 4 positions, and step 5 must be at 5 % 4 = 1. With
    // no elements there is 1 position, and every step stays at 0.
    for (int step = 1; step <= 2 * positions; ++step) {
      list.GoToNext();
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(step % positions, list.GetCurIndex()) << texts.size() << " elements";
    }
    for (int step = 1; step <= 2 * positions; ++step) {
      list.GoToPrev();
      EXPECT_TRUE(CheckInvariants(list));
      // Counts down from the base: with 4 positions, step 1 gives 4 - 1 = 3, the tail. At step 4
      // the inner part gives 4 - 0 = 4, and the outer modulo turns that into 0, the base.
      EXPECT_EQ((positions - step % positions) % positions, list.GetCurIndex())
          << texts.size() << " elements";
    }
  }
}

} // namespace
