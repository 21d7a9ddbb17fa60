// StringList: inserting, deleting and reordering at positions.
#include "link_primitives.h" // IWYU pragma: keep (the inline primitives' definitions)
#include "text_exchange.h"

#include <cassert>
#include <stringlist/string_list.h>

namespace stringlist {

ResultCode StringList::InsAfter(const char *text) noexcept {
  return InsertAfterNode(current, text, true);
}

ResultCode StringList::InsBefore(const char *text) noexcept {
  return InsertAfterNode(current->prev, text, true);
}

ResultCode StringList::Insert(const char *text, int index) noexcept {
  // Tested before node creation, so a bad index never shows as a memory failure.
  if (index < 1 || index > count + 1) {
    return -3;
  }
  return InsertAfterNode(NodeAt(index - 1), text, false);
}

void StringList::Remove(ListNode *doomed) noexcept {
  assert(doomed != &base && "Remove: base is not an element");
  if (doomed == current) {
    current = doomed->prev;
  }
  Unlink(doomed);
  DestroyNode(doomed);
}

ResultCode StringList::Delete(int index) noexcept {
  if (!IsValidIndex(index)) {
    return -1;
  }
  Remove(NodeAt(index));
  return 0;
}

ResultCode StringList::DeleteCurrent() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  Remove(current);
  return 0;
}

// Both moves treat base as an ordinary ring position, so the element passes over it at the
// ends. Moving back is the predecessor (base, at the head) passing the element.
ResultCode StringList::MoveForward() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  if (count > 1) {
    PassSuccessor(current);
  }
  return 0;
}

ResultCode StringList::MoveBackward() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  if (count > 1) {
    PassSuccessor(current->prev);
  }
  return 0;
}

ResultCode StringList::swap(int i, int j) noexcept {
  if (!IsValidIndex(i) || !IsValidIndex(j)) {
    return -1;
  }
  if (i != j) {
    ExchangeTexts(NodeAt(i), NodeAt(j), current);
  }
  return 0;
}

} // namespace stringlist
