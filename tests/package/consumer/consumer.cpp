// Uses the installed container: adds texts, iterates, sorts with strcmp, stores and restores.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

namespace {

// A failed check only adds to this count and the run goes on, so one run can report several
// failures; main turns a nonzero count into exit status 1.
int failures = 0;

void Expect(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

// Copies the texts into std::string, so that comparing two results compares characters, not
// pointers.
std::vector<std::string> TextsOf(const StringList &list) {
  return {list.begin(), list.end()};
}

} // namespace

// argv[1]: a file name in a scratch directory for the store and restore round trip.
int main(int argc, char **argv) {
  // Status 2 keeps a wrong call apart from failed checks, which give 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer SCRATCH-FILE\n");
    return 2;
  }
  StringList list;
  for (const char *text : {"pear", "apple", "fig", ""}) {
    Expect(list.AddToTail(text) == 0, "AddToTail failed");
  }
  Expect(list.AddToHead("Zebra") == 0, "AddToHead failed");
  Expect(TextsOf(list) == std::vector<std::string>{"Zebra", "pear", "apple", "fig", ""},
         "texts in insertion order");

  // Through a const reference, begin() and end() must work on a const list.
  const StringList &view = list;
  const auto fig = std::find_if(view.begin(), view.end(),
                                [](const char *text) { return std::strcmp(text, "fig") == 0; });
  // Zebra is at 0, pear 1, apple 2, fig 3; a miss would give end(), at distance 5.
  Expect(std::distance(view.begin(), fig) == 3, "find_if finds fig at offset 3");

  Expect(list.qsort(std::strcmp) == 0, "qsort failed");
  // The empty text sorts first, and 'Z' (90) precedes 'a' (97) in ASCII.
  Expect(TextsOf(list) == std::vector<std::string>{"", "Zebra", "apple", "fig", "pear"},
         "texts in strcmp order");

  Expect(list.store(argv[1]) == 0, "store failed");
  StringList restored;
  Expect(restored.restore(argv[1]) == 0, "restore failed");
  Expect(TextsOf(restored) == TextsOf(list), "restored texts equal the stored ones");
  Expect(restored.AtTail() == 1, "restore leaves the current position on the tail");

  if (failures == 0) {
    std::printf("consumer: all checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
