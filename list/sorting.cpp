// StringList: sorting the texts to the arrangement of a quicksort with a Hoare partition around
// a copy of each range's first text. A natural merge sort of the texts in an array finds their
// order (sort_merge.h); where texts that compare equal all hold the same bytes, that order is
// the quicksort's too, and only the current position, when its text is not alone, is found by
// replaying the partitions that hold it (sort_replay.h). Where equal texts differ, or working
// memory cannot be had, the partition steps themselves run on the list; a range of them that
// keeps splitting badly is finished by the replay, so no input takes quadratic time.
#include "interruption.h"
#include "sort_merge.h"
#include "sort_replay.h"
#include "text_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stringlist/string_list.h>

namespace stringlist {

namespace sorting {

namespace {

// The scouts of the partitions: a cursor stepping through a range of more than kScoutedSize
// elements asks for the text kScoutDistance elements ahead of it. That far ahead, a text arrives
// from memory while the cursor compares the ones before it (4 to 16 measured about the same). A
// range up to that size was just brought into the cache (about 400 KiB of nodes and texts) by
// the partition before it. bench/README.md has the gain.
constexpr std::int32_t kScoutDistance = 8;
constexpr std::int32_t kScoutedSize = 4096;

// Ranges smaller than this finish with the plain steps whatever their splits: the replay's
// set-up would cost more than it saves.
constexpr std::int32_t kSmallestReplayed = 64;

std::unique_ptr<char[]> CopyPivot(const ListNode *first) {
  const auto size = static_cast<std::size_t>(first->len) + 1;
  std::unique_ptr<char[]> pivot(new (std::nothrow) char[size]);
  if (!pivot) {
    throw ErrorCode{-1};
  }
  std::memcpy(pivot.get(), first->str, size);
  return pivot;
}

// Run ahead of a partition's cursors and ask for the texts they will compare a few steps
// later: after a few partitions the texts lie scattered over memory, and waiting for each one
// costs more than comparing it. They never pass the ends of the range.
template <bool kScouted> class Scouts {
public:
  Scouts(ListNode *first, ListNode *last) : first_(first), last_(last), right_(last), left_(first) {
    for (int step = 0; step < kScoutDistance; ++step) {
      StepRight();
      StepLeft();
    }
  }
  void StepRight() { Step(right_, first_, &ListNode::prev); }
  void StepLeft() { Step(left_, last_, &ListNode::next); }

private:
  static void Step(ListNode *&scout, const ListNode *end, ListNode *ListNode::*direction) {
    if (scout != end) {
      scout = scout->*direction;
      __builtin_prefetch(scout->str);
    }
  }

  const ListNode *first_;
  const ListNode *last_;
  ListNode *right_;
  ListNode *left_;
};

// A short range needs none.
template <> class Scouts<false> {
public:
  Scouts(ListNode *, ListNode *) {}
  void StepRight() {}
  void StepLeft() {}
};

// Reverses the order of the range's texts; the current position follows its text.
void ReverseTexts(const TextRange &range, ListNode *&current) noexcept {
  ListNode *front = range.first;
  ListNode *back = range.last;
  for (std::int32_t pairs = range.size / 2; pairs > 0; --pairs) {
    ExchangeTexts(front, back, current);
    front = front->next;
    back = back->prev;
  }
}

template <typename Compare> class ListSort {
public:
  ListSort(Compare compare, ListNode *&current) : compare_(compare), current_(current) {}

  // Strictly ascending texts come out of the partition steps unchanged, and strictly descending
  // ones reversed with the current position on its own text; both are unique outcomes for
  // distinct texts, so one linear pass gives them without a single partition.
  bool SortIfMonotonic(const TextRange &range) {
    const int firstOrder = compare_(range.first->str, range.first->next->str);
    if (firstOrder == 0) {
      return false;
    }
    const bool ascending = firstOrder < 0;
    for (const ListNode *node = range.first->next; node != range.last; node = node->next) {
      const int order = compare_(node->str, node->next->str);
      if (order == 0 || (order < 0) != ascending) {
        return false;
      }
    }
    if (!ascending) {
      ReverseTexts(range, current_);
    }
    return true;
  }

  // Sorts the range with the plain steps while its partitions split well; a degraded range is
  // finished by the replay. Without memory for the replay the plain steps go on to the end,
  // with no further attempt below.
  void SortRange(TextRange range, SplitHistory history, bool mayReplay) {
    for (;;) {
      if (mayReplay && history.Degraded() && range.size >= kSmallestReplayed) {
        if (ReplayPartitionSteps(compare_, range, current_)) {
          return;
        }
        mayReplay = false;
      }
      const Partition parts = PartitionRange(range);
      const TextRange left{range.first, parts.right, parts.leftSize};
      const TextRange right{parts.right->next, range.last, range.size - parts.leftSize};
      history.Note(std::min(left.size, right.size), range.size);
      // Both parts are disjoint and each is sorted around its own first text, so the order in
      // which they are done does not change the outcome: the smaller part recurses and the
      // larger one loops, which bounds the depth by log2(size).
      if (parts.leftPart && parts.rightPart) {
        const bool leftSmaller = left.size < right.size;
        SortRange(leftSmaller ? left : right, history, mayReplay);
        range = leftSmaller ? right : left;
      } else if (parts.rightPart) {
        range = right;
      } else if (parts.leftPart) {
        range = left;
      } else {
        return;
      }
    }
  }

private:
  struct Partition {
    ListNode *right;       // the last element of the left part
    std::int32_t leftSize; // elements from first to right
    bool rightPart;        // right->next..last holds two or more elements
    bool leftPart;         // first..right holds two or more elements
  };

  // One partition of the range around a copy of its first text, released before returning.
  Partition PartitionRange(const TextRange &range) {
    const std::unique_ptr<char[]> pivot = CopyPivot(range.first);
    return range.size > kScoutedSize ? PartitionAround<true>(range, pivot.get())
                                     : PartitionAround<false>(range, pivot.get());
  }

  template <bool kScouted> Partition PartitionAround(const TextRange &range, const char *pivot) {
    ListNode *const first = range.first;
    ListNode *const last = range.last;
    // A local, not the member: the comparison is opaque to the compiler, which would read the
    // member again after every call to it.
    const Compare compare = compare_;
    Partition result{nullptr, range.size + 1, false, true};
    ListNode *left = first->prev;
    ListNode *&right = result.right;
    right = last->next;
    bool apart = true;
    Scouts<kScouted> scouts(first, last);
    for (;;) {
      do {
        right = right->prev;
        scouts.StepRight();
        --result.leftSize;
        if (right == left) {
          apart = false;
        }
        if (right->next == last->prev) {
          result.rightPart = true;
        }
        if (right == first) {
          result.leftPart = false;
        }
      } while (compare(right->str, pivot) > 0);
      do {
        left = left->next;
        scouts.StepLeft();
        if (left == right) {
          apart = false;
        }
      } while (compare(left->str, pivot) < 0);
      if (!apart) {
        return result;
      }
      Exchange(left, right);
    }
  }

  void Exchange(ListNode *a, ListNode *b) noexcept { ExchangeTexts(a, b, current_); }

  Compare compare_;
  ListNode *&current_;
};

// The partition steps on the list itself, their degraded ranges replayed where allowed.
template <typename Compare>
void SortByPartitions(Compare compare, const TextRange &all, ListNode *&current, bool mayReplay) {
  ListSort<Compare> sort(compare, current);
  if (!sort.SortIfMonotonic(all)) {
    sort.SortRange(all, SplitHistory(), mayReplay);
  }
}

// Lists shorter than this are sorted by the partition steps on the list: in the caches, they
// cost about what the merge does, and they allocate nothing but their pivots.
constexpr std::int32_t kShortestMerged = 64;

// The texts from the head on that stand in order, or in reverse order, equal texts counting
// as either, and what their comparisons found of equal texts. It stops at the first two equal
// texts that differ.
struct LeadingRun {
  std::int32_t size;
  bool reversed;
  EqualTexts equal;
};

template <typename Compare> LeadingRun LeadingRunOf(Compare compare, const TextRange &all) {
  LeadingRun run{1, false, EqualTexts::kNone};
  int direction = 0;
  const interruption::Stop stop;
  for (const ListNode *node = all.first; node != all.last; node = node->next, ++run.size) {
    stop.AtElement(run.size);
    const int order = compare(node->next->str, node->str);
    if (order == 0) {
      if (!SameBytes({node->str, node->len}, {node->next->str, node->next->len})) {
        run.equal = EqualTexts::kDiffering;
        break;
      }
      run.equal = EqualTexts::kSameBytes;
    } else if (direction == 0) {
      direction = order;
    } else if ((order < 0) != (direction < 0)) {
      break;
    }
  }
  run.reversed = direction < 0;
  return run;
}

// The phases of a sort. Until the last one the list is as it was: its texts are gathered into
// an array, ordered there, and the current text's place is found; only then do the texts go
// back into the elements in their new order. Until then an interrupt ends it, throwing
// interruption::Interrupted; the partition steps on the list, once begun, run to their end.
template <typename Compare> class MergedSort {
public:
  MergedSort(Compare compare, const TextRange &all, ListNode *&current, const LeadingRun &leading)
      : compare_(compare), all_(all), current_(current), leading_(leading),
        memory_(static_cast<std::size_t>(all.size)) {}

  // False, with nothing done, when the working memory cannot be allocated.
  bool Run() {
    if (!memory_.Allocated()) {
      return false;
    }
    Gather();
    Text *texts = memory_.Texts();
    const auto inOrder = static_cast<std::size_t>(leading_.size);
    if (leading_.reversed) {
      std::reverse(texts, texts + inOrder);
    }
    const EqualTexts equal =
        NaturalMergeSort<Compare>(compare_, texts, memory_.Scratch(), Size(), inOrder,
                                  leading_.equal == EqualTexts::kSameBytes)
            .Sort();
    if (equal == EqualTexts::kDiffering) {
      memory_.Release();
      stop_.Now(); // the last moment the list is as it was
      SortByPartitions(compare_, all_, current_, true);
      return true;
    }
    if (equal == EqualTexts::kSameBytes && !SettleCurrentAmongEquals()) {
      memory_.Release();
      stop_.Now();
      SortByPartitions(compare_, all_, current_, false);
      return true;
    }
    Scatter();
    return true;
  }

private:
  std::size_t Size() const { return static_cast<std::size_t>(all_.size); }

  // In blocks, with a look at the interrupt before each: the walk itself is only a load or two
  // per element.
  void Gather() {
    Text *texts = memory_.Texts();
    const ListNode *node = all_.first;
    for (std::size_t block = 0; block < Size(); block += interruption::kElementsPerLook) {
      stop_.Now();
      const std::size_t end = std::min<std::size_t>(Size(), block + interruption::kElementsPerLook);
      for (std::size_t i = block; i < end; ++i, node = node->next) {
        texts[i] = {node->str, node->len};
      }
    }
  }

  // Where the current text has equals, the partition steps decide which of their places it
  // ends in: the replay of the partitions that hold it tells, and the current text changes
  // places with the equal text there. False when the replay's memory cannot be allocated.
  bool SettleCurrentAmongEquals() {
    if (current_ == all_.first->prev) {
      return true; // on the base element
    }
    Text *texts = memory_.Texts();
    const auto place = static_cast<std::size_t>(
        std::find_if(texts, texts + Size(),
                     [this](const Text &text) { return text.str == current_->str; }) -
        texts);
    const bool alone = (place == 0 || !SameBytes(texts[place - 1], texts[place])) &&
                       (place + 1 == Size() || !SameBytes(texts[place + 1], texts[place]));
    if (alone) {
      return true;
    }
    const std::int32_t settled = FollowPartitionSteps(compare_, all_, current_, stop_);
    if (settled < 0) {
      return false;
    }
    std::swap(texts[place], texts[static_cast<std::size_t>(settled)]);
    return true;
  }

  // The texts into the elements in their new order, the current position with its text.
  void Scatter() noexcept {
    const Text *texts = memory_.Texts();
    // No element's text is null; the base element holds none.
    const char *currentText = current_ == all_.first->prev ? nullptr : current_->str;
    ListNode *node = all_.first;
    for (std::size_t i = 0; i < Size(); ++i, node = node->next) {
      node->str = texts[i].str;
      node->len = texts[i].len;
      if (texts[i].str == currentText) {
        current_ = node;
      }
    }
  }

  Compare compare_;
  TextRange all_;
  ListNode *&current_;
  LeadingRun leading_;
  MergeMemory memory_;
  interruption::Stop stop_;
};

template <typename Compare>
void SortList(Compare compare, ListNode &base, std::int32_t count, ListNode *&current) {
  const TextRange all{base.next, base.prev, count};
  if (count < kShortestMerged) {
    SortByPartitions(compare, all, current, true);
    return;
  }
  // Texts in order, or in reverse order, all different, are where the steps leave them, or
  // reversed: no memory is needed. Equal texts that differ are the steps' alone to place.
  const LeadingRun leading = LeadingRunOf(compare, all);
  if (leading.equal == EqualTexts::kDiffering) {
    SortByPartitions(compare, all, current, true);
    return;
  }
  if (leading.size == count && leading.equal == EqualTexts::kNone) {
    if (leading.reversed) {
      ReverseTexts(all, current);
    }
    return;
  }
  // Once memory runs short, the sort asks for no more than a pivot at a time.
  if (!MergedSort<Compare>(compare, all, current, leading).Run()) {
    SortByPartitions(compare, all, current, false);
  }
}

} // namespace

} // namespace sorting

namespace {

template <typename Compare>
ResultCode Sorted(Compare compare, ListNode &base, std::int32_t count, ListNode *&current) {
  if (count == 0) {
    return sort_result::kEmptyList;
  }
  if (count > 1) {
    try {
      sorting::SortList(compare, base, count, current);
    } catch (const interruption::Interrupted &) {
      errno = EINTR;
      return sort_result::kInterrupted;
    }
  }
  return 0;
}

} // namespace

ResultCode StringList::qsort(CompareFunction compare) {
  return Sorted(compare, base, count, current);
}

ResultCode StringList::SortBy(TextComparator comparator) {
  return Sorted(sorting::CallableCompare(comparator), base, count, current);
}

} // namespace stringlist
