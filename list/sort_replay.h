// The sort's internals, kept out of the public header: what the partition steps over the list
// hand to the replay of the same steps on an array.
#pragma once

#include "interruption.h"

#include <cstdint>
#include <stringlist/string_list.h>

namespace stringlist::sorting {

// The order of a callable handed to qsort, called as a CompareFunction is.
class CallableCompare {
public:
  explicit CallableCompare(StringList::TextComparator comparator) : comparator_(comparator) {}
  int operator()(const char *a, const char *b) const {
    return comparator_.call(comparator_.callable, a, b);
  }

private:
  StringList::TextComparator comparator_;
};

// Two or more elements, first..last along `next`, never the base element.
struct TextRange {
  ListNode *first;
  ListNode *last;
  std::int32_t size;
};

// What the sort remembers of the partitions that led to a range, each of which split the one
// before it. A split is bad when its smaller part holds less than a sixteenth of the range, and
// three bad splits in a row make the range degraded: texts in or near order split so at once,
// random texts, with one bad split in eight, only one time in 512.
class SplitHistory {
public:
  static constexpr bool IsBad(std::int64_t smallerPart, std::int64_t size) {
    return smallerPart < size / 16;
  }

  void Note(std::int64_t smallerPart, std::int64_t size) {
    badInARow_ = IsBad(smallerPart, size) ? badInARow_ + 1 : 0;
  }
  bool Degraded() const { return badInARow_ >= kBadInARow; }
  // A range that starts out degraded.
  static SplitHistory DegradedAlready() {
    SplitHistory history;
    history.badInARow_ = kBadInARow;
    return history;
  }

private:
  static constexpr int kBadInARow = 3;
  int badInARow_ = 0;
};

// Sorts `range` to exactly the arrangement the partition steps give it, the current position
// following its text, in O(size log^2 size) comparisons whatever the order of the texts. Copies
// no pivot. Returns false, having changed nothing, when its working memory cannot be allocated.
// A throwing comparison leaves the range as it was before the call.
bool ReplayPartitionSteps(CompareFunction compare, TextRange range, ListNode *&current);
bool ReplayPartitionSteps(CallableCompare compare, TextRange range, ListNode *&current);

// Where the partition steps leave the text of `followed`, an element of `range`, as a position
// in the range from 0, found by replaying only the partitions of the ranges that hold it; the
// range itself does not change. -1 when the working memory cannot be allocated. `stop` throws
// from between two partitions or two exchanges when an interrupt came.
std::int32_t FollowPartitionSteps(CompareFunction compare, TextRange range,
                                  const ListNode *followed, const interruption::Stop &stop);
std::int32_t FollowPartitionSteps(CallableCompare compare, TextRange range,
                                  const ListNode *followed, const interruption::Stop &stop);

} // namespace stringlist::sorting
