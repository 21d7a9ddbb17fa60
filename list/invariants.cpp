// StringList: the check of the invariants stated in the header.
#include <cstdint>
#include <cstring>
#include <stringlist/string_list.h>

namespace stringlist {

namespace {

// A text must be `len` bytes without a zero, then the zero: a fault text, or null.
const char *TextFault(const ListNode &node) noexcept {
  if (node.len < 0) {
    return "an element's len is negative";
  }
  if (node.str == nullptr) {
    return "an element has no text buffer";
  }
  if (node.str[node.len] != '\0') {
    return "an element's text has no zero at len";
  }
  if (std::memchr(node.str, '\0', static_cast<std::size_t>(node.len)) != nullptr) {
    return "an element's text holds a zero before len";
  }
  return nullptr;
}

} // namespace

// One walk along `next` suffices for both directions: when every node's successor links back
// to it, base included, following `prev` from base visits the same nodes in reverse.
StringList::InvariantCheck StringList::CheckInvariants() const noexcept {
  if (count < 0) {
    return {"count is negative", 0};
  }
  bool currentSeen = current == &base;
  const ListNode *node = &base;
  std::int32_t index = 0;
  for (;;) {
    if (node->next == nullptr) {
      return {"a next link is null", index};
    }
    if (node->next->prev != node) {
      return {"the next node's prev link does not lead back", index};
    }
    node = node->next;
    if (node == &base) {
      break;
    }
    if (index == count) {
      return {"the ring does not close after count elements", index};
    }
    ++index;
    if (const char *fault = TextFault(*node); fault != nullptr) {
      return {fault, index};
    }
    currentSeen = currentSeen || node == current;
  }
  if (index != count) {
    return {"the ring holds fewer elements than count", index};
  }
  if (!currentSeen) {
    return {"current is neither base nor an element of the ring", 0};
  }
  return {nullptr, 0};
}

} // namespace stringlist
