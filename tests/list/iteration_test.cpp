// Read-only iteration as std::string_view: range-for, <algorithm>, std::ranges, size and empty.
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <list>
#include <ranges>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::StringList;

namespace {

using namespace std::string_view_literals;
using Texts = std::vector<std::string>;
using Iterator = StringList::const_iterator;

// Reads a StringList through its const iterators and checks that it behaves as a sequence of
// std::string_view. Compile-time assertions settle which range concepts it meets; the tests then
// walk lists forwards and backwards, by hand and with library algorithms. What comes out is
// compared with literal texts, with distances, or with a std::list put through the same changes.
// The last two tests ask whether a walk disturbs the current position and whether changes to the
// list disturb an iterator.
static_assert(std::bidirectional_iterator<Iterator>);
static_assert(std::ranges::bidirectional_range<const StringList>);
static_assert(std::ranges::common_range<const StringList>);
static_assert(std::ranges::sized_range<const StringList>);
// Dereferencing gives a view by value, not a reference to a stored object, so the reference type
// equals the value type.
static_assert(std::same_as<std::ranges::range_reference_t<const StringList>, std::string_view>);
static_assert(std::same_as<std::ranges::range_value_t<StringList>, std::string_view>);
// Assigning to the temporary view would compile, but the concept also demands assignment through a
// const reference type, which std::string_view does not offer.
static_assert(!std::indirectly_writable<Iterator, std::string_view>, "iteration is read-only");
static_assert(std::same_as<StringList::iterator, Iterator>, "no way to write through begin()");

TEST(Iteration, RangeForVisitsHeadToTailWithTextsAsStored) {
  // [B] <-> a <-> "" <-> " c " <-> "\t\xC3\xA9\xFF" <-> [B]
  const StringList list = ListOf({"a", "", " c ", "\t\xC3\xA9\xFF"});
  Texts seen;
  for (const std::string_view text : list) {
    seen.emplace_back(text);
  }
  EXPECT_EQ((Texts{"a", "", " c ", "\t\xC3\xA9\xFF"}), seen);
}

TEST(Iteration, EmptyListHasNoTexts) {
  const StringList list;
  EXPECT_TRUE(list.begin() == list.end());
  EXPECT_EQ(0, std::distance(list.begin(), list.end()));
  EXPECT_TRUE(std::ranges::empty(list));
  EXPECT_EQ(0U, std::ranges::size(list));
}

// The view is the element's own buffer, with the element's length, and the zero after it.
TEST(Iteration, DereferenceViewsTheListsOwnText) {
  const StringList list = ListOf({"abc", ""});
  for (int index = 1; index <= 2; ++index) {
    // Element indices count from 1 and iterator steps from 0, so index 2 is one step past begin().
    const std::string_view text = *std::next(list.begin(), index - 1);
    // Both sides are character pointers, so this compares addresses: a view of an equal copy would
    // fail.
    EXPECT_EQ(list[index], text.data()) << index;
    EXPECT_EQ(list.LenOfElm(index), text.size()) << index;
    EXPECT_EQ('\0', text.data()[text.size()]) << index;
  }
}

TEST(Iteration, DecrementFromEndWalksTailToHead) {
  const StringList list = ListOf({"a", "b", "c"});
  // A reverse iterator reads the element before its base, so the first text already needs a
  // decrement from end().
  const Texts reversed(std::make_reverse_iterator(list.end()),
                       std::make_reverse_iterator(list.begin()));
  EXPECT_EQ((Texts{"c", "b", "a"}), reversed);

  const StringList single = ListOf({"only"});
  EXPECT_TRUE(std::prev(single.end()) == single.begin());
}

TEST(Iteration, PostfixStepsReturnThePreviousPosition) {
  const StringList list = ListOf({"a", "b"});
  Iterator it = list.begin();
  // Reads a and leaves the iterator on b; the postfix decrement below then returns b's position
  // and steps back to a.
  EXPECT_EQ("a", *it++);
  EXPECT_EQ("b", *it);
  EXPECT_TRUE(it-- == std::next(list.begin()));
  EXPECT_TRUE(it == list.begin());
}

TEST(Iteration, ValueInitialisedIteratorsAreEqual) {
  // Forward iterators must compare equal when value-initialised, a rule about meaning that the
  // concept checks above cannot prove.
  EXPECT_TRUE(Iterator{} == Iterator{});
  EXPECT_FALSE(Iterator{} != Iterator{});
}

TEST(Iteration, StandardAlgorithmsCompareTextsNotPointers) {
  const StringList list = ListOf({"pear", "fig", "apple", "fig"});
  EXPECT_EQ(1, std::distance(list.begin(), std::find(list.begin(), list.end(), "fig")));
  EXPECT_EQ(list.NumOfElements(), std::distance(list.begin(), list.end()));
  EXPECT_EQ(2, std::count(list.begin(), list.end(), std::string("fig")));
  const Texts expected{"pear", "fig", "apple", "fig"};
  EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
  // The four-iterator form also compares lengths: with the last expected text left out, the three
  // remaining pairs match and the result must still be false.
  EXPECT_FALSE(std::equal(list.begin(), list.end(), expected.begin(), expected.end() - 1));
}

// A text is found by its bytes: neither a prefix of it nor a longer text matches.
TEST(Iteration, RangesFindFindsATextByItsBytes) {
  const StringList list = ListOf({"fi", "figs", "fig", "", "fig"});
  struct Case {
    std::string_view wanted;
    std::ptrdiff_t at; // 5: not found
  };
  // The suffix on the last case keeps its zero, so that view is four bytes long and must not match
  // the three-byte text. A failed search returns end(), five steps from begin().
  for (const Case c : {Case{.wanted = "fig", .at = 2}, Case{.wanted = "fi", .at = 0},
                       Case{.wanted = "", .at = 3}, Case{.wanted = "f", .at = 5},
                       Case{.wanted = "figs", .at = 1}, Case{.wanted = "fig\0"sv, .at = 5}}) {
    EXPECT_EQ(c.at, std::ranges::distance(list.begin(), std::ranges::find(list, c.wanted)))
        << '"' << c.wanted << '"';
  }
  EXPECT_EQ(2, std::ranges::distance(list.begin(), std::ranges::find(list, "fig")));
  EXPECT_TRUE(std::ranges::find(list, "zz") == list.end());
}

TEST(Iteration, RangesAlgorithmsAgreeWithTheSortOrder) {
  // Bytes of 0x80 and above sort after ASCII for strcmp and for std::string_view alike.
  StringList list = ListOf({"b", "\xC3\xA9", "B", "a", "ab", ""});
  // The order becomes empty, B, a, ab, b, \xC3\xA9; the last sorts highest only if bytes compare
  // as unsigned.
  EXPECT_EQ(0, list.qsort(std::strcmp));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_TRUE(std::ranges::is_sorted(list));
  EXPECT_EQ("\xC3\xA9", *std::ranges::max_element(list));
  EXPECT_EQ("", *std::ranges::min_element(list));
}

// Code written for any container of texts works on a StringList as on a std::list.
template <typename Container> std::string Summary(const Container &texts) {
  if (texts.empty()) {
    return "none";
  }
  // The count comes from size() and the texts from iteration, so a disagreement between them
  // shows. The texts a, empty and ccc give "3:a;;ccc;".
  std::string summary = std::to_string(texts.size()) + ":";
  for (const std::string_view text : texts) {
    summary.append(text).push_back(';');
  }
  return summary;
}

TEST(Iteration, SizeAndEmptyFollowEveryChange) {
  StringList list;
  std::list<std::string> model;
  EXPECT_EQ(Summary(model), Summary(list));
  for (const char *text : {"a", "", "ccc"}) {
    ASSERT_EQ(0, list.AddToTail(text));
    model.emplace_back(text);
    EXPECT_EQ(Summary(model), Summary(list));
    EXPECT_EQ(model.size(), std::ranges::size(list));
  }
  ASSERT_EQ(0, list.Delete(2));
  model.erase(std::next(model.begin()));
  EXPECT_EQ(Summary(model), Summary(list));
  // Source and destination are one list, so the append must stop after the elements it began with:
  // "2:a;ccc;" becomes "4:a;ccc;a;ccc;".
  list += list;
  model.insert(model.end(), model.begin(), model.end());
  EXPECT_EQ(Summary(model), Summary(list));
  ASSERT_EQ(0, list.Clean());
  EXPECT_TRUE(list.empty());
  EXPECT_EQ("none", Summary(list));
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
  // After both ends have grown the list is head, a, b, c, tail; this makes it head, a, between, b,
  // c, tail. Deleting element 2 then removes a, which leaves head two steps before b.
  ASSERT_EQ(0, list.Insert("between", 3));
  EXPECT_TRUE(CheckInvariants(list));
  ASSERT_EQ(0, list.Delete(2)); // a
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ("b", *b);
  EXPECT_EQ("head", *std::prev(b, 2));
  EXPECT_EQ((Texts{"between", "b", "c", "tail"}), Texts(std::prev(b), view.end()));
}

} // namespace
