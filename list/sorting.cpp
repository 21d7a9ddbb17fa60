// StringList: quicksort of the texts in place, with a Hoare partition around a pivot copy.
#include <cstring>
#include <memory>
#include <new>
#include <stringlist/string_list.h>

namespace {

std::unique_ptr<char[]> CopyPivot(const ListNode *first) {
  const auto size = static_cast<std::size_t>(first->len) + 1;
  std::unique_ptr<char[]> pivot(new (std::nothrow) char[size]);
  if (!pivot) {
    throw ErrorCode{-1};
  }
  std::memcpy(pivot.get(), first->str, size);
  return pivot;
}

} // namespace

ResultCode StringList::qsort(CompareFunction compare) {
  if (count == 0) {
    return -1;
  }
  if (count > 1 && !SortIfMonotonic(compare)) {
    SortRange(compare, base.next, base.prev, count);
  }
  return 0;
}

// Strictly ascending texts come out of the partition steps unchanged, and strictly descending
// ones reversed with the current position on its own text; both are unique outcomes for
// distinct texts, so one linear pass gives them without the quadratic recursion.
bool StringList::SortIfMonotonic(CompareFunction compare) {
  const int firstOrder = compare(base.next->str, base.next->next->str);
  if (firstOrder == 0) {
    return false;
  }
  const bool ascending = firstOrder < 0;
  for (const ListNode *node = base.next->next; node->next != &base; node = node->next) {
    const int order = compare(node->str, node->next->str);
    if (order == 0 || (order < 0) != ascending) {
      return false;
    }
  }
  if (!ascending) {
    ListNode *front = base.next;
    ListNode *back = base.prev;
    for (std::int32_t pairs = count / 2; pairs > 0; --pairs) {
      ExchangeTexts(front, back);
      front = front->next;
      back = back->prev;
    }
  }
  return true;
}

// One partition of first..last around a copy of first's text, released before returning.
// `right` ends on the last element of the left part; the flags tell which parts hold two
// or more elements.
StringList::Partition StringList::PartitionRange(CompareFunction compare, ListNode *first,
                                                 ListNode *last, std::int32_t size) {
  const std::unique_ptr<char[]> pivot = CopyPivot(first);
  Partition result{nullptr, size + 1, false, true};
  ListNode *left = first->prev;
  ListNode *&right = result.right;
  right = last->next;
  bool apart = true;
  for (;;) {
    do {
      right = right->prev;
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
    } while (compare(right->str, pivot.get()) > 0);
    do {
      left = left->next;
      if (left == right) {
        apart = false;
      }
    } while (compare(left->str, pivot.get()) < 0);
    if (!apart) {
      return result;
    }
    ExchangeTexts(left, right);
  }
}

// Sorts first..last (size >= 2 elements). Both parts of a partition are disjoint and each is
// sorted around its own first text, so the order in which they are done does not change the
// outcome: the smaller part recurses and the larger one loops, which bounds the depth by
// log2(size).
void StringList::SortRange(CompareFunction compare, ListNode *first, ListNode *last,
                           std::int32_t size) {
  for (;;) {
    const Partition parts = PartitionRange(compare, first, last, size);
    const std::int32_t leftSize = parts.leftSize;
    const std::int32_t rightSize = size - leftSize;
    ListNode *const rightFirst = parts.right->next;
    if (parts.leftPart && parts.rightPart) {
      if (leftSize < rightSize) {
        SortRange(compare, first, parts.right, leftSize);
        first = rightFirst;
        size = rightSize;
      } else {
        SortRange(compare, rightFirst, last, rightSize);
        last = parts.right;
        size = leftSize;
      }
    } else if (parts.rightPart) {
      first = rightFirst;
      size = rightSize;
    } else if (parts.leftPart) {
      last = parts.right;
      size = leftSize;
    } else {
      return;
    }
  }
}
