// StringList: a circular doubly linked list of owned texts with a current position.
//
// The ring is closed by `base`, a record held inside the list object. Invariants, true before
// and after every operation, also a failing one:
//   1. Following `next` from `base` visits every element once, head to tail, and returns to
//      `base`; following `prev` visits them in reverse. x->next->prev == x == x->prev->next.
//   2. The list is empty exactly when base.next == base.prev == &base.
//   3. `count` is the number of elements on the ring.
//   4. `current` points to an element of the ring or to `base`; to `base` when empty.
//   5. Every element's `str` is its own heap buffer of `len` + 1 bytes: `len` text bytes, none
//      of them zero, then a terminating zero.
// Indexes are 1-based from the head; `base` is position 0. Results are plain ints: 0 for
// success and a small negative code whose meaning each operation states. Operations that
// cannot report through a result throw a bare `ErrorCode` instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>

using ResultCode = std::int32_t;
using ErrorCode = std::int32_t;
// Orders two texts like strcmp: negative, zero or positive. Must be deterministic and
// consistent (antisymmetric and transitive) for qsort to stay inside its ranges.
using CompareFunction = int (*)(const char *, const char *);

struct ListNode {
  std::int32_t len;
  char *str;
  ListNode *prev;
  ListNode *next;
};

class StringList {
public:
  // An empty list.
  StringList() noexcept;
  // Copies every text; the copy's current position has the source's index. Throws -1 when a
  // record, -2 when a text buffer cannot be allocated; nothing is left allocated then.
  StringList(const StringList &source);
  // Takes over the ring in constant time; `source` is left empty.
  StringList(StringList &&source) noexcept;
  // Releases every element.
  ~StringList();

  // Replaces the content with copies of `source`'s texts; the current position takes the
  // source's index. Self-assignment changes nothing. Throws -1 or -2 as the copy constructor;
  // the previous elements are gone then, and the copies made so far stay.
  StringList &operator=(const StringList &source);
  // Takes over `source`'s ring in constant time; the old elements are released.
  StringList &operator=(StringList &&source) noexcept;
  // Appends copies of `source`'s texts after the tail; the current position does not move.
  // Appending a list to itself doubles it. Throws -1 or -2; the copies made so far stay.
  StringList &operator+=(const StringList &source);
  // A new list: copies of this list's texts, then of `right`'s; current index as this list's.
  StringList operator+(const StringList &right) const;

  // Size and whole-list output. All in constant time but the output operator.
  ResultCode Clean() noexcept; // 0, or -1 when already empty; current goes to base
  int IsEmpty() const noexcept { return count == 0 ? 1 : 0; }
  int NumOfElements() const noexcept { return count; }
  // Writes every text, head to tail, each followed by '\n'; nothing for an empty list.
  friend std::ostream &operator<<(std::ostream &out, const StringList &list);

  // Adding one text: 0, -1 when the record, -2 when the text buffer cannot be allocated
  // (nothing changes then). Constant time apart from copying the text.
  ResultCode AddToHead(const char *text) noexcept; // current position does not move
  ResultCode AddToTail(const char *text) noexcept; // current position does not move
  ResultCode InsAfter(const char *text) noexcept;  // after current (at base: new head)
  ResultCode InsBefore(const char *text) noexcept; // before current (at base: new tail)
  // Links the text in as the index-th element, 1..count+1; -3 for any other index, tested
  // before anything is allocated. The current position stays on its element.
  ResultCode Insert(const char *text, int index) noexcept;

  // Position queries, constant time but GetCurIndex (linear in the current index).
  int AtBase() const noexcept { return current == &base ? 1 : 0; }
  int AtHead() const noexcept;      // -1 at base, 1 on the head, else 0
  int AtTail() const noexcept;      // -1 at base, 1 on the tail, else 0
  int GetCurIndex() const noexcept; // 0 at base
  // The current text, owned by the list; null when empty or at base.
  const char *Current() const noexcept;
  // Length of the current text. Throws -1 when empty, -2 at base.
  std::uint32_t LenOfCurrent() const;
  // The index-th text / its length, walking from the head. Throw -1 outside 1..count.
  const char *operator[](int index) const;
  std::uint32_t LenOfElm(int index) const;

  // Moves. GoToHead/GoToTail: -1 on an empty list. GoToNext/GoToPrev step around the ring,
  // passing through base, and always give 0. GoToIndex: -1 outside 1..count, else 0.
  ResultCode GoToHead() noexcept;
  ResultCode GoToTail() noexcept;
  ResultCode GoToNext() noexcept;
  ResultCode GoToPrev() noexcept;
  ResultCode GoToIndex(int index) noexcept;

  // Deletes the index-th element: -1 outside 1..count. A deleted current element hands the
  // current position to its predecessor (base when it was the head).
  ResultCode Delete(int index) noexcept;
  // Deletes the current element: -1 when empty, -2 at base; current goes to the predecessor.
  ResultCode DeleteCurrent() noexcept;
  // Relink the current element one place towards the tail / the head, passing over base at
  // the ends. -1 when empty, -2 at base; nothing changes with one element. Constant time.
  ResultCode MoveForward() noexcept;
  ResultCode MoveBackward() noexcept;
  // Exchanges the texts of the i-th and j-th elements; the current position follows its text.
  // -1 when either index is outside 1..count. No link changes.
  ResultCode swap(int i, int j) noexcept;

  // Sorts the texts in ascending order of `compare`; the current position follows its text.
  // -1 on an empty list. Throws -1 when a pivot copy cannot be allocated (the list stays
  // consistent). n log n on random texts; linear on strictly ascending or descending texts.
  ResultCode qsort(CompareFunction compare);

  // Writes every text as a record: a 32-bit little-endian size (len + 1), the text and its zero.
  // -1: empty list (the file is not touched); -2: the file cannot be opened for writing;
  // -3: a write, flush or close failed (the file that was there before is kept).
  ResultCode store(const char *fileName) const noexcept;
  // Replaces the content with the records of a file; the current position ends on the tail.
  // A file ending inside a record drops that record and gives 0. -1: cannot be opened; -2: no
  // memory for a record; -3: no memory for a text; -4: a record that is not well-formed.
  // On -2, -3 and -4 the complete records before stay and the current position is at base.
  ResultCode restore(const char *fileName) noexcept;

  // Read-only iteration over the texts, head to tail: a bidirectional iterator (also for
  // std::ranges) that yields each element's own text, not a copy. end() stands on base, so
  // --end() is the tail. Iterating never moves the current position. An iterator follows its
  // element and stays valid while others are added or deleted, until its own is deleted; swap
  // and qsort exchange texts between elements, so afterwards it may yield another text.
  class const_iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = const char *;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *const *;
    using reference = const char *const &;

    const_iterator() noexcept = default;
    reference operator*() const noexcept { return node_->str; }
    pointer operator->() const noexcept { return &node_->str; }
    const_iterator &operator++() noexcept {
      node_ = node_->next;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      node_ = node_->next;
      return before;
    }
    const_iterator &operator--() noexcept {
      node_ = node_->prev;
      return *this;
    }
    const_iterator operator--(int) noexcept {
      const_iterator before = *this;
      node_ = node_->prev;
      return before;
    }
    friend bool operator==(const_iterator a, const_iterator b) noexcept {
      return a.node_ == b.node_;
    }

  private:
    friend class StringList;
    explicit const_iterator(const ListNode *node) noexcept : node_(node) {}
    const ListNode *node_ = nullptr;
  };
  const_iterator begin() const noexcept { return const_iterator(base.next); }
  const_iterator end() const noexcept { return const_iterator(&base); }

private:
  // Test support reads the fields to check the invariants.
  friend class StringListInspector;

  // The only functions that write `prev` and `next`; each keeps `count` beside the links.
  void LinkAfter(ListNode *position, ListNode *node) noexcept;
  void Unlink(ListNode *node) noexcept;
  void ResetRing() noexcept;
  // Takes `source`'s ring and count into this empty list, leaving `source` empty.
  void AdoptRing(StringList &source) noexcept;

  // The one place that allocates an element: the record first, then a buffer of len + 1
  // bytes, with `len` set and the links and the buffer's bytes left for the caller. -1 when the
  // record, -2 when the buffer cannot be allocated; nothing is left allocated then.
  static ResultCode AllocateNode(std::int32_t len, ListNode *&node) noexcept;
  // AllocateNode, then `text`'s len bytes and a terminating zero copied into the buffer.
  static ResultCode CreateNode(const char *text, std::int32_t len, ListNode *&node) noexcept;
  // Releases the text buffer, then the record, each in the form of its allocation.
  static void DestroyNode(ListNode *node) noexcept {
    delete[] node->str;
    delete node;
  }
  // Node creation, then LinkAfter(position); the new element becomes current if asked.
  ResultCode InsertAfterNode(ListNode *position, const char *text, bool becomeCurrent) noexcept;

  // Unlinks and releases an element; a current element hands its place to its predecessor.
  void Remove(ListNode *doomed) noexcept;

  // 0 when the current position is an element; -1 for an empty list (tested first, since
  // the current position of an empty list is base too), -2 at base.
  ResultCode CurrentElementState() const noexcept {
    if (count == 0) {
      return -1;
    }
    return current == &base ? -2 : 0;
  }
  bool IsValidIndex(int index) const noexcept { return index >= 1 && index <= count; }
  // The index-th element, reached from base along `next`; index must be valid or 0. Always
  // forward from base, so that every by-index operation makes the same walk.
  ListNode *NodeAt(int index) const noexcept {
    const ListNode *node = &base;
    for (int step = 0; step < index; ++step) {
      node = node->next;
    }
    return const_cast<ListNode *>(node);
  }
  // Links copies of `source`'s first `source.count` elements after the tail, in one pass.
  // Returns the copy of source's current element (or base). Throws -1 or -2.
  ListNode *AppendCopiesOf(const StringList &source);
  // Exchanges two elements' texts; the current position follows its text.
  void ExchangeTexts(ListNode *a, ListNode *b) noexcept;

  struct Partition {
    ListNode *right;       // the last element of the left part
    std::int32_t leftSize; // elements from first to right
    bool rightPart;        // right->next..last holds two or more elements
    bool leftPart;         // first..right holds two or more elements
  };
  Partition PartitionRange(CompareFunction compare, ListNode *first, ListNode *last,
                           std::int32_t size);
  void SortRange(CompareFunction compare, ListNode *first, ListNode *last, std::int32_t size);
  bool SortIfMonotonic(CompareFunction compare);

  ListNode *current;
  ListNode base;
  std::int32_t count;
};

// The link primitives are defined here so that every operation, in whichever file, compiles
// them in place: a move or an edit is a handful of stores, cheaper than the calls to them.
// The store to the successor stands between the two stores to `node` so that they are not
// merged into one 16-byte store: the next operation reads one of those links back, and a
// narrow load from a wide store waits for the store to complete (MoveForward ran 1.5 times
// slower with the merged store).
inline void StringList::LinkAfter(ListNode *position, ListNode *node) noexcept {
  ListNode *successor = position->next;
  node->next = successor;
  successor->prev = node;
  node->prev = position;
  position->next = node;
  ++count;
}

inline void StringList::Unlink(ListNode *node) noexcept {
  node->next->prev = node->prev;
  node->prev->next = node->next;
  --count;
}
