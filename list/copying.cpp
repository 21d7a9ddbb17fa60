// StringList: copying, assignment and concatenation, all through one append procedure.
#include "interruption.h"
#include "link_primitives.h" // IWYU pragma: keep (the inline primitives' definitions)

#include <cstdint>
#include <stringlist/string_list.h>

namespace stringlist {

ListNode *StringList::AppendCopiesOf(const StringList &source) {
  // The number of copies and the first original are fixed before anything is linked, and
  // copies go after the old tail, so appending a list to itself copies only the originals.
  const std::int32_t copies = source.count;
  const ListNode *original = source.base.next;
  ListNode *copyOfCurrent = &base;
  const interruption::Watch interrupt;
  for (std::int32_t made = 0; made < copies; ++made, original = original->next) {
    // Between two copies the target is whole, as a failed allocation leaves it.
    if (interrupt.RaisedAt(made)) {
      interruption::ThrowInterrupted();
    }
    ListNode *copy = nullptr;
    if (const ResultCode code = CreateNode(original->str, original->len, copy); code != 0) {
      throw ErrorCode{code};
    }
    LinkAfter(base.prev, copy);
    if (original == source.current) {
      copyOfCurrent = copy;
    }
  }
  return copyOfCurrent;
}

// Delegating makes the list complete before anything is copied, so a throw from the copying runs
// the destructor, which releases the copies made so far.
StringList::StringList(const StringList &source) : StringList() {
  current = AppendCopiesOf(source);
}

StringList &StringList::operator=(const StringList &source) {
  if (&source == this) {
    return *this;
  }
  if (interruption::Watch().Raised()) {
    interruption::ThrowInterrupted(); // before anything is released
  }
  Clean();
  current = AppendCopiesOf(source);
  return *this;
}

StringList &StringList::operator+=(const StringList &source) {
  AppendCopiesOf(source);
  return *this;
}

StringList StringList::operator+(const StringList &right) const {
  StringList sum(*this);
  sum += right;
  return sum;
}

} // namespace stringlist
