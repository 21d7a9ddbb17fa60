// StringList: moving the current position, position queries and reading elements.
#include <cstdint>
#include <stringlist/string_list.h>

namespace stringlist {

// Returns -1 while current rests on base, where no element is current, so callers must compare
// with 1 and not just test for nonzero. A sole element gives 1 here and in AtTail.
int StringList::AtHead() const noexcept {
  if (current == &base) {
    return -1;
  }
  return current->prev == &base ? 1 : 0;
}

int StringList::AtTail() const noexcept {
  if (current == &base) {
    return -1;
  }
  return current->next == &base ? 1 : 0;
}

// Counts the steps from base, so base gives 0, the first element 1 and the third 3. The walk ends
// only because current is always in the ring.
int StringList::GetCurIndex() const noexcept {
  int index = 0;
  for (const ListNode *node = &base; node != current; node = node->next) {
    ++index;
  }
  return index;
}

const char *StringList::Current() const noexcept {
  if (count == 0 || current == &base) {
    return nullptr;
  }
  return current->str;
}

std::uint32_t StringList::LenOfCurrent() const {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    throw ErrorCode{state};
  }
  return static_cast<std::uint32_t>(current->len);
}

// Hands out the element's own buffer, not a copy, and leaves current where it was.
const char *StringList::operator[](int index) const {
  if (!IsValidIndex(index)) {
    throw ErrorCode{-1};
  }
  return NodeAt(index)->str;
}

std::uint32_t StringList::LenOfElm(int index) const {
  if (!IsValidIndex(index)) {
    throw ErrorCode{-1};
  }
  return static_cast<std::uint32_t>(NodeAt(index)->len);
}

ResultCode StringList::GoToHead() noexcept {
  if (count == 0) {
    return -1;
  }
  current = base.next;
  return 0;
}

ResultCode StringList::GoToTail() noexcept {
  if (count == 0) {
    return -1;
  }
  current = base.prev;
  return 0;
}

// Steps from the last element onto base, then to the first. In an empty ring base links to itself,
// so current stays and the result is still 0.
ResultCode StringList::GoToNext() noexcept {
  current = current->next;
  return 0;
}

ResultCode StringList::GoToPrev() noexcept {
  current = current->prev;
  return 0;
}

// A rejected index leaves current unchanged.
ResultCode StringList::GoToIndex(int index) noexcept {
  if (!IsValidIndex(index)) {
    return -1;
  }
  current = NodeAt(index);
  return 0;
}

} // namespace stringlist
