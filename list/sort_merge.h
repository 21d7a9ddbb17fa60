// The sort's fast path: a natural merge sort of a list's texts in an array. It finds the order of
// the texts in about n log2 n comparisons on random texts and in linear time on texts that are
// in order but for a few. It notes every pair of texts that compares equal: where those are the
// same bytes, the order it finds is the one the partition steps give. Internal to the library.
#pragma once

#include "interruption.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace stringlist::sorting {

// How far ahead of a merge's cursors their scouts go.
inline constexpr std::ptrdiff_t kMergeScoutDistance = 32;

// A text as the sort moves it: an element's buffer with its length.
struct Text {
  char *str;
  std::int32_t len;
};

// The texts of a range of `size` elements and the room that merging them needs, in one block,
// with kMergeScoutDistance empty texts before and after each array: the merges' scouts read that
// far past the ends of what they merge.
class MergeMemory {
public:
  // Only the texts are left for the caller to fill: the scouts read the rest before it is
  // written. Filling the scratch brings in its pages, which for ten million texts takes a good
  // part of a second: an interrupt ends it between two pieces (interruption::Interrupted).
  explicit MergeMemory(std::size_t size)
      : size_(size), block_(new (std::nothrow) Text[BlockSize(size)]) {
    if (block_) {
      std::fill(block_.get(), Texts(), Text{});
      const interruption::Stop stop;
      constexpr std::size_t kPiece = std::size_t{1} << 16; // a MiB of texts
      Text *const end = block_.get() + BlockSize(size_);
      for (Text *piece = Texts() + size_; piece != end;) {
        stop.Now();
        const std::size_t length = std::min(kPiece, static_cast<std::size_t>(end - piece));
        std::fill(piece, piece + length, Text{});
        piece += length;
      }
    }
  }

  bool Allocated() const { return block_ != nullptr; }
  void Release() { block_.reset(); }
  Text *Texts() const { return block_.get() + kMergeScoutDistance; }
  // Room for the shorter of two runs, at most half the texts.
  Text *Scratch() const { return Texts() + size_ + kMergeScoutDistance; }

private:
  static std::size_t BlockSize(std::size_t size) { return 2 * size + 3 * kMergeScoutDistance; }

  std::size_t size_;
  std::unique_ptr<Text[]> block_;
};

inline bool SameBytes(const Text &a, const Text &b) {
  return a.len == b.len && std::memcmp(a.str, b.str, static_cast<std::size_t>(a.len)) == 0;
}

// What the merge found out about equal texts.
enum class EqualTexts {
  kNone,      // no two texts compared equal: the order is the only one there is
  kSameBytes, // some did, and every such pair holds the same bytes
  kDiffering  // two texts that compare equal differ: only the partition steps can tell where
              // each goes (the merge stopped, its array is in some order)
};

// Sorts texts[0..size) in ascending order of `compare`: runs in order (or in reverse order,
// which are reversed) are found and extended to kShortestRun texts by binary insertion, then
// merged as powersort chooses, each merge first trimmed by searches from its ends to the texts
// that really interleave. Every comparison that gives 0 is checked for the same bytes; it is
// enough, since a comparison sort must have compared two texts of every group of equal texts
// with each other along a chain that joins the whole group. An interrupt throws
// interruption::Interrupted from between two steps, the texts then in no useful order.
template <typename Compare> class NaturalMergeSort {
public:
  // The first `inOrder` texts (at least one) are known to be in ascending order already, and
  // `equalSeen` says whether two texts compared equal on the way there (all of them the same
  // bytes).
  NaturalMergeSort(Compare compare, Text *texts, Text *scratch, std::size_t size,
                   std::size_t inOrder, bool equalSeen)
      : compare_(compare), texts_(texts), scratch_(scratch), size_(size), inOrder_(inOrder),
        equal_(equalSeen) {}

  EqualTexts Sort() {
    if (size_ < 2) {
      return EqualTexts::kNone;
    }
    struct Pending {
      std::size_t start;
      int power;
    };
    Pending stack[kMaxPending];
    int depth = 0;
    std::size_t start = 0;
    std::size_t end = ExtendedRunAt(0, inOrder_);
    while (end < size_ && !differing_) {
      stop_.Now();
      const std::size_t nextEnd = ExtendedRunAt(end, 1);
      const int power = PowerBetween(start, end, nextEnd);
      while (depth > 0 && stack[depth - 1].power > power) {
        const std::size_t before = stack[--depth].start;
        Merge(before, start, end);
        start = before;
      }
      stack[depth++] = {start, power};
      start = end;
      end = nextEnd;
    }
    while (depth > 0 && !differing_) {
      const std::size_t before = stack[--depth].start;
      Merge(before, start, end);
      start = before;
    }
    return differing_ ? EqualTexts::kDiffering
           : equal_   ? EqualTexts::kSameBytes
                      : EqualTexts::kNone;
  }

private:
  static constexpr std::size_t kShortestRun = 32;
  // Rounds shorter than this are not worth setting up.
  static constexpr std::size_t kShortestRound = 4;
  // A run this short merges into the other by searches.
  static constexpr std::size_t kShortestMergedBothWays = 8;
  static constexpr int kMaxPending = 2 * 64;
  // Steps of a round of a merge from both ends, at most: a look at the interrupt between two
  // rounds then comes after some thousands of comparisons.
  static constexpr std::size_t kLongestRound = 2048;

  // compare(a, b), with an equal pair noted.
  int Order(const Text &a, const Text &b) {
    const int order = compare_(a.str, b.str);
    if (order == 0) [[unlikely]] {
      NoteEqual(a, b);
    }
    return order;
  }
  void NoteEqual(const Text &a, const Text &b) {
    equal_ = true;
    if (!SameBytes(a, b)) {
      differing_ = true;
    }
  }

  // The end of the run that starts at `start`, in ascending order, extended to kShortestRun
  // texts where there are as many. `inOrder` texts from `start` on are known to be in order;
  // from one text alone the run is found here. Equal texts belong to a run in either order: a
  // run in reverse order is reversed, which only exchanges equal texts that hold the same bytes
  // (the order is of no use otherwise).
  std::size_t ExtendedRunAt(std::size_t start, std::size_t inOrder) {
    std::size_t end = start + inOrder; // the first text not yet in the run
    if (inOrder == 1) {
      int direction = 0;
      for (; end < size_; ++end) {
        stop_.AtElement(static_cast<std::int64_t>(end));
        const int order = Order(texts_[end], texts_[end - 1]);
        if (direction == 0) {
          direction = order;
        } else if ((order < 0 && direction > 0) || (order > 0 && direction < 0)) {
          break;
        }
      }
      if (direction < 0) {
        std::reverse(texts_ + start, texts_ + end);
      }
    }
    const std::size_t extended = std::min(size_, start + kShortestRun);
    for (; end < extended; ++end) {
      Insert(start, end);
    }
    return end;
  }

  // Moves texts_[end] into the ascending texts start..end - 1, after every one it is not below.
  void Insert(std::size_t start, std::size_t end) {
    const Text moving = texts_[end];
    std::size_t low = start;
    std::size_t high = end;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (Order(moving, texts_[middle]) < 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    std::memmove(static_cast<void *>(texts_ + low + 1), texts_ + low, (end - low) * sizeof(Text));
    texts_[low] = moving;
  }

  // Powersort's choice: the depth, in a tree of halvings of 0..size, of the node that holds the
  // boundary between the runs first..middle and middle..end; the deeper boundaries merge first.
  int PowerBetween(std::size_t first, std::size_t middle, std::size_t end) const {
    std::size_t a = first + middle; // twice the first run's midpoint
    std::size_t b = middle + end;   // twice the second run's
    int power = 0;
    for (;;) {
      ++power;
      if (a >= size_) {
        a -= size_;
        b -= size_;
      } else if (b >= size_) {
        return power;
      }
      a <<= 1;
      b <<= 1;
    }
  }

  // Merges the ascending runs first..middle and middle..end into one.
  void Merge(std::size_t first, std::size_t middle, std::size_t end) {
    stop_.Now();
    if (first == middle || middle == end || Order(texts_[middle], texts_[middle - 1]) >= 0) {
      return;
    }
    // Texts of the first run that are not above the second's first stay, and so do texts of
    // the second run that are not below the first's last.
    const Text &rightFirst = texts_[middle];
    const Text &leftLast = texts_[middle - 1];
    first = static_cast<std::size_t>(
        Boundary(texts_ + first, texts_ + middle - 1, kFromTheFront,
                 [&](const Text &text) { return Order(text, rightFirst) <= 0; }) -
        texts_);
    end = static_cast<std::size_t>(
        Boundary(texts_ + middle + 1, texts_ + end, kFromTheBack,
                 [&](const Text &text) { return Order(text, leftLast) < 0; }) -
        texts_);
    if (std::min(middle - first, end - middle) <= kShortestMergedBothWays) {
      MergeShortRun(first, middle, end);
    } else {
      MergeBothWays(first, middle, end);
    }
  }

  static constexpr bool kFromTheFront = true;
  static constexpr bool kFromTheBack = false;

  // The first text of begin..end that is not `before` (end when all are), where every text
  // before it is and none after it is. Searched from one end in steps that double, then
  // halved: a boundary k texts from that end costs about 2 log2 k comparisons.
  template <typename Before>
  static Text *Boundary(Text *begin, Text *end, bool fromTheFront, Before before) {
    std::size_t low = 0;                               // texts below low are before
    auto high = static_cast<std::size_t>(end - begin); // texts from high on are not
    if (fromTheFront) {
      for (std::size_t step = 1; low + step <= high; step *= 2) {
        if (!before(begin[low + step - 1])) {
          high = low + step - 1;
          break;
        }
        low += step;
      }
    } else {
      for (std::size_t step = 1; high >= low + step; step *= 2) {
        if (before(begin[high - step])) {
          low = high - step + 1;
          break;
        }
        high -= step;
      }
    }
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (before(begin[middle])) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return begin + low;
  }

  // A run of a few texts merges into the other by searches: each of its texts finds its place
  // in what is left of the other run, so that one text moved out of order costs a search, not
  // a comparison with every text it passes.
  void MergeShortRun(std::size_t first, std::size_t middle, std::size_t end) {
    if (middle - first <= end - middle) {
      // The first run goes to the scratch; each of its texts follows the second run's texts
      // below it.
      const std::size_t count = middle - first;
      std::memcpy(static_cast<void *>(scratch_), texts_ + first, count * sizeof(Text));
      Text *right = texts_ + middle;
      Text *out = texts_ + first;
      for (const Text *left = scratch_; left != scratch_ + count; ++left) {
        Text *const stop = Boundary(right, texts_ + end, kFromTheFront,
                                    [&](const Text &text) { return Order(text, *left) < 0; });
        std::memmove(static_cast<void *>(out), right,
                     static_cast<std::size_t>(stop - right) * sizeof(Text));
        out += stop - right;
        right = stop;
        *out++ = *left;
      }
      return; // the rest of the second run is in place
    }
    // The second run goes to the scratch; each of its texts, from the last, precedes the first
    // run's texts above it.
    const std::size_t count = end - middle;
    std::memcpy(static_cast<void *>(scratch_), texts_ + middle, count * sizeof(Text));
    Text *left = texts_ + middle; // one past the first run's texts still to place
    Text *out = texts_ + end;     // one past the places still to fill
    for (const Text *right = scratch_ + count; right != scratch_;) {
      --right;
      Text *const start = Boundary(texts_ + first, left, kFromTheBack,
                                   [&](const Text &text) { return Order(text, *right) <= 0; });
      out -= left - start;
      std::memmove(static_cast<void *>(out), start,
                   static_cast<std::size_t>(left - start) * sizeof(Text));
      left = start;
      *--out = *right;
    }
    // The rest of the first run is in place.
  }

  // Both runs move to the scratch, and the merged texts fill their place from the front and
  // from the back at once: the two ends depend on nothing of each other, so the processor
  // works on both while either waits for its comparison. In rounds of as many steps as half
  // the shorter run's texts not yet taken, the two ends never reach a text that the other took
  // or the end of a run, whatever the comparison answers. What the rounds leave between the
  // ends is merged from the front alone, each step checked.
  void MergeBothWays(std::size_t first, std::size_t middle, std::size_t end) {
    const std::size_t total = end - first;
    std::memcpy(static_cast<void *>(scratch_), texts_ + first, total * sizeof(Text));
    const Text *frontLeft = scratch_;
    const Text *frontRight = scratch_ + (middle - first);
    const Text *backLeft = frontRight - 1;
    const Text *backRight = scratch_ + total - 1;
    Text *front = texts_ + first;
    Text *back = texts_ + end - 1;
    for (;;) {
      const auto leftLeft = static_cast<std::size_t>(backLeft + 1 - frontLeft);
      const auto rightLeft = static_cast<std::size_t>(backRight + 1 - frontRight);
      const std::size_t round = std::min(std::min(leftLeft, rightLeft) / 2, kLongestRound);
      if (round < kShortestRound) {
        break;
      }
      stop_.Now();
      for (std::size_t steps = round; steps > 0; --steps) {
        Scout(frontLeft[kMergeScoutDistance]);
        Scout(frontRight[kMergeScoutDistance]);
        Scout(*(backLeft - kMergeScoutDistance));
        Scout(*(backRight - kMergeScoutDistance));
        const std::size_t frontTakesRight = Before(*frontRight, *frontLeft);
        const std::size_t backTakesLeft = Before(*backRight, *backLeft);
        *front++ = *Choose(frontTakesRight, frontRight, frontLeft);
        *back-- = *Choose(backTakesLeft, backLeft, backRight);
        frontRight += frontTakesRight;
        frontLeft += 1 - frontTakesRight;
        backLeft -= backTakesLeft;
        backRight -= 1 - backTakesLeft;
      }
    }
    for (std::int64_t step = 1; frontLeft <= backLeft && frontRight <= backRight; ++step) {
      stop_.AtElement(step);
      Scout(frontLeft[kMergeScoutDistance]);
      Scout(frontRight[kMergeScoutDistance]);
      const bool takeRight = Order(*frontRight, *frontLeft) < 0;
      *front++ = *(takeRight ? frontRight : frontLeft);
      frontRight += takeRight ? 1 : 0;
      frontLeft += takeRight ? 0 : 1;
    }
    const Text *rest = frontLeft <= backLeft ? frontLeft : frontRight;
    const Text *restEnd = frontLeft <= backLeft ? backLeft + 1 : backRight + 1;
    std::memcpy(static_cast<void *>(front), rest,
                static_cast<std::size_t>(restEnd - rest) * sizeof(Text));
  }

  // 1 when a orders before b, else 0.
  std::size_t Before(const Text &a, const Text &b) {
    return static_cast<std::uint32_t>(Order(a, b)) >> 31;
  }

  // `a` when `first` is 1, `b` when it is 0, without a branch: on random texts a merge takes
  // from either run about half the time, which no branch predictor can guess. Both point into
  // one array.
  static const Text *Choose(std::size_t first, const Text *a, const Text *b) {
    const auto mask = -static_cast<std::ptrdiff_t>(first);
    return b + ((a - b) & mask);
  }

  // The second line is found by address arithmetic, not on the pointer: the empty texts past
  // the ends have no buffer, and a text's buffer may end before it.
  static void Scout(const Text &text) {
    const auto line = reinterpret_cast<std::uintptr_t>(text.str);
    __builtin_prefetch(text.str);
    // An address to prefetch, never one to read through.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    __builtin_prefetch(reinterpret_cast<const void *>(line + 31));
  }

  Compare compare_;
  Text *texts_;
  Text *scratch_;
  std::size_t size_;
  std::size_t inOrder_;
  bool equal_;
  bool differing_ = false;
  interruption::Stop stop_;
};

} // namespace stringlist::sorting
