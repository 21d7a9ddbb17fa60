// StringList: a circular doubly linked list of owned texts with a current position.
//
// The ring is closed by `base`, a node held inside the list object. Invariants, true before
// and after every operation, also a failing one (CheckInvariants checks them all):
//   1. Following `next` from `base` visits every element once, head to tail, and returns to
//      `base`; following `prev` visits them in reverse. x->next->prev == x == x->prev->next.
//   2. The list is empty exactly when base.next == base.prev == &base.
//   3. `count` is the number of elements on the ring.
//   4. `current` points to an element of the ring or to `base`; to `base` when empty.
//   5. Every element's `str` is its own heap buffer of `len` + 1 bytes: `len` text bytes, none
//      of them zero, then a terminating zero.
// Indexes are 1-based from the head; `base` is position 0. Results are plain ints: 0 for
// success and a small negative code whose meaning each operation states. Operations that
// cannot report through a result throw a bare `ErrorCode` instead. A text handed to the list is
// a zero-terminated string and never null, or a std::string_view with no zero byte inside;
// debug builds assert this and the other preconditions stated here.
#pragma once

// The library is built and tested as C++20 only. Below it this error stands alone: what follows
// uses nothing newer than C++17, so a consumer compiled as C++17 sees no further error from here.
#if __cplusplus < 202002L
#error "<stringlist/string_list.h> needs C++20 or later: compile with -std=c++20"
#endif
#if __cplusplus >= 201703L

#include <atomic>
#include <cassert>
#if __cplusplus >= 202002L
#include <compare>
#include <concepts>
#endif
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string_view>
#include <stringlist/export.h>
#include <type_traits>

// Every name of the library lives in this namespace, so that a program's own names beside
// this header cannot collide with them.
namespace stringlist {

using ResultCode = std::int32_t;
using ErrorCode = std::int32_t;

// The failures that callers tell apart, by name; each operation's line says which codes it
// gives. Adding a text (the add and insert members), and memory that copies run out of:
namespace add_result {
inline constexpr ResultCode kNoMemoryForNode = -1;
inline constexpr ResultCode kNoMemoryForText = -2; // also a view too long for a text
inline constexpr ResultCode kIndexOutside = -3;    // Insert: not in 1..count+1
inline constexpr ResultCode kZeroInsideView = -4;
inline constexpr ResultCode kInterrupted = -5; // copies: the interrupt flag was set
} // namespace add_result
namespace sort_result {
inline constexpr ResultCode kEmptyList = -1;
inline constexpr ResultCode kInterrupted = -2; // the list as it was
} // namespace sort_result
namespace store_result {
inline constexpr ResultCode kEmptyList = -1;
inline constexpr ResultCode kNotOpened = -2;
inline constexpr ResultCode kNotWritten = -3; // a write, the sync or the close failed
} // namespace store_result
namespace restore_result {
inline constexpr ResultCode kNotOpened = -1;
inline constexpr ResultCode kNoMemoryForNode = -2;
inline constexpr ResultCode kNoMemoryForText = -3;
inline constexpr ResultCode kMalformedRecord = -4;
inline constexpr ResultCode kReadFailed = -5;
} // namespace restore_result
// Orders two texts like strcmp: negative, zero or positive. Must be deterministic and
// consistent (antisymmetric and transitive) for qsort to stay inside its ranges.
using CompareFunction = int (*)(const char *, const char *);
#if __cplusplus >= 202002L
// What else qsort takes as its order: any callable on two texts, other than one that is a
// CompareFunction already, whose result says "before" (negative, or true) and "after"
// (positive), as strcmp, <=> or a predicate like std::less does.
template <typename Compare>
concept TextOrder = !std::is_convertible_v<Compare, CompareFunction> &&
                    requires(Compare & compare, const char *text) {
  { compare(text, text) < 0 } -> std::convertible_to<bool>;
  { compare(text, text) > 0 } -> std::convertible_to<bool>;
};
#endif

// Ending long operations early, as a program that catches SIGINT wants Ctrl-C to. The program
// gives the lists of one thread a flag, which its signal handler (or another thread) sets.
// Copying, assignment, appending, operator+, qsort, store, restore and the output operator look
// at it before they begin and then every 1024 elements or so. Once it is set, each ends there
// as it ends when it fails, with errno EINTR:
// - the copying operations throw add_result::kInterrupted;
// - qsort returns sort_result::kInterrupted, with the list as it was;
// - store returns store_result::kNotWritten, restore restore_result::kReadFailed (see each);
// - the output operator stops after a whole text and sets the stream's failbit.
// Everything else never looks at it. The library only reads the flag; the program clears it.
// Until a flag is given, and after a null one, nothing is interrupted. A look costs a load and
// a test. The flag is lock-free, and so may be set in a signal handler.
using InterruptFlag = std::atomic<bool>;
static_assert(InterruptFlag::is_always_lock_free, "a signal handler must be able to set it");
// The flag that this thread's list operations look at from now on, or null for none.
STRINGLIST_EXPORT void SetInterruptFlag(const InterruptFlag *flag) noexcept;
// The flag that SetInterruptFlag gave this thread, or null: for code of the program's own that
// runs long on lists and ends at the same flag.
[[nodiscard]] STRINGLIST_EXPORT const InterruptFlag *GetInterruptFlag() noexcept;

struct ListNode {
  std::int32_t len;
  char *str;
  ListNode *prev;
  ListNode *next;
};

class STRINGLIST_EXPORT StringList {
public:
  // The standard container names, so that generic code and the standard range utilities apply.
  // The elements are texts, seen as views of the list's own buffers.
  using value_type = std::string_view;
  using reference = std::string_view;
  using const_reference = std::string_view;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  class const_iterator;
  using iterator = const_iterator;

  // An empty list, in constant time.
  StringList() noexcept;
  // Copies of `texts` in their order, the current position at base; in linear time. Throws
  // -1 when a node, -2 when a text buffer cannot be allocated; nothing is left allocated then.
  StringList(std::initializer_list<const char *> texts);
  // Copies every text, in linear time; the copy's current position has the source's index.
  // Throws -1 when a node, -2 when a text buffer cannot be allocated, -5 when interrupted
  // (see SetInterruptFlag); nothing is left allocated then.
  StringList(const StringList &source);
  // Takes over the ring in constant time; `source` is left empty.
  StringList(StringList &&source) noexcept;
  // Releases every element, in linear time.
  ~StringList();

  // Replaces the content with copies of `source`'s texts, in linear time; the current position
  // takes the source's index. Self-assignment changes nothing. Throws -1, -2 or -5 as the copy
  // constructor; the previous elements are gone then, and the copies made so far stay (but
  // for an interrupt that came before it began, which changes nothing).
  StringList &operator=(const StringList &source);
  // Takes over `source`'s ring in constant time; the old elements are released.
  StringList &operator=(StringList &&source) noexcept;
  // Appends copies of `source`'s texts after the tail, in linear time in `source`'s size; the
  // current position does not move. Appending a list to itself doubles it. Throws -1, -2 or
  // -5; the copies made so far stay.
  StringList &operator+=(const StringList &source);
  // A new list, in linear time: copies of this list's texts, then of `right`'s; current index
  // as this list's. Throws -1, -2 or -5; nothing is left allocated then.
  [[nodiscard]] StringList operator+(const StringList &right) const;

  // Exchanges the two lists' elements, counts and current positions (a current position at
  // base goes to the other list's base) in constant time, copying and allocating nothing.
  // Iterators go with their elements into the other list; end() stays with its own list.
  void swap(StringList &other) noexcept;
  friend STRINGLIST_LOCAL void swap(StringList &a, StringList &b) noexcept { a.swap(b); }
  // Whether both hold the same texts in the same order, byte for byte; the current positions
  // are not compared. In linear time, constant when the counts differ. (<=> follows the class.)
  [[nodiscard]] bool operator==(const StringList &other) const noexcept;

  // Releases every element, in linear time: 0, or -1 when already empty; current goes to base.
  ResultCode Clean() noexcept;
  // 1 when the list has no elements, else 0; in constant time.
  [[nodiscard]] STRINGLIST_LOCAL int IsEmpty() const noexcept { return count == 0 ? 1 : 0; }
  // The number of elements, in constant time.
  [[nodiscard]] STRINGLIST_LOCAL int NumOfElements() const noexcept { return count; }
  // The same two answers under their standard names, in constant time.
  [[nodiscard]] STRINGLIST_LOCAL size_type size() const noexcept {
    return static_cast<size_type>(count);
  }
  [[nodiscard]] STRINGLIST_LOCAL bool empty() const noexcept { return count == 0; }
  // Writes every text, head to tail, each followed by '\n', in linear time; nothing for an
  // empty list. Interrupted, it stops after a whole text and sets `out`'s failbit.
  friend STRINGLIST_EXPORT std::ostream &operator<<(std::ostream &out, const StringList &list);

  // Adding one text, which must not be null: 0, -1 when the node, -2 when the text buffer
  // cannot be allocated (nothing changes then). In constant time apart from copying the text.
  ResultCode AddToHead(const char *text) noexcept; // current position does not move
  ResultCode AddToTail(const char *text) noexcept; // current position does not move
  ResultCode InsAfter(const char *text) noexcept;  // after current (at base: new head)
  ResultCode InsBefore(const char *text) noexcept; // before current (at base: new tail)
  // Links the text in as the index-th element, 1..count+1, in linear time in the index; -3
  // for any other index, tested before anything is allocated. The current position stays on
  // its element.
  ResultCode Insert(const char *text, int index) noexcept;
  // The same five for a text given as a view, which needs no terminating zero and may be
  // empty with a null data(): also -2 for a view of INT32_MAX bytes or more, and -4 for one
  // with a zero byte inside (nothing changes then; debug builds assert, as for a null text).
  // Insert tests its index first. In constant time apart from copying the text (and Insert's
  // walk).
  ResultCode AddToHead(std::string_view text) noexcept;
  ResultCode AddToTail(std::string_view text) noexcept;
  ResultCode InsAfter(std::string_view text) noexcept;
  ResultCode InsBefore(std::string_view text) noexcept;
  ResultCode Insert(std::string_view text, int index) noexcept;

  // Position queries, in constant time.
  [[nodiscard]] STRINGLIST_LOCAL int AtBase() const noexcept { return current == &base ? 1 : 0; }
  [[nodiscard]] int AtHead() const noexcept; // -1 at base, 1 on the head, else 0
  [[nodiscard]] int AtTail() const noexcept; // -1 at base, 1 on the tail, else 0
  // The current element's index, 0 at base; in linear time in that index.
  [[nodiscard]] int GetCurIndex() const noexcept;
  // The current text, owned by the list, in constant time; null when empty or at base.
  [[nodiscard]] const char *Current() const noexcept;
  // Length of the current text, in constant time. Throws -1 when empty, -2 at base.
  [[nodiscard]] std::uint32_t LenOfCurrent() const;
  // The index-th text, owned by the list / its length, walking from the head in linear time in
  // the index. Throw -1 outside 1..count.
  [[nodiscard]] const char *operator[](int index) const;
  [[nodiscard]] std::uint32_t LenOfElm(int index) const;

  // Moves, in constant time. GoToHead/GoToTail: -1 on an empty list. GoToNext/GoToPrev step
  // around the ring, passing through base, and always give 0.
  ResultCode GoToHead() noexcept;
  ResultCode GoToTail() noexcept;
  ResultCode GoToNext() noexcept;
  ResultCode GoToPrev() noexcept;
  // To the index-th element, in linear time in the index: -1 outside 1..count, else 0.
  ResultCode GoToIndex(int index) noexcept;

  // Deletes the index-th element, in linear time in the index: -1 outside 1..count. A deleted
  // current element hands the current position to its predecessor (base when it was the head).
  ResultCode Delete(int index) noexcept;
  // Deletes the current element, in constant time: -1 when empty, -2 at base; current goes to
  // the predecessor.
  ResultCode DeleteCurrent() noexcept;
  // Relink the current element one place towards the tail / the head, passing over base at
  // the ends. -1 when empty, -2 at base; nothing changes with one element. Constant time.
  ResultCode MoveForward() noexcept;
  ResultCode MoveBackward() noexcept;
  // Exchanges the texts of the i-th and j-th elements, in linear time in i + j; the current
  // position follows its text. -1 when either index is outside 1..count. No link changes.
  ResultCode swap(int i, int j) noexcept;

  // Sorts the texts in ascending order of `compare`, to the arrangement that a quicksort with a
  // Hoare partition around each range's first text gives; the current position follows its
  // text. -1 on an empty list. Throws -1 when a pivot copy cannot be allocated (the list stays
  // consistent); a throw from `compare` leaves the list consistent too. About n log2 n
  // comparisons on random texts, linear time on texts in order or in reverse order but for a
  // few, O(n log^2 n) at worst. -2 when interrupted (SetInterruptFlag), errno EINTR: the list
  // is as it was. The sort orders a copy of the texts and looks at the flag meanwhile; where it
  // sorts on the list itself instead, without memory for that copy, with a comparison that
  // finds differing texts equal, or for a list of under 64 texts, it runs to its end.
  ResultCode qsort(CompareFunction compare);
#if __cplusplus >= 202002L
  // qsort by any other callable on two texts (const char *): a predicate "a before b" that
  // returns bool, as std::list::sort takes, or a three-way result (an int as strcmp gives, or
  // what <=> gives). The same order gives the same outcome as a CompareFunction; a predicate is
  // called once more for each pair it does not put in order.
  template <TextOrder Compare> STRINGLIST_LOCAL ResultCode qsort(Compare &&compare) {
    using Callable = std::remove_reference_t<Compare>;
    return SortBy({&ThreeWay<Callable>,
                   const_cast<void *>(static_cast<const void *>(std::addressof(compare)))});
  }
#endif
  // How qsort hands a callable to the library: the callable and a function that calls it.
  struct TextComparator {
    int (*call)(void *callable, const char *a, const char *b);
    void *callable;
  };

  // Writes every text as a record, in linear time: a 32-bit little-endian size (len + 1), the
  // text and its zero. -1: empty list (the file is not touched); -2: the name cannot be opened
  // for writing (also a symbolic link that another user planted in a sticky world-writable
  // directory such as /tmp, which is followed only when the storing user or the directory's
  // owner owns it); -3: a write, the sync or the close failed. A regular file with one name and
  // nothing beyond its owner, group and mode is replaced by the complete new file, and keeps
  // its old records when a store fails; other files (devices, FIFOs, files with more links,
  // extended attributes, an ACL or inode flags, files a new file could not exactly be) are
  // written in place, one in-place store or restore of a file at a time. Allocates nothing.
  // On failure errno tells why, as the failed system call left it (EACCES, ENOENT, EISDIR,
  // ENOSPC, EPIPE, EFBIG, EIO, ...); ENODATA for an empty list. As stdio does, a store that
  // waits (opening, writing or syncing a FIFO or a slow device) fails with EINTR when a signal
  // handler installed without SA_RESTART interrupts it, and leaves the file as a failed store
  // leaves it. So does the interrupt flag (SetInterruptFlag) between two records, with -3.
  ResultCode store(const char *fileName) const noexcept;
  // Replaces the content with the records of a file, in linear time in the file's size; the
  // current position ends on the tail. A file ending inside a record drops that record and
  // gives 0. -1: cannot be opened; -2: no memory for a node; -3: no memory for a text; -4: a
  // record that is not well-formed (a zero among the bytes of a text before its last is found
  // as the bytes are read); -5: a read failed. On -2 to -5 the complete records before stay
  // and the current position is at base. On failure errno tells why: as the failed open or read
  // left it (ENOENT, EACCES, EIO, ...), EISDIR for a directory, ENOMEM on -2 and -3, EBADMSG on
  // -4. As stdio does, a restore that waits (opening or reading a FIFO or a slow device, or
  // for an in-place store of the file to end) fails with EINTR (-1 or -5) when a signal handler
  // installed without SA_RESTART interrupts it. So does the interrupt flag (SetInterruptFlag)
  // between two records, with -5.
  ResultCode restore(const char *fileName) noexcept;

  // What CheckInvariants found: `fault` is null when every invariant holds, else a fixed text
  // naming the first broken one, found at element `index` (0: at base or in the list as a
  // whole).
  struct InvariantCheck {
    const char *fault = nullptr;
    std::int32_t index = 0;
    [[nodiscard]] STRINGLIST_LOCAL bool Holds() const noexcept { return fault == nullptr; }
  };
  // Checks every invariant above by walking the ring once, in linear time. It allocates
  // nothing and never throws, so that tests, fuzzers and assertions can call it anywhere. On a
  // broken list it follows no null link, and a ring that does not close after `count` elements
  // is reported, not walked further.
  [[nodiscard]] InvariantCheck CheckInvariants() const noexcept;

  // Read-only iteration over the texts, head to tail: a bidirectional iterator (also for
  // std::ranges) that yields each element's text as a std::string_view of the element's own
  // buffer, whose data() is zero-terminated. end() stands on base, so --end() is the tail.
  // Iterating never moves the current position. An iterator follows its element and stays
  // valid while others are added or deleted, until its own is deleted; swap and qsort exchange
  // texts between elements, so afterwards it may yield another text. The texts are values, not
  // references (as the bits of std::vector<bool>), so there is no operator->.
  class const_iterator {
  public:
    using iterator_concept = std::bidirectional_iterator_tag;
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    STRINGLIST_LOCAL const_iterator() noexcept = default;
    STRINGLIST_LOCAL reference operator*() const noexcept {
      assert(node_ != nullptr && node_->str != nullptr && "dereferencing end() or no element");
      return {node_->str, static_cast<std::size_t>(node_->len)};
    }
    STRINGLIST_LOCAL const_iterator &operator++() noexcept {
      assert(node_ != nullptr && "incrementing an iterator of no list");
      node_ = node_->next;
      return *this;
    }
    STRINGLIST_LOCAL const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    STRINGLIST_LOCAL const_iterator &operator--() noexcept {
      assert(node_ != nullptr && "decrementing an iterator of no list");
      node_ = node_->prev;
      return *this;
    }
    STRINGLIST_LOCAL const_iterator operator--(int) noexcept {
      const_iterator before = *this;
      --*this;
      return before;
    }
    friend STRINGLIST_LOCAL bool operator==(const_iterator a, const_iterator b) noexcept {
      return a.node_ == b.node_;
    }
    // Spelled out rather than rewritten from ==, which C++17 would not do (see the top).
    friend STRINGLIST_LOCAL bool operator!=(const_iterator a, const_iterator b) noexcept {
      return !(a == b);
    }

  private:
    friend class StringList;
    STRINGLIST_LOCAL explicit const_iterator(const ListNode *node) noexcept : node_(node) {}
    const ListNode *node_ = nullptr;
  };
  // The head and the position after the tail (base), in constant time.
  [[nodiscard]] STRINGLIST_LOCAL const_iterator begin() const noexcept {
    return const_iterator(base.next);
  }
  [[nodiscard]] STRINGLIST_LOCAL const_iterator end() const noexcept {
    return const_iterator(&base);
  }

  // Links a copy of `text` in before `position` (end(): after the tail) and returns an
  // iterator to it, in constant time apart from copying the text. The current position stays
  // on its element or at base; no iterator is invalidated. Throws -1 when the node, -2 when
  // the text buffer cannot be allocated or the view is too long, -4 for a zero byte inside the
  // view (debug builds assert); nothing changes then.
  iterator insert(const_iterator position, std::string_view text);
  // Deletes the element at `position`, which must not be end(), and returns an iterator to its
  // successor, in constant time. A deleted current element hands the current position to its
  // predecessor (base when it was the head). Only iterators to the deleted element go invalid.
  iterator erase(const_iterator position) noexcept;
  // Deletes the elements from `first` up to `last` (not included), in linear time in their
  // number, and returns `last`. A current position among them goes to first's predecessor.
  iterator erase(const_iterator first, const_iterator last) noexcept;

private:
  // qsort of a callable, which the header's template calls: exported with the API.
  STRINGLIST_EXPORT ResultCode SortBy(TextComparator comparator);
#if __cplusplus >= 202002L
  template <typename Callable>
  STRINGLIST_LOCAL static int ThreeWay(void *callable, const char *a, const char *b) {
    Callable &compare = *static_cast<Callable *>(callable);
    if constexpr (std::is_same_v<std::decay_t<decltype(compare(a, b))>, bool>) {
      return compare(a, b) ? -1 : (compare(b, a) ? 1 : 0);
    } else if constexpr (std::is_convertible_v<decltype(compare(a, b)), std::partial_ordering>) {
      const std::partial_ordering order = compare(a, b);
      return std::is_lt(order) ? -1 : (std::is_gt(order) ? 1 : 0);
    } else {
      const auto order = compare(a, b);
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
  }
#endif

  // The only functions that write `prev` and `next`; each keeps `count` beside the links
  // (PassSuccessor changes no count). Defined in the library's private link_primitives.h.
  STRINGLIST_LOCAL inline void LinkAfter(ListNode *position, ListNode *node) noexcept;
  STRINGLIST_LOCAL inline void Unlink(ListNode *node) noexcept;
  // Exchanges the places of `node` and its successor, either of which may be base; the ring
  // must hold at least three nodes (two elements).
  STRINGLIST_LOCAL static inline void PassSuccessor(ListNode *node) noexcept;
  STRINGLIST_LOCAL void ResetRing() noexcept;
  // Takes `source`'s ring and count into this empty list, leaving `source` empty.
  STRINGLIST_LOCAL void AdoptRing(StringList &source) noexcept;

  // The one place that allocates an element: the node first, then a buffer of len + 1
  // bytes, with `len` set and the links and the buffer's bytes left for the caller. -1 when the
  // node, -2 when the buffer cannot be allocated; nothing is left allocated then.
  STRINGLIST_LOCAL static ResultCode AllocateNode(std::int32_t len, ListNode *&node) noexcept;
  // AllocateNode, then `text`'s len bytes and a terminating zero copied into the buffer.
  STRINGLIST_LOCAL static ResultCode CreateNode(const char *text, std::int32_t len,
                                                ListNode *&node) noexcept;
  // Releases the text buffer, then the node, each in the form of its allocation (or into
  // this thread's stock of released blocks, which AllocateNode takes from).
  STRINGLIST_LOCAL static void DestroyNode(ListNode *node) noexcept;
  // Node creation, then LinkAfter(position); the new element becomes current if asked. The
  // C-string form measures its text; the view form refuses a view that is no text.
  STRINGLIST_LOCAL ResultCode InsertAfterNode(ListNode *position, const char *text,
                                              bool becomeCurrent) noexcept;
  STRINGLIST_LOCAL ResultCode InsertAfterNode(ListNode *position, std::string_view text,
                                              bool becomeCurrent) noexcept;
  STRINGLIST_LOCAL ResultCode InsertCopyAfter(ListNode *position, const char *text,
                                              std::int32_t len, bool becomeCurrent) noexcept;

  // restore's reading of the open file `file`, its result code and errno.
  STRINGLIST_LOCAL ResultCode RestoreRecords(int file) noexcept;

  // The node an iterator of this list stands on, writable.
  STRINGLIST_LOCAL static ListNode *NodeOf(const_iterator position) noexcept;
  // Unlinks and releases an element; a current element hands its place to its predecessor.
  STRINGLIST_LOCAL void Remove(ListNode *doomed) noexcept;

  // 0 when the current position is an element; -1 for an empty list (tested first, since
  // the current position of an empty list is base too), -2 at base.
  STRINGLIST_LOCAL ResultCode CurrentElementState() const noexcept {
    if (count == 0) {
      return -1;
    }
    return current == &base ? -2 : 0;
  }
  STRINGLIST_LOCAL bool IsValidIndex(int index) const noexcept {
    return index >= 1 && index <= count;
  }
  // The index-th element, reached from base along `next`; index must be valid or 0 (base).
  // Always forward from base, so that every by-index operation makes the same walk. One walk
  // serves both forms of NodeAt: its node pointers are const exactly when `list` is.
  template <typename List>
  STRINGLIST_LOCAL static auto *WalkFromBase(List &list, int index) noexcept {
    assert(index >= 0 && index <= list.count && "NodeAt index outside 0..count");
    auto *node = &list.base;
    for (int step = 0; step < index; ++step) {
      node = node->next;
    }
    return node;
  }
  STRINGLIST_LOCAL ListNode *NodeAt(int index) noexcept {
    return WalkFromBase(*this, index);
  }
  STRINGLIST_LOCAL const ListNode *NodeAt(int index) const noexcept {
    return WalkFromBase(*this, index);
  }
  // Links copies of `source`'s first `source.count` elements after the tail, in one pass.
  // Returns the copy of source's current element (or base). Throws -1 or -2.
  STRINGLIST_LOCAL ListNode *AppendCopiesOf(const StringList &source);

  ListNode *current;
  ListNode base;
  std::int32_t count;
};

// C++17 cannot parse this, and must see the #error above alone.
#if __cplusplus >= 202002L
// Orders lists as sequences of texts, lexicographically, each pair of texts compared as strcmp
// compares them (bytes as unsigned char; a text before a longer one it begins); a list before
// a longer one it begins. Current positions are not compared. In linear time.
[[nodiscard]] STRINGLIST_EXPORT std::strong_ordering operator<=>(const StringList &left,
                                                                 const StringList &right) noexcept;
#endif

} // namespace stringlist

#endif // __cplusplus >= 201703L
