// The partition steps replayed on an array of a range's texts. Where the steps walk a cursor
// past every text on the wrong side of the pivot, the replay finds the text the cursor stops on
// in a tree that holds the least and the greatest text of each block of positions. A range that
// splits badly then costs O(log n) comparisons per partition and per exchange instead of O(n)
// per partition, and the texts and the current position end exactly where the steps put them.
#include "sort_replay.h"

#include "interruption.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stringlist/string_list.h>
#include <utility>

namespace stringlist::sorting {

namespace {

using Position = std::int64_t; // a position in the range, 0-based; -1 stands before it

struct Text {
  char *str;
  std::int32_t len;
};

// Of the texts below a node of the tree: the least and the greatest, in the comparison's order.
struct Extremes {
  const char *least;
  const char *greatest;
};

// A cursor tries this many positions one by one before it asks the tree: most cursors stop
// within a few steps, and a range this small never needs the tree at all.
constexpr Position kSteppedPositions = 8;

// Exchanges of a partition, or steps of a cursor, between two looks at the interrupt, a power
// of two.
constexpr Position kStepsPerLook = 1024;

template <typename T> std::unique_ptr<T[]> AllocateArray(std::size_t size) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[size]);
}

template <typename Compare> class Replay {
public:
  Replay(Compare compare, std::int32_t size)
      : compare_(compare), size_(size), leaves_(std::bit_ceil(static_cast<std::size_t>(size))),
        texts_(AllocateArray<Text>(static_cast<std::size_t>(size))),
        nodes_(AllocateArray<Extremes>(leaves_)),
        changed_(AllocateArray<std::uint32_t>(static_cast<std::size_t>(size))) {}

  bool Allocated() const { return texts_ && nodes_ && changed_; }

  void Load(const TextRange &range, const ListNode *current) {
    current_ = -1;
    const ListNode *node = range.first;
    for (Position position = 0; position < size_; ++position, node = node->next) {
      texts_[position] = {node->str, node->len};
      if (node == current) {
        current_ = position;
      }
    }
  }

  // Starts as a range that got here by bad splits, and so with the tree.
  void SortAll() { SortPart(0, size_ - 1, SplitHistory::DegradedAlready(), false); }

  // Replays only the partitions of the parts that hold the current text, from the whole range,
  // which has not split at all yet; returns where that text ends. `stop` looks at the interrupt
  // between two partitions and every 1024 exchanges.
  Position FollowCurrent(const interruption::Stop &stop) {
    stop_ = &stop;
    following_ = true;
    SortPart(0, size_ - 1, SplitHistory(), false);
    return current_;
  }

  void Store(const TextRange &range, ListNode *&current) const {
    ListNode *node = range.first;
    for (Position position = 0; position < size_; ++position, node = node->next) {
      node->str = texts_[position].str;
      node->len = texts_[position].len;
      if (position == current_) {
        current = node;
      }
    }
  }

private:
  // The steps' recursion, with the smaller part recursing and the larger one looping, which
  // bounds the depth by log2(size). The parts are disjoint and each starts from its own first
  // text, so the order in which they are done does not change the outcome.
  // A part that splits well is partitioned by stepping the cursors, as the steps do; only a part
  // reached by bad splits in a row gets the tree, built for it then and kept up to date while
  // its splits stay bad. Stepping costs the least where splits are good, the tree where the
  // cursors would pass nearly every text.
  void SortPart(Position first, Position last, SplitHistory history, bool withTree) {
    while (first < last) {
      if (stop_ != nullptr) {
        stop_->Now();
      }
      if (!withTree && history.Degraded()) {
        BuildTree(first, last);
        withTree = true;
      }
      const Position right = Partition(first, last, withTree);
      const Position smaller = std::min(right - first + 1, last - right);
      const Position size = last - first + 1;
      history.Note(smaller, size);
      const bool bad = SplitHistory::IsBad(smaller, size);
      if (withTree && bad) {
        RepairTree(first, last);
      }
      withTree = withTree && bad;
      if (following_) {
        if (current_ <= right) {
          last = right;
        } else {
          first = right + 1;
        }
      } else if (right - first < last - right) {
        SortPart(first, right, history, withTree);
        first = right + 1;
      } else {
        SortPart(right + 1, last, history, withTree);
        last = right;
      }
    }
  }

  // One partition of first..last around first's text; returns where the right cursor ends, the
  // last position of the left part. No copy of the pivot is needed: texts move between
  // positions, never between buffers, so first's buffer holds the pivot throughout. With the
  // tree, the exchanged positions are noted for its repair.
  Position Partition(Position first, Position last, bool withTree) {
    const char *pivot = texts_[first].str;
    const Position steps = withTree ? kSteppedPositions : last - first + 1;
    Position left = first - 1;
    Position right = last + 1;
    exchanges_ = 0;
    for (;;) {
      right = RightCursorStop(std::max(left, first), right, pivot, steps);
      left = LeftCursorStop(left, right, pivot, steps);
      if (left >= right) {
        return right;
      }
      Exchange(left, right);
      if (withTree) {
        // The left cursor's positions go up, the right one's down: both lists stay sorted, and
        // together they never hold more positions than the range.
        changed_[first + exchanges_] = static_cast<std::uint32_t>(left);
        changed_[last - exchanges_] = static_cast<std::uint32_t>(right);
      }
      ++exchanges_;
      LookAfter(exchanges_);
    }
  }

  // The right cursor moves back from `right` past texts greater than the pivot. It stops at
  // `floor` at the latest: the left cursor's text, at most the pivot since the last exchange,
  // or on the first move of a partition the pivot's own text at first.
  Position RightCursorStop(Position floor, Position right, const char *pivot,
                           Position steps) const {
    Position position = right - 1;
    for (Position step = 0; step < steps; ++step, --position) {
      LookAfter(++walked_);
      if (position <= floor) {
        return floor;
      }
      if (AtMostPivot(texts_[position].str, pivot)) {
        return position;
      }
    }
    if (position <= floor) {
      return floor;
    }
    return RightmostAtMost(floor + 1, position, pivot);
  }

  // The left cursor moves forward from `left` past texts less than the pivot. Past the right
  // cursor's new place every text was greater than the pivot, or is the one the last exchange
  // left there, at least the pivot: it stops at the first position after both at the latest.
  Position LeftCursorStop(Position left, Position right, const char *pivot, Position steps) const {
    Position position = left + 1;
    for (Position step = 0; step < steps; ++step, ++position) {
      LookAfter(++walked_);
      if (position > right || AtLeastPivot(texts_[position].str, pivot)) {
        return position;
      }
    }
    if (position > right) {
      return position;
    }
    return LeftmostAtLeast(position, right, pivot);
  }

  // Where an interrupt may end the replay: after every kStepsPerLook steps of the cursors (or
  // exchanges, or nodes of the tree), the low bits of their number tested first.
  void LookAfter(Position steps) const {
    if ((steps & (kStepsPerLook - 1)) == kStepsPerLook - 1 && stop_ != nullptr) {
      stop_->Now();
    }
  }

  void Exchange(Position a, Position b) {
    std::swap(texts_[a], texts_[b]);
    if (current_ == a) {
      current_ = b;
    } else if (current_ == b) {
      current_ = a;
    }
  }

  bool AtMostPivot(const char *text, const char *pivot) const { return compare_(text, pivot) <= 0; }
  bool AtLeastPivot(const char *text, const char *pivot) const {
    return compare_(text, pivot) >= 0;
  }

  // The tree: node 1 is the root, node k's children are 2k and 2k + 1, and nodes leaves_ and
  // above are the positions themselves. Only nodes whose every position lies inside the range
  // being sorted are read, so positions past size_ and nodes straddling two parts never are.
  bool IsLeaf(std::size_t node) const { return node >= leaves_; }
  const char *Least(std::size_t node) const {
    return IsLeaf(node) ? texts_[node - leaves_].str : nodes_[node].least;
  }
  const char *Greatest(std::size_t node) const {
    return IsLeaf(node) ? texts_[node - leaves_].str : nodes_[node].greatest;
  }

  void Recompute(std::size_t node) {
    const std::size_t left = 2 * node;
    const std::size_t right = left + 1;
    if (IsLeaf(left)) {
      const char *a = texts_[left - leaves_].str;
      const char *b = texts_[right - leaves_].str;
      nodes_[node] = compare_(a, b) <= 0 ? Extremes{a, b} : Extremes{b, a};
      return;
    }
    const char *leastLeft = nodes_[left].least;
    const char *leastRight = nodes_[right].least;
    const char *greatestLeft = nodes_[left].greatest;
    const char *greatestRight = nodes_[right].greatest;
    nodes_[node].least = compare_(leastLeft, leastRight) <= 0 ? leastLeft : leastRight;
    nodes_[node].greatest =
        compare_(greatestLeft, greatestRight) >= 0 ? greatestLeft : greatestRight;
  }

  // The rightmost position in lo..hi whose text is at most the pivot, or lo - 1.
  Position RightmostAtMost(Position lo, Position hi, const char *pivot) const {
    std::size_t low = leaves_ + static_cast<std::size_t>(lo);
    std::size_t high = leaves_ + static_cast<std::size_t>(hi) + 1;
    std::size_t lowSide[64];
    int lowCount = 0;
    for (; low < high; low /= 2, high /= 2) {
      if (low % 2 == 1) {
        lowSide[lowCount++] = low++;
      }
      if (high % 2 == 1 && AtMostPivot(Least(--high), pivot)) {
        return RightmostAtMostBelow(high, pivot);
      }
    }
    while (lowCount > 0) {
      const std::size_t node = lowSide[--lowCount];
      if (AtMostPivot(Least(node), pivot)) {
        return RightmostAtMostBelow(node, pivot);
      }
    }
    return lo - 1;
  }

  // The leftmost position in lo..hi whose text is at least the pivot, or hi + 1.
  Position LeftmostAtLeast(Position lo, Position hi, const char *pivot) const {
    std::size_t low = leaves_ + static_cast<std::size_t>(lo);
    std::size_t high = leaves_ + static_cast<std::size_t>(hi) + 1;
    std::size_t highSide[64];
    int highCount = 0;
    for (; low < high; low /= 2, high /= 2) {
      if (low % 2 == 1 && AtLeastPivot(Greatest(low++), pivot)) {
        return LeftmostAtLeastBelow(low - 1, pivot);
      }
      if (high % 2 == 1) {
        highSide[highCount++] = --high;
      }
    }
    while (highCount > 0) {
      const std::size_t node = highSide[--highCount];
      if (AtLeastPivot(Greatest(node), pivot)) {
        return LeftmostAtLeastBelow(node, pivot);
      }
    }
    return hi + 1;
  }

  // Below a node known to hold such a text: the rightmost (leftmost) position that holds one.
  Position RightmostAtMostBelow(std::size_t node, const char *pivot) const {
    while (!IsLeaf(node)) {
      const std::size_t right = 2 * node + 1;
      node = AtMostPivot(Least(right), pivot) ? right : right - 1;
    }
    return static_cast<Position>(node - leaves_);
  }
  Position LeftmostAtLeastBelow(std::size_t node, const char *pivot) const {
    while (!IsLeaf(node)) {
      const std::size_t left = 2 * node;
      node = AtLeastPivot(Greatest(left), pivot) ? left : left + 1;
    }
    return static_cast<Position>(node - leaves_);
  }

  // Computes every node whose positions all lie in first..last, a level at a time.
  void BuildTree(Position first, Position last) {
    for (std::size_t span = 2; span <= leaves_; span *= 2) {
      const auto width = static_cast<Position>(span);
      const Position lowest = (first + width - 1) / width;
      const Position highest = (last + 1) / width - 1;
      for (Position k = lowest; k <= highest; ++k) {
        LookAfter(k);
        Recompute(leaves_ / span + static_cast<std::size_t>(k));
      }
    }
  }

  // After a partition of first..last, recomputes the nodes inside it above the exchanged
  // positions, a level at a time, each node once. The cursors read only nodes between them,
  // where nothing had been exchanged yet, so the repair can wait for the partition's end. A
  // range this small never reads the tree again.
  void RepairTree(Position first, Position last) {
    if (exchanges_ == 0 || last - first + 1 <= kSteppedPositions + 1) {
      return;
    }
    std::uint32_t *nodes = &changed_[first];
    if (first + exchanges_ != last - exchanges_ + 1) {
      std::copy(&changed_[last - exchanges_ + 1], &changed_[last + 1],
                &changed_[first + exchanges_]);
    }
    Position count = 2 * exchanges_;
    for (Position i = 0; i < count; ++i) {
      nodes[i] += static_cast<std::uint32_t>(leaves_);
    }
    for (std::size_t span = 2; count > 0; span *= 2) {
      Position kept = 0;
      for (Position i = 0; i < count; ++i) {
        LookAfter(i);
        const std::uint32_t parent = nodes[i] / 2;
        if ((kept > 0 && nodes[kept - 1] == parent) || !Inside(parent, span, first, last)) {
          continue;
        }
        Recompute(parent);
        nodes[kept++] = parent;
      }
      count = kept;
    }
  }

  // Whether every position below `node`, whose subtree spans `span` positions, is in first..last.
  bool Inside(std::size_t node, std::size_t span, Position first, Position last) const {
    const auto lowest = static_cast<Position>(node * span - leaves_);
    return lowest >= first && lowest + static_cast<Position>(span) - 1 <= last;
  }

  Compare compare_;
  Position size_;
  std::size_t leaves_; // a power of two, at least size_
  std::unique_ptr<Text[]> texts_;
  std::unique_ptr<Extremes[]> nodes_;        // 1 .. leaves_ - 1
  std::unique_ptr<std::uint32_t[]> changed_; // exchanged positions, then tree nodes to repair
  Position current_ = -1;                    // where the current text stands, -1 outside
  Position exchanges_ = 0;                   // made by the latest partition
  bool following_ = false;                   // only the parts that hold the current text
  const interruption::Stop *stop_ = nullptr; // where an interrupt may end the replay
  mutable Position walked_ = 0;              // steps of both cursors, for the looks
};

template <typename Compare>
bool Replayed(Compare compare, const TextRange &range, ListNode *&current) {
  Replay<Compare> replay(compare, range.size);
  if (!replay.Allocated()) {
    return false;
  }
  replay.Load(range, current);
  replay.SortAll();
  replay.Store(range, current);
  return true;
}

template <typename Compare>
std::int32_t Followed(Compare compare, const TextRange &range, const ListNode *followed,
                      const interruption::Stop &stop) {
  Replay<Compare> replay(compare, range.size);
  if (!replay.Allocated()) {
    return -1;
  }
  replay.Load(range, followed);
  return static_cast<std::int32_t>(replay.FollowCurrent(stop));
}

} // namespace

bool ReplayPartitionSteps(CompareFunction compare, TextRange range, ListNode *&current) {
  return Replayed(compare, range, current);
}
bool ReplayPartitionSteps(CallableCompare compare, TextRange range, ListNode *&current) {
  return Replayed(compare, range, current);
}

std::int32_t FollowPartitionSteps(CompareFunction compare, TextRange range,
                                  const ListNode *followed, const interruption::Stop &stop) {
  return Followed(compare, range, followed, stop);
}
std::int32_t FollowPartitionSteps(CallableCompare compare, TextRange range,
                                  const ListNode *followed, const interruption::Stop &stop) {
  return Followed(compare, range, followed, stop);
}

} // namespace stringlist::sorting
