// The sort's internals, kept out of the public header: what the partition steps over the list
// hand to the replay of the same steps on an array.
#pragma once

#include <cstdint>
#include <stringlist/string_list.h>

namespace sorting {

// Two or more elements, first..last along `next`, never the base element.
struct TextRange {
  ListNode *first;
  ListNode *last;
  std::int32_t size;
};

// A split is bad when its smaller part holds less than a sixteenth of the range; this many bad
// splits in a row make a range degraded. Random texts rarely split so (one time in eight, and
// three times in a row one time in 512), texts in or near order nearly always do.
constexpr int kBadSplitsInARow = 3;
constexpr bool IsBadSplit(std::int64_t smallerPart, std::int64_t size) {
  return smallerPart < size / 16;
}

// Sorts `range` to exactly the arrangement the partition steps give it, the current position
// following its text, in O(size log^2 size) comparisons whatever the order of the texts. Copies
// no pivot. Returns false, having changed nothing, when its working memory cannot be allocated.
// A throwing comparison leaves the range as it was before the call.
bool ReplayPartitionSteps(CompareFunction compare, TextRange range, ListNode *&current);

} // namespace sorting
