// Exchanging two lists' contents and comparing two lists, as the standard containers do.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <type_traits>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

// Checks StringList's whole-list operations against plain vectors of strings. The swap tests build
// two lists from a case, record their buffers, iterators and allocation count, exchange them, and
// expect each list to hold what the other held, then edit both at their ends. What is recorded has
// to come before the exchange, since the lists themselves change. The order tests compare pairs of
// lists in both directions, hold vectors of std::string to the same expected result, and finish by
// sorting lists.
static_assert(std::is_nothrow_swappable_v<StringList>);
// The trait above tests the unqualified swap call, which says nothing about the member, so the
// member's noexcept is asserted separately.
static_assert(noexcept(std::declval<StringList &>().swap(std::declval<StringList &>())));

// --- Exchanging contents -------------------------------------------------------------------

// A list's texts and current index (0 at base).
struct Content {
  Texts texts;
  // Counts from 1: with texts a, b, c a 2 means "b", and the largest usable value is the number of
  // texts.
  int current;
};

struct SwapCase {
  const char *name;
  Content left;
  Content right;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the bytes of the struct.
void PrintTo(const SwapCase &c, std::ostream *out) {
  *out << c.name;
}

// The three ways to call it: the member, the free function found by argument-dependent lookup
// (as generic code calls it after `using std::swap`), and std::ranges::swap.
enum class Call { Member, Free, Ranges };

void Exchange(Call call, StringList &a, StringList &b) {
  switch (call) {
  case Call::Member:
    a.swap(b);
    break;
  case Call::Free: {
    using std::swap;
    // Left unqualified so that a swap declared beside StringList competes with std::swap; on an
    // equal match a non-template one wins.
    swap(a, b);
    break;
  }
  case Call::Ranges:
    std::ranges::swap(a, b);
    break;
  }
}

// The texts' own buffers, head to tail: a list that exchanges its elements keeps them.
std::vector<const char *> BuffersOf(const StringList &list) {
  std::vector<const char *> buffers;
  for (const std::string_view text : list) {
    // Keeps the address, not the characters: a copied text would have equal bytes but another
    // buffer. The pointers are only compared, and they mean something only while the elements
    // live.
    buffers.push_back(text.data());
  }
  return buffers;
}

// Both lists stay whole rings through later edits at both ends (a base element whose neighbours
// still point at the other list's base would break here).
void ExpectEditable(StringList &list, const Texts &texts, int current) {
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(0, list.AddToHead("head"));
  ASSERT_EQ(0, list.AddToTail("tail"));
  EXPECT_TRUE(CheckInvariants(list));
  Texts expected = texts;
  expected.insert(expected.begin(), "head");
  expected.push_back("tail");
  EXPECT_EQ(expected, TextsOf(list));
  // The new head pushes the current element one place on: index 2 in a, b becomes 3 in head, a, b,
  // tail. At base the index stays 0.
  EXPECT_EQ(current == 0 ? 0 : current + 1, list.GetCurIndex());
  list.erase(list.begin());
  // The added tail is still there even when texts is empty, so end() has a predecessor to step
  // back to.
  list.erase(std::prev(list.end()));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(texts, TextsOf(list));
}

class ListSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(ListSwap, ExchangesElementsCountsAndCurrentPositionsWithoutCopying) {
  const SwapCase &c = GetParam();
  for (const Call call : {Call::Member, Call::Free, Call::Ranges}) {
    SCOPED_TRACE(static_cast<int>(call));
    // Built anew for each way of calling, because the previous round has exchanged and edited its
    // lists.
    StringList a = ListAt(c.left.texts, c.left.current);
    StringList b = ListAt(c.right.texts, c.right.current);
    const std::vector<const char *> buffersOfA = BuffersOf(a);
    const std::vector<const char *> buffersOfB = BuffersOf(b);
    const StringList::const_iterator headOfA = a.begin();
    const StringList::const_iterator endOfA = a.end();
    // Read last, as building the lists and the buffer vectors above allocates too and would spoil
    // the count.
    const std::int64_t allocations = TotalAllocations();

    Exchange(call, a, b);

    // Compared before TextsOf and BuffersOf build vectors of their own.
    EXPECT_EQ(allocations, TotalAllocations());
    // A broken ring is not walked further.
    ASSERT_TRUE(CheckInvariants(a));
    ASSERT_TRUE(CheckInvariants(b));
    EXPECT_EQ(c.right.texts, TextsOf(a));
    EXPECT_EQ(c.left.texts, TextsOf(b));
    EXPECT_EQ(c.right.current, a.GetCurIndex());
    EXPECT_EQ(c.left.current, b.GetCurIndex());
    EXPECT_EQ(buffersOfB, BuffersOf(a));
    EXPECT_EQ(buffersOfA, BuffersOf(b));
    EXPECT_TRUE(endOfA == a.end()) << "end() stays with its list";
    // An empty list's begin() is its end(), which stays with a instead of moving to b, so these
    // two checks need at least one element.
    if (!c.left.texts.empty()) {
      EXPECT_TRUE(headOfA == b.begin()) << "an iterator goes with its element";
      // Walks from an iterator taken in a to the end of b, which works only if the moved elements
      // now lead to b's base.
      EXPECT_EQ(c.left.texts, Texts(headOfA, b.end()));
    }
    ExpectEditable(a, c.right.texts, c.right.current);
    ExpectEditable(b, c.left.texts, c.left.current);
  }
}

const SwapCase kSwapCases[] = {
    {.name = "BothEmpty",
     .left = {.texts = {}, .current = 0},
     .right = {.texts = {}, .current = 0}},
    {.name = "EmptyWithFull",
     .left = {.texts = {}, .current = 0},
     .right = {.texts = {"a", "b", "c"}, .current = 2}},
    {.name = "FullWithEmpty",
     .left = {.texts = {"a", "b", "c"}, .current = 3},
     .right = {.texts = {}, .current = 0}},
    {.name = "OneElementEach",
     .left = {.texts = {"a"}, .current = 1},
     .right = {.texts = {"x"}, .current = 0}},
    {.name = "CurrentsAtBaseAndOnElement",
     .left = {.texts = {"a", "", "c"}, .current = 0},
     .right = {.texts = {"x", "y"}, .current = 1}},
    {.name = "CurrentsOnElements",
     .left = {.texts = {"a", "b"}, .current = 2},
     .right = {.texts = {"x", "y", "z", "w"}, .current = 3}},
};

// The names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Lists, ListSwap, ::testing::ValuesIn(kSwapCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ListSwap, WithItselfChangesNothing) {
  StringList list = ListAt({"a", "b"}, 2);
  // The current position is on the tail, so losing either the elements or the position would show.
  list.swap(list);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"a", "b"}), TextsOf(list));
  EXPECT_EQ(2, list.GetCurIndex());
}

// --- Comparing -----------------------------------------------------------------------------

struct OrderCase {
  Texts left;
  Texts right;
  // The result of left <=> right; the reversed comparison and the boolean operators are derived
  // from it.
  std::strong_ordering expected;
  const char *why;
};

// Each pair isolates one rule. For example, "ab", "c" and "a", "bc" join to the same "abc", yet
// "ab" > "a" decides at the first text. As signed char, 0xFF would be -1 and sort before "a" (97).
const OrderCase kOrderCases[] = {
    {.left = {}, .right = {}, .expected = std::strong_ordering::equal, .why = "both empty"},
    {.left = {},
     .right = {""},
     .expected = std::strong_ordering::less,
     .why = "an empty list before one holding an empty text"},
    {.left = {"a", ""},
     .right = {"a", ""},
     .expected = std::strong_ordering::equal,
     .why = "the same texts"},
    {.left = {"a", "b"},
     .right = {"a", "c"},
     .expected = std::strong_ordering::less,
     .why = "the first differing text decides"},
    {.left = {"b"},
     .right = {"a", "z"},
     .expected = std::strong_ordering::greater,
     .why = "texts decide before counts"},
    {.left = {"a"},
     .right = {"a", ""},
     .expected = std::strong_ordering::less,
     .why = "a list before a longer one it begins"},
    {.left = {"ab"},
     .right = {"abc"},
     .expected = std::strong_ordering::less,
     .why = "a text before a longer one it begins"},
    {.left = {"ab", "c"},
     .right = {"a", "bc"},
     .expected = std::strong_ordering::greater,
     .why = "texts are compared one by one, not joined"},
    {.left = {"\xFF"},
     .right = {"a"},
     .expected = std::strong_ordering::greater,
     .why = "bytes compare as unsigned char"},
    {.left = {"\x7F"},
     .right = {"\x80"},
     .expected = std::strong_ordering::less,
     .why = "0x7F before 0x80"},
    {.left = {"B"},
     .right = {"a"},
     .expected = std::strong_ordering::less,
     .why = "byte values, not letters"},
    {.left = {"x", "a"},
     .right = {"x", "ab"},
     .expected = std::strong_ordering::less,
     .why = "a shorter last text with the same count"},
};

std::strong_ordering Reversed(std::strong_ordering order) {
  if (std::is_eq(order)) {
    // Equal has to leave early, since the line below turns whatever is not less into less.
    return order;
  }
  return std::is_lt(order) ? std::strong_ordering::greater : std::strong_ordering::less;
}

TEST(ListOrder, ComparesTextsLexicographicallyAsStrcmp) {
  for (const OrderCase &c : kOrderCases) {
    const StringList left = ListOf(c.left);
    const StringList right = ListOf(c.right);
    EXPECT_EQ(c.expected, left <=> right) << c.why;
    EXPECT_EQ(Reversed(c.expected), right <=> left) << c.why;
    // C++ never rewrites == in terms of <=>, so a correct ordering does not prove equality
    // correct; hence each operator is checked.
    EXPECT_EQ(std::is_eq(c.expected), left == right) << c.why;
    EXPECT_EQ(std::is_neq(c.expected), left != right) << c.why;
    EXPECT_EQ(std::is_lt(c.expected), left < right) << c.why;
    EXPECT_EQ(std::is_gt(c.expected), left > right) << c.why;
    EXPECT_EQ(std::is_lteq(c.expected), left <= right) << c.why;
    EXPECT_EQ(std::is_gteq(c.expected), left >= right) << c.why;
    // The standard containers of std::string order their texts the same way.
    EXPECT_EQ(c.expected, c.left <=> c.right) << c.why;
  }
}

TEST(ListOrder, EqualListsNeedNotShareTheirCurrentPositionOrBuffers) {
  const StringList atBase = ListAt({"a", "b"}, 0);
  const StringList onTail = ListAt({"a", "b"}, 2);
  EXPECT_TRUE(atBase == onTail);
  EXPECT_EQ(std::strong_ordering::equal, atBase <=> onTail);
  // Also compares a list with itself, where both sides walk the same elements.
  EXPECT_TRUE(atBase == atBase);
  EXPECT_EQ(std::strong_ordering::equal, onTail <=> onTail);
}

TEST(ListOrder, StandardAlgorithmsSortListsByTheirTexts) {
  std::vector<StringList> lists;
  for (const Texts &texts : {Texts{"b"}, Texts{"a", "z"}, Texts{}, Texts{"a"}, Texts{"a", ""}}) {
    lists.push_back(ListOf(texts));
  }
  // Without a comparator this needs the full set of comparison operators, and it rearranges the
  // lists by moving or swapping them.
  std::ranges::sort(lists);
  std::vector<Texts> sorted;
  for (const StringList &list : lists) {
    // Checked after sorting, to show that each list is still whole in its new place.
    EXPECT_TRUE(CheckInvariants(list));
    sorted.push_back(TextsOf(list));
  }
  EXPECT_EQ((std::vector<Texts>{{}, {"a"}, {"a", ""}, {"a", "z"}, {"b"}}), sorted);
}

} // namespace
