// Uses the installed container from a shared library, as a user's library would: builds a list
// from texts, iterates it as std::string_view with std:: and std::ranges algorithms, sorts with
// strcmp, stores and restores, and reads the installed version. Beside a std::list<std::string>
// doing the same, it adds std::string_views, inserts and erases at iterators, swaps lists and
// compares them. It declares a ListNode of its
// own beside the header, which compiles only while every name of the library stays in
// namespace stringlist.
#include "checks.h"

#include <algorithm>
#include <compare>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <ranges>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <stringlist/version.h>
#include <type_traits>
#include <utility>
#include <vector>

// A program's own type with the name of one of the library's.
struct ListNode {
  const char *text;
  ListNode *next;
};
static_assert(!std::is_same_v<ListNode, stringlist::ListNode>);
static_assert(std::is_nothrow_swappable_v<stringlist::StringList>);

using stringlist::StringList;

namespace {

int failures = 0;

void Expect(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

std::vector<std::string> TextsOf(const StringList &list) {
  return {list.begin(), list.end()};
}

// Generic code over any sized range of texts.
template <std::ranges::sized_range Texts> std::size_t TotalLength(const Texts &texts) {
  std::size_t total = 0;
  for (const std::string_view text : texts) {
    total += text.size();
  }
  return total;
}

using Model = std::list<std::string>;

// The same texts in the same order, and a list still whole.
bool Same(const StringList &list, const Model &model) {
  return list.size() == model.size() && std::ranges::equal(list, model) &&
         list.CheckInvariants().Holds();
}

void CheckViewAdding(StringList &list, Model &model) {
  const std::string owned = "kiwi";
  const std::string_view inside = std::string_view("[plum]").substr(1, 4); // no zero after it
  Expect(list.AddToTail(owned) == 0 && list.AddToHead(inside) == 0, "adding views failed");
  model.push_back(owned);
  model.emplace_front(inside);
  Expect(list.Insert(std::string_view("\xC3\xA9"), 2) == 0 &&
             list.Insert(std::string_view(), 4) == 0,
         "Insert of views failed");
  model.insert(std::next(model.begin()), "\xC3\xA9");
  model.emplace_back();
  Expect(list.Insert(std::string_view("x"), 6) == -3, "Insert of a view past count + 1 refused");
  Expect(Same(list, model), "the views added are the std::list's texts");
  // InsAfter at base makes a new head, InsBefore on the head another; each becomes current.
  Expect(list.InsAfter(std::string_view("first")) == 0 && list.GetCurIndex() == 1,
         "InsAfter of a view at base");
  model.emplace_front("first");
  Expect(list.InsBefore(std::string_view("before first")) == 0 && list.GetCurIndex() == 1,
         "InsBefore of a view on the head");
  model.emplace_front("before first");
  Expect(Same(list, model), "InsAfter and InsBefore of views are the std::list's inserts");
}

void CheckIteratorEditing(StringList &list, Model &model) {
  const auto found = list.insert(std::ranges::find(list, "kiwi"), "fig");
  const auto modelFound = model.insert(std::ranges::find(model, "kiwi"), "fig");
  Expect(*found == *modelFound &&
             std::distance(list.begin(), found) == std::distance(model.begin(), modelFound),
         "insert returns the inserted text where the std::list's is");
  Expect(*list.insert(list.end(), std::string("last")) == "last", "insert at end()");
  model.insert(model.end(), "last");
  Expect(Same(list, model), "inserts at iterators are the std::list's");

  const auto after = list.erase(std::ranges::find(list, "plum"));
  const auto modelAfter = model.erase(std::ranges::find(model, "plum"));
  Expect(std::distance(list.begin(), after) == std::distance(model.begin(), modelAfter),
         "erase returns the successor where the std::list's is");
  const auto rangeEnd = list.erase(std::next(list.begin()), std::next(list.begin(), 3));
  Expect(rangeEnd == std::next(list.begin()), "erase of a range returns its end");
  model.erase(std::next(model.begin()), std::next(model.begin(), 3));
  Expect(Same(list, model), "erasures at iterators are the std::list's");
}

void CheckSwapAndComparison(StringList &list, Model &model) {
  StringList other{"b", "a"};
  Model otherModel{"b", "a"};
  const std::strong_ordering before = list <=> other;
  Expect(before == (model <=> otherModel), "<=> orders as the std::list's <=>");
  list.swap(other);
  model.swap(otherModel);
  Expect(Same(list, model) && Same(other, otherModel), "member swap");
  using std::swap;
  swap(list, other);
  swap(model, otherModel);
  Expect(Same(list, model) && Same(other, otherModel), "free swap");
  Expect((list <=> other) == before && (other <=> list) == (otherModel <=> model), "<=> both ways");

  const StringList copy(list);
  Expect(copy == list && !(copy != list) && std::is_eq(copy <=> list), "a copy compares equal");
  const StringList highByte{"b", "\xFF"};
  const StringList lowByte{"b", "a"};
  Expect(highByte > lowByte && (Model{"b", "\xFF"} > Model{"b", "a"}),
         "bytes compare as unsigned char, as std::string does");
  Expect(StringList{"a"} < StringList{"a", ""} && StringList{"ab"} > StringList{"a", "z"},
         "a list before a longer one it begins; texts decide before counts");
}

// Each member a std::list<std::string> user reaches for, beside a std::list doing the same.
void CheckAgainstStdList() {
  StringList list;
  Model model;
  CheckViewAdding(list, model);
  CheckIteratorEditing(list, model);
  CheckSwapAndComparison(list, model);
}

} // namespace

int RunChecks(const char *scratchFile, const char *version) {
  failures = 0;
  Expect(std::string_view(STRINGLIST_VERSION) == version, "STRINGLIST_VERSION is the build's");

  StringList list{"pear", "apple", "fig", ""};
  Expect(list.AddToHead("Zebra") == 0, "AddToHead failed");
  Expect(TextsOf(list) == std::vector<std::string>{"Zebra", "pear", "apple", "fig", ""},
         "texts in construction order");
  Expect(list.size() == 5 && !list.empty() && std::ranges::size(list) == 5, "size() is 5");
  Expect(TotalLength(list) == 17, "generic code sums the lengths");
  Expect(std::ranges::distance(list.begin(), std::ranges::find(list, "fig")) == 3,
         "std::ranges::find finds fig at offset 3");
  Expect(std::ranges::find(list, "fi") == list.end(), "a prefix is not the text");

  Expect(list.qsort(std::strcmp) == 0, "qsort failed");
  Expect(std::ranges::is_sorted(list), "sorted as std::string_view orders bytes");
  Expect(TextsOf(list) == std::vector<std::string>{"", "Zebra", "apple", "fig", "pear"},
         "texts in strcmp order");

  Expect(list.store(scratchFile) == 0, "store failed");
  StringList restored;
  Expect(restored.empty(), "a new list is empty()");
  Expect(restored.restore(scratchFile) == 0, "restore failed");
  Expect(std::ranges::equal(restored, list), "restored texts equal the stored ones");
  Expect(restored.AtTail() == 1, "restore leaves the current position on the tail");
  Expect(restored.CheckInvariants().Holds(), "the restored list keeps its invariants");

  CheckAgainstStdList();

  return failures;
}
