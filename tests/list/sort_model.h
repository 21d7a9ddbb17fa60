// Sorting tests' shared parts: the partition steps written out plainly (the oracle), the input
// patterns that make quicksorts go wrong, and comparisons that call different texts equal.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <tuple>
#include <utility>
#include <vector>

namespace sort_model {

using Texts = std::vector<std::string>;

// The partition steps over a vector: positions 1..n are the elements, 0 and n + 1 stand for the
// base element. Both parts recurse, the right one first, exactly as the steps say. Instead of one
// current position the model follows every text, so that one run answers for all of them.
class PartitionModel {
public:
  PartitionModel(Texts texts, stringlist::CompareFunction compare)
      : texts_(std::move(texts)), origin_(texts_.size()), compare_(compare) {
    std::iota(origin_.begin(), origin_.end(), 1);
  }

  void Sort() {
    if (texts_.size() >= 2) {
      SortRange(1, static_cast<int>(texts_.size()));
    }
  }

  const Texts &texts() const { return texts_; }
  // Where the text that stood at `position` ends (0, the base element, stays).
  int FinalPositionOf(int position) const {
    if (position == 0) {
      return 0;
    }
    const auto found = std::find(origin_.begin(), origin_.end(), position);
    return static_cast<int>(found - origin_.begin()) + 1;
  }
  int calls() const { return calls_; }

private:
  const char *Text(int position) const { return texts_.at(position - 1).c_str(); }

  void Exchange(int left, int right) {
    std::swap(texts_.at(left - 1), texts_.at(right - 1));
    std::swap(origin_.at(left - 1), origin_.at(right - 1));
  }

  void SortRange(int first, int last) {
    ++calls_;
    const std::string pivot = Text(first);
    int left = first - 1;
    int right = last + 1;
    bool apart = true;
    bool rightPart = false;
    bool leftPart = true;
    for (;;) {
      do {
        --right;
        if (right == left) {
          apart = false;
        }
        if (right + 1 == last - 1) {
          rightPart = true;
        }
        if (right == first) {
          leftPart = false;
        }
      } while (compare_(Text(right), pivot.c_str()) > 0);
      do {
        ++left;
        if (left == right) {
          apart = false;
        }
      } while (compare_(Text(left), pivot.c_str()) < 0);
      if (!apart) {
        break;
      }
      Exchange(left, right);
    }
    if (rightPart) {
      SortRange(right + 1, last);
    }
    if (leftPart) {
      SortRange(first, right);
    }
  }

  Texts texts_;
  std::vector<int> origin_; // the starting position of the text at each position
  stringlist::CompareFunction compare_;
  int calls_ = 0;
};

// What a sort left: the texts in their new order and the index of the current position.
struct Sorted {
  Texts texts;
  int position = 0;
};

// Sorts `texts` from each of `currents` with `sort(texts, current, compare, model)`, which also
// checks how it sorted (against the model that has run), and expects the order and the
// current position that the model's steps give.
template <typename Sort>
void ExpectSameAsModel(const Texts &texts, const std::vector<int> &currents,
                       stringlist::CompareFunction compare, Sort sort) {
  PartitionModel model(texts, compare);
  model.Sort();
  for (const int current : currents) {
    SCOPED_TRACE(::testing::Message() << texts.size() << " texts, current " << current);
    const Sorted sorted = sort(texts, current, compare, model);
    EXPECT_EQ(model.texts(), sorted.texts);
    EXPECT_EQ(model.FinalPositionOf(current), sorted.position);
  }
}

// Every current position in a list of `size` texts: 0 (the base element) to size.
inline std::vector<int> EveryPosition(int size) {
  std::vector<int> positions(static_cast<std::size_t>(size) + 1);
  std::iota(positions.begin(), positions.end(), 0);
  return positions;
}

// Orders by the first byte only (unsigned, an empty text first), so that texts with equal keys
// stay distinguishable and the final arrangement shows every exchange the sort made.
inline int CompareFirstByte(const char *a, const char *b) {
  return static_cast<unsigned char>(a[0]) - static_cast<unsigned char>(b[0]);
}

// Orders as strcmp with ASCII letters folded to lower case, whatever the locale.
inline int CompareIgnoringCase(const char *a, const char *b) {
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
  };
  for (;; ++a, ++b) {
    const int difference = fold(*a) - fold(*b);
    if (difference != 0 || *a == '\0') {
      return difference;
    }
  }
}

// An input order, as keys: equal keys become texts that the comparison calls equal.
enum class Pattern {
  kRandom,
  kSortedPlusOne,   // ascending, then one random key appended
  kSortedOneMoved,  // ascending with one key taken out and put back elsewhere
  kSortedTwice,     // ascending with every key twice
  kFewDistinct,     // random among four keys
  kAllEqual,        //
  kOrganPipe,       // ascending to the middle, then descending
  kSawtooth,        // ascending runs, again and again
  kDescendingTwice, // descending with every key twice
  kRandomSortedHalf // an ascending half of random keys, then random keys
};

inline constexpr Pattern kPatterns[] = {Pattern::kRandom,          Pattern::kSortedPlusOne,
                                        Pattern::kSortedOneMoved,  Pattern::kSortedTwice,
                                        Pattern::kFewDistinct,     Pattern::kAllEqual,
                                        Pattern::kOrganPipe,       Pattern::kSawtooth,
                                        Pattern::kDescendingTwice, Pattern::kRandomSortedHalf};

inline const char *NameOf(Pattern pattern) {
  switch (pattern) {
  case Pattern::kRandom:
    return "Random";
  case Pattern::kSortedPlusOne:
    return "SortedPlusOne";
  case Pattern::kSortedOneMoved:
    return "SortedOneMoved";
  case Pattern::kSortedTwice:
    return "SortedTwice";
  case Pattern::kFewDistinct:
    return "FewDistinct";
  case Pattern::kAllEqual:
    return "AllEqual";
  case Pattern::kOrganPipe:
    return "OrganPipe";
  case Pattern::kSawtooth:
    return "Sawtooth";
  case Pattern::kDescendingTwice:
    return "DescendingTwice";
  case Pattern::kRandomSortedHalf:
    return "RandomSortedHalf";
  }
  return "?";
}

// `size` keys in 0..size-1 in the given pattern, the same for the same seed.
inline std::vector<int> KeysOf(Pattern pattern, int size, unsigned seed = 1) {
  std::mt19937 random(seed);
  const auto anyKey = [&] { return std::uniform_int_distribution<int>(0, size - 1)(random); };
  std::vector<int> keys(static_cast<std::size_t>(size));
  std::iota(keys.begin(), keys.end(), 0);
  switch (pattern) {
  case Pattern::kRandom:
    std::generate(keys.begin(), keys.end(), anyKey);
    break;
  case Pattern::kSortedPlusOne:
    if (size > 0) {
      keys.back() = anyKey();
    }
    break;
  case Pattern::kSortedOneMoved:
    if (size > 1) {
      const int from = anyKey();
      int to = anyKey();
      to = to == from ? (from + 1) % size : to;
      const int moved = keys[from];
      keys.erase(keys.begin() + from);
      keys.insert(keys.begin() + to, moved);
    }
    break;
  case Pattern::kSortedTwice:
    std::transform(keys.begin(), keys.end(), keys.begin(), [](int i) { return i / 2; });
    break;
  case Pattern::kFewDistinct:
    std::generate(keys.begin(), keys.end(),
                  [&] { return std::uniform_int_distribution<int>(0, 3)(random); });
    break;
  case Pattern::kAllEqual:
    std::fill(keys.begin(), keys.end(), 0);
    break;
  case Pattern::kOrganPipe:
    std::transform(keys.begin(), keys.end(), keys.begin(),
                   [size](int i) { return std::min(i, size - 1 - i); });
    break;
  case Pattern::kSawtooth: {
    const int period = std::max(2, size / 8);
    std::transform(keys.begin(), keys.end(), keys.begin(), [period](int i) { return i % period; });
    break;
  }
  case Pattern::kDescendingTwice:
    std::transform(keys.begin(), keys.end(), keys.begin(),
                   [size](int i) { return (size - 1 - i) / 2; });
    break;
  case Pattern::kRandomSortedHalf:
    std::generate(keys.begin(), keys.end(), anyKey);
    std::sort(keys.begin(), keys.begin() + size / 2);
    break;
  }
  return keys;
}

// Texts for keys, ordered by `compare` as the keys are. For strcmp equal keys give identical
// texts; for the other comparisons they give different texts that compare equal.
inline Texts TextsFor(const std::vector<int> &keys, stringlist::CompareFunction compare) {
  Texts texts;
  texts.reserve(keys.size());
  const int largest = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
  char text[32];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int key = keys[i];
    if (compare == CompareFirstByte) {
      // Keys spread over the bytes 1..255, so that bytes from 128 up take part; a large key
      // range then has equal first bytes for neighbouring keys, which the order allows.
      const int byte =
          1 + static_cast<int>(static_cast<long long>(key) * 254 / std::max(1, largest));
      std::snprintf(text, sizeof text, "%c%zu", static_cast<char>(byte), i);
    } else if (compare == CompareIgnoringCase) {
      // Four letters in base 26, each in a case chosen by the position.
      int rest = key;
      for (int letter = 3; letter >= 0; --letter, rest /= 26) {
        const bool upper = ((i * 2654435761U) >> (7 + letter)) & 1U;
        text[letter] = static_cast<char>((upper ? 'A' : 'a') + rest % 26);
      }
      text[4] = '\0';
    } else {
      std::snprintf(text, sizeof text, "%07d", key);
    }
    texts.emplace_back(text);
  }
  return texts;
}

// strcmp for as many comparisons as `comparisonsBeforeThrow` says, then a thrown int.
inline int comparisonsBeforeThrow = 0;

inline int CompareThenThrow(const char *a, const char *b) {
  if (--comparisonsBeforeThrow < 0) {
    throw 7;
  }
  return std::strcmp(a, b);
}

struct NamedCompare {
  const char *name;
  stringlist::CompareFunction compare;
};

// Names for test parameters instead of their bytes.
inline void PrintTo(const NamedCompare &comparison, std::ostream *out) {
  *out << comparison.name;
}
inline void PrintTo(Pattern pattern, std::ostream *out) {
  *out << NameOf(pattern);
}

inline const NamedCompare kComparisons[] = {{"Strcmp", std::strcmp},
                                            {"FirstByte", CompareFirstByte},
                                            {"IgnoringCase", CompareIgnoringCase}};

// The tests that run on every pattern with every comparison.
class PatternTest : public ::testing::TestWithParam<std::tuple<NamedCompare, Pattern>> {
protected:
  stringlist::CompareFunction Compare() const { return std::get<0>(GetParam()).compare; }
  Texts PatternTexts(int size, unsigned seed = 1) const {
    return TextsFor(KeysOf(std::get<1>(GetParam()), size, seed), Compare());
  }
};

inline auto EveryComparisonAndPattern() {
  return ::testing::Combine(::testing::ValuesIn(kComparisons), ::testing::ValuesIn(kPatterns));
}

inline std::string
NameOfParameters(const ::testing::TestParamInfo<std::tuple<NamedCompare, Pattern>> &info) {
  return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
}

} // namespace sort_model
