// Read-only iteration: range-for, <algorithm> and std::ranges over a const StringList.
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
using Iterator = StringList::const_iterator;

static_assert(std::bidirectional_iterator<Iterator>);
static_assert(std::ranges::bidirectional_range<const StringList>);
static_assert(std::ranges::common_range<const StringList>);
static_assert(std::same_as<std::iter_reference_t<Iterator>, const char *const &>);
static_assert(!std::indirectly_writable<Iterator, const char *>, "iteration is read-only");

bool IsText(const char *text, std::string_view wanted) {
  return text == wanted;
}

TEST(Iteration, RangeForVisitsHeadToTailWithTextsAsStored) {
  // [B] <-> a <-> "" <-> " c " <-> [B]
  const StringList list = ListOf({"a", "", " c "});
  Texts seen;
  for (const char *text : list) {
    seen.emplace_back(text);
  }
  EXPECT_EQ((Texts{"a", "", " c "}), seen);
}

TEST(Iteration, EmptyListHasNoTexts) {
  const StringList list;
  EXPECT_TRUE(list.begin() == list.end());
  EXPECT_EQ(0, std::distance(list.begin(), list.end()));
}

TEST(Iteration, DereferenceGivesTheListsOwnText) {
  const StringList list = ListOf({"a", "b"});
  EXPECT_EQ(list[1], *list.begin());
  EXPECT_EQ(list[2], *std::next(list.begin()));
  EXPECT_EQ(&*list.begin(), list.begin().operator->());
}

TEST(Iteration, DecrementFromEndWalksTailToHead) {
  const StringList list = ListOf({"a", "b", "c"});
  const Texts reversed(std::make_reverse_iterator(list.end()),
                       std::make_reverse_iterator(list.begin()));
  EXPECT_EQ((Texts{"c", "b", "a"}), reversed);

  const StringList single = ListOf({"only"});
  EXPECT_TRUE(std::prev(single.end()) == single.begin());
}

TEST(Iteration, PostfixStepsReturnThePreviousPosition) {
  const StringList list = ListOf({"a", "b"});
  Iterator it = list.begin();
  EXPECT_STREQ("a", *it++);
  EXPECT_STREQ("b", *it);
  EXPECT_TRUE(it-- == std::next(list.begin()));
  EXPECT_TRUE(it == list.begin());
}

TEST(Iteration, ValueInitialisedIteratorsAreEqual) {
  EXPECT_TRUE(Iterator{} == Iterator{});
  EXPECT_FALSE(Iterator{} != Iterator{});
}

TEST(Iteration, StandardAlgorithmsWorkOnConstList) {
  const StringList list = ListOf({"pear", "fig", "apple", "fig"});
  const auto fig =
      std::find_if(list.begin(), list.end(), [](const char *text) { return IsText(text, "fig"); });
  EXPECT_EQ(1, std::distance(list.begin(), fig));
  EXPECT_EQ(list.NumOfElements(), std::distance(list.begin(), list.end()));
  EXPECT_EQ(2, std::count_if(list.begin(), list.end(),
                             [](const char *text) { return IsText(text, "fig"); }));
  const Texts expected{"pear", "fig", "apple", "fig"};
  EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end(),
                         [](const char *text, const std::string &want) { return text == want; }));
  EXPECT_FALSE(std::equal(list.begin(), list.end(), expected.begin(), expected.end() - 1,
                          [](const char *text, const std::string &want) { return text == want; }));
}

TEST(Iteration, RangesAlgorithmsWorkOnConstList) {
  StringList list = ListOf({"b", "B", "a", "ab"});
  EXPECT_EQ(0, list.qsort(std::strcmp));
  EXPECT_TRUE(CheckInvariants(list));
  const StringList &sorted = list;
  const auto byBytes = [](const char *x, const char *y) { return std::strcmp(x, y) < 0; };
  EXPECT_TRUE(std::ranges::is_sorted(sorted, byBytes));
  const auto ab = std::ranges::find(sorted, std::string_view("ab"),
                                    [](const char *text) { return std::string_view(text); });
  EXPECT_EQ(2, std::ranges::distance(sorted.begin(), ab));
  EXPECT_TRUE(std::ranges::find(sorted, std::string_view("zz"), [](const char *text) {
                return std::string_view(text);
              }) == sorted.end());
}

TEST(Iteration, IteratingLeavesTheCurrentPositionAlone) {
  StringList list = ListOf({"a", "b", "c"});
  ASSERT_EQ(0, list.GoToIndex(2));
  const StringList &view = list;
  EXPECT_EQ(3, std::ranges::distance(view));
  EXPECT_EQ(3, std::distance(std::make_reverse_iterator(view.end()),
                             std::make_reverse_iterator(view.begin())));
  EXPECT_EQ(2, list.GetCurIndex());
  EXPECT_TRUE(CheckInvariants(list));
}

TEST(Iteration, IteratorStaysOnItsElementWhileOthersComeAndGo) {
  // [B] <-> a <-> b <-> c <-> [B], the iterator on b.
  StringList list = ListOf({"a", "b", "c"});
  const StringList &view = list;
  const Iterator b = std::next(view.begin());
  ASSERT_EQ(0, list.AddToHead("head"));
  EXPECT_TRUE(CheckInvariants(list));
  ASSERT_EQ(0, list.AddToTail("tail"));
  EXPECT_TRUE(CheckInvariants(list));
  ASSERT_EQ(0, list.Insert("between", 3));
  EXPECT_TRUE(CheckInvariants(list));
  ASSERT_EQ(0, list.Delete(2)); // a
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_STREQ("b", *b);
  EXPECT_STREQ("head", *std::prev(b, 2));
  EXPECT_EQ((Texts{"between", "b", "c", "tail"}), Texts(std::prev(b), view.end()));
}

} // namespace
