// Uses the installed container from a shared library, as a user's library would: builds a list
// from texts, iterates it as std::string_view with std:: and std::ranges algorithms, sorts with
// strcmp, stores and restores, and reads the installed version. It declares a ListNode of its
// own beside the header, which compiles only while every name of the library stays in
// namespace stringlist.
#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <stringlist/version.h>
#include <type_traits>
#include <vector>

// A program's own type with the name of one of the library's.
struct ListNode {
  const char *text;
  ListNode *next;
};
static_assert(!std::is_same_v<ListNode, stringlist::ListNode>);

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

  return failures;
}
