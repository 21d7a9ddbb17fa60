// StringList: the ring primitives, node creation, lifetime and the size operations.
#include "interruption.h"
#include "link_primitives.h" // IWYU pragma: keep (the inline primitives' definitions)
#include "node_stock.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ios>
#include <new>
#include <ostream>
#include <string_view>
#include <stringlist/string_list.h>

namespace stringlist {

StringList::StringList() noexcept : current(&base), base{0, nullptr, &base, &base}, count(0) {}

// Delegating makes the list complete first, so a throw runs the destructor, which releases the
// texts added so far.
StringList::StringList(std::initializer_list<const char *> texts) : StringList() {
  for (const char *text : texts) {
    if (const ResultCode code = AddToTail(text); code != 0) {
      throw ErrorCode{code};
    }
  }
}

StringList::StringList(StringList &&source) noexcept : StringList() {
  AdoptRing(source);
}

StringList::~StringList() {
  Clean();
}

StringList &StringList::operator=(StringList &&source) noexcept {
  if (&source != this) {
    Clean();
    AdoptRing(source);
  }
  return *this;
}

// Three adoptions through a list in between: the rings' ends are re-pointed at their new base
// elements, and an empty list (whose ring is its own base) takes part like any other.
void StringList::swap(StringList &other) noexcept {
  if (&other == this) {
    return;
  }
  StringList held;
  held.AdoptRing(other);
  other.AdoptRing(*this);
  AdoptRing(held);
}

void StringList::ResetRing() noexcept {
  base.prev = &base;
  base.next = &base;
  current = &base;
  count = 0;
}

void StringList::AdoptRing(StringList &source) noexcept {
  assert(count == 0 && "AdoptRing into a list that holds elements would leak them");
  if (source.count == 0) {
    return; // an empty source's ring points at its own base, never at ours
  }
  base.next = source.base.next;
  base.prev = source.base.prev;
  base.next->prev = &base;
  base.prev->next = &base;
  current = source.current == &source.base ? &base : source.current;
  count = source.count;
  source.ResetRing();
}

// Nodes and short buffers come from this thread's stock of released ones when it has them.
// Blocks are mostly kept in pairs, so the stock's texts are looked at only when a node came
// from it: a list that only grows pays one test per element. The throwing forms with a handler
// cost one call less per allocation than the nothrow forms, which wrap them. A node must not
// leak when its buffer cannot be had.
ResultCode StringList::AllocateNode(std::int32_t len, ListNode *&node) noexcept {
  const std::size_t size = static_cast<std::size_t>(len) + 1;
  char *text = nullptr;
  ListNode *made = node_stock::TakeNode();
  if (made != nullptr) {
    text = node_stock::TakeText(size);
  } else {
    try {
      made = new ListNode;
    } catch (const std::bad_alloc &) {
      return add_result::kNoMemoryForNode;
    }
  }
  if (text == nullptr) {
    try {
      text = new char[size];
    } catch (const std::bad_alloc &) {
      if (!node_stock::KeepNode(made)) {
        delete made;
      }
      return add_result::kNoMemoryForText;
    }
  }
  made->len = len;
  made->str = text;
  node = made;
  return 0;
}

// Both blocks go into the stock when it has room for them, else each on its own, or back to
// the allocator.
void StringList::DestroyNode(ListNode *node) noexcept {
  if (node_stock::KeepElement(node)) {
    return;
  }
  if (!node_stock::KeepText(node->str, static_cast<std::size_t>(node->len) + 1)) {
    delete[] node->str;
  }
  if (!node_stock::KeepNode(node)) {
    delete node;
  }
}

ResultCode StringList::CreateNode(const char *text, std::int32_t len, ListNode *&node) noexcept {
  assert(text != nullptr && len >= 0 && "CreateNode needs a text and its length");
  if (const ResultCode code = AllocateNode(len, node); code != 0) {
    return code;
  }
  std::memcpy(node->str, text, static_cast<std::size_t>(len));
  node->str[len] = '\0';
  return 0;
}

ResultCode StringList::Clean() noexcept {
  if (count == 0) {
    return -1;
  }
  // Released from the tail towards the head; the ring stays closed at every step.
  current = base.prev;
  while (count != 0 && current != &base) {
    ListNode *doomed = current;
    current = doomed->prev;
    Unlink(doomed);
    DestroyNode(doomed);
  }
  return 0;
}

namespace {

// Texts handed to the list are C strings; their length must fit the node's signed field.
bool MeasureText(const char *text, std::int32_t &len) noexcept {
  assert(text != nullptr && "a null text is not a text: pass \"\" for an empty one");
  const std::size_t measured = std::strlen(text);
  if (measured > static_cast<std::size_t>(INT32_MAX - 1)) {
    return false;
  }
  len = static_cast<std::int32_t>(measured);
  return true;
}

// A view is refused where a C string could not be one: a zero byte inside would end the text
// there. The length is tested first, so that a view too long for a node is not even read.
ResultCode MeasureView(std::string_view text, std::int32_t &len) noexcept {
  if (text.size() > static_cast<std::size_t>(INT32_MAX - 1)) {
    return add_result::kNoMemoryForText; // no buffer of that size can be had
  }
  const bool zeroInside = text.find('\0') != std::string_view::npos;
  assert(!zeroInside && "a view with a zero byte inside is not a text");
  if (zeroInside) {
    return add_result::kZeroInsideView;
  }
  len = static_cast<std::int32_t>(text.size());
  return 0;
}

} // namespace

ResultCode StringList::AddToHead(const char *text) noexcept {
  return InsertAfterNode(&base, text, false);
}

ResultCode StringList::AddToTail(const char *text) noexcept {
  return InsertAfterNode(base.prev, text, false);
}

ResultCode StringList::AddToHead(std::string_view text) noexcept {
  return InsertAfterNode(&base, text, false);
}

ResultCode StringList::AddToTail(std::string_view text) noexcept {
  return InsertAfterNode(base.prev, text, false);
}

ResultCode StringList::InsertAfterNode(ListNode *position, const char *text,
                                       bool becomeCurrent) noexcept {
  std::int32_t len = 0;
  if (!MeasureText(text, len)) {
    return add_result::kNoMemoryForText; // no buffer of that size can be had
  }
  return InsertCopyAfter(position, text, len, becomeCurrent);
}

ResultCode StringList::InsertAfterNode(ListNode *position, std::string_view text,
                                       bool becomeCurrent) noexcept {
  std::int32_t len = 0;
  if (const ResultCode refusal = MeasureView(text, len); refusal != 0) {
    return refusal;
  }
  // An empty view may have no bytes at all to point to.
  return InsertCopyAfter(position, len == 0 ? "" : text.data(), len, becomeCurrent);
}

ResultCode StringList::InsertCopyAfter(ListNode *position, const char *text, std::int32_t len,
                                       bool becomeCurrent) noexcept {
  ListNode *node = nullptr;
  if (const ResultCode code = CreateNode(text, len, node); code != 0) {
    return code;
  }
  LinkAfter(position, node);
  if (becomeCurrent) {
    current = node;
  }
  return 0;
}

std::ostream &operator<<(std::ostream &out, const StringList &list) {
  const interruption::Watch interrupt;
  std::int64_t written = 0;
  for (const ListNode *node = list.base.next; node != &list.base; node = node->next, ++written) {
    if (interrupt.RaisedAt(written)) {
      errno = EINTR;
      out.setstate(std::ios::failbit);
      break;
    }
    out.write(node->str, node->len);
    out.put('\n');
  }
  return out;
}

} // namespace stringlist
