// Reproducible texts, scripts and storage images, and the self tests on std::list.
#include "bench_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <list>
#include <ostream>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace bench {

namespace {

// Advances the caller's engine, which is why it comes by reference: a copy would restart from the
// same state and give each word the same letters.
std::string RandomWord(std::mt19937 &random, std::size_t length) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string word(length, ' ');
  for (char &c : word) {
    c = static_cast<char>(letter(random));
  }
  return word;
}

} // namespace

// One engine supplies both the lengths and the letters, in a fixed order, so with the same seed a
// larger count begins with the texts of a smaller one.
std::vector<std::string> RandomTexts(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(8, 32);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back(RandomWord(random, length(random)));
  }
  return texts;
}

std::vector<std::string> AscendingTexts(std::size_t count) {
  // A zero-padded number in front keeps them distinct and ordered whatever follows.
  std::vector<std::string> texts = RandomTexts(count, 2);
  for (std::size_t i = 0; i < count; ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%08zu", i);
    // Index 7 with the text "abcdefghi" gives "00000007abcd". The order by strcmp holds while the
    // index fits in eight digits, that is for counts up to 10^8.
    texts[i] = number + texts[i].substr(0, texts[i].size() / 2);
  }
  return texts;
}

std::vector<std::string> DescendingTexts(std::size_t count) {
  std::vector<std::string> texts = AscendingTexts(count);
  std::reverse(texts.begin(), texts.end());
  return texts;
}

std::vector<std::string> DuplicateTexts(std::size_t count) {
  const std::vector<std::string> pool = RandomTexts(16, 3);
  std::mt19937 random(4);
  // Both bounds are inclusive, hence the last index and not the size.
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back(pool[pick(random)]);
  }
  return texts;
}

StringList ListFrom(const std::vector<std::string> &texts) {
  StringList list;
  for (const std::string &text : texts) {
    list.AddToTail(text.c_str());
  }
  return list;
}

std::list<std::string> StdListFrom(const std::vector<std::string> &texts) {
  return std::list<std::string>(texts.begin(), texts.end());
}

std::string StorageImage(const std::vector<std::string> &texts) {
  std::string image;
  for (const std::string &text : texts) {
    // The prefix counts the closing zero too, so "abc" is stored as size 4 and takes 8 bytes in
    // all.
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first, whatever the machine's own byte order: size 4 becomes 04 00 00 00.
      image.push_back(static_cast<char>(size >> (8 * i)));
    }
    image.append(text.c_str(), text.size() + 1);
  }
  return image;
}

std::string SessionScript(std::size_t commands, char list) {
  // One text for each adding command: i / 5 stays below this size, so no text is used twice.
  const std::vector<std::string> texts = RandomTexts(commands / 5 + 1, 5);
  static constexpr const char *kCycle[] = {"AddToTail", "GoToNext", "Current", "NumOfElements",
                                           "GetCurIndex"};
  std::string script;
  std::size_t written = 0;
  for (std::size_t i = 0; written < commands; ++i) {
    script += list;
    // Every 50th command falls on the last step of the cycle and takes the place of a GetCurIndex;
    // the adding commands keep their rhythm.
    if (i % 50 == 49) {
      script += "GoToHead\n";
      ++written;
      continue;
    }
    const std::size_t step = i % 5;
    script += kCycle[step];
    script += '\n';
    if (step == 0) {
      script += texts[i / 5 % texts.size()];
      script += '\n';
    }
    // Counts commands only: neither the text line after AddToTail nor the closing Exit is
    // included.
    ++written;
  }
  script += "Exit\n";
  return script;
}

namespace {

using StdList = std::list<std::string>;
using Position = StdList::iterator;

// InsAfter: after the current text, at the head when the position is at base.
void InsertAfter(StdList &list, Position &current, const char *text) {
  // end() has no successor to ask for, so the base position is handled apart.
  const Position where = current == list.end() ? list.begin() : std::next(current);
  // The position moves to the new text, so repeated calls leave the texts in the order of the
  // calls.
  current = list.insert(where, text);
}

// Removing the current text hands the position to its predecessor (base from the head).
void Erase(StdList &list, Position &current, Position doomed) {
  if (doomed == current) {
    // Must come before the erase, which invalidates doomed; iterators to other elements survive
    // it.
    current = doomed == list.begin() ? list.end() : std::prev(doomed);
  }
  list.erase(doomed);
}

// Indexes count from 1, and one outside the list changes nothing. Testing for values below 1 first
// keeps negatives out of the unsigned comparison.
void EraseAt(StdList &list, Position &current, int index) {
  if (index < 1 || static_cast<std::size_t>(index) > list.size()) {
    return;
  }
  Erase(list, current, std::next(list.begin(), index - 1));
}

// MoveForward: the current text changes places with its successor, or goes from the tail to
// the head; relinking only.
void MoveForward(StdList &list, Position current) {
  if (current == list.end() || list.size() < 2) {
    return;
  }
  const Position successor = std::next(current);
  if (successor == list.end()) {
    list.splice(list.begin(), list, current);
  } else {
    // Takes the successor out and puts it before current: a b c with current at a becomes b a c.
    // The iterator still refers to a.
    list.splice(current, list, successor);
  }
}

} // namespace

int StdTest01(StdList &list, std::uint32_t repetitions) {
  list.clear();
  Position current = list.end();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    list.emplace_front("123456");
    list.emplace_back("gfsdag ");
    InsertAfter(list, current, "sadfhskjdkjsd kjs khdsagf");
    InsertAfter(list, current, "dsfkhsdlhhf dfh idh ");
    InsertAfter(list, current, "f98d8fydg8");
    for (int k = 0; k < 5; ++k) {
      // The third removal takes the current text, which is then at the head, so the position falls
      // back to end(). The fifth empties the list, and each round starts like the first.
      EraseAt(list, current, 1);
    }
  }
  return list.empty() ? 0 : -1;
}

int StdTest02(StdList &list, std::uint32_t repetitions) {
  list.clear();
  Position current = list.end();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    InsertAfter(list, current, "sadfhskjdkjsd kjs khdsagf");
  }
  if (!list.empty()) {
    current = std::prev(list.end());
  }
  for (std::uint32_t i = 0; i < repetitions && current != list.end(); ++i) {
    // The third argument is a copy, so moving current to the predecessor does not change which
    // text is erased. The walk runs from tail to head and ends at end().
    Erase(list, current, current);
  }
  return list.empty() ? 0 : -1;
}

int StdTest03(StdList &a, StdList &b, std::uint32_t repetitions) {
  a.clear();
  b.clear();
  a.emplace_front("dfdfhdjfdjhfdjshfsdjhf24");
  std::size_t expectedA = 1;
  std::size_t expectedB = 0;
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    b.insert(b.end(), a.begin(), a.end());
    expectedB += expectedA;
    a.insert(a.end(), b.begin(), b.end());
    // The sizes grow as Fibonacci numbers: a and b hold 2 and 1 texts after one round, 5 and 3
    // after two, 13 and 8 after three. Memory limits the repetitions to small numbers.
    expectedA += expectedB;
  }
  if (a.size() != expectedA || b.size() != expectedB) {
    return -1;
  }
  a.clear();
  b.clear();
  return 0;
}

// The list is not cleared first: texts already in it take part in the moves and remain afterwards.
int StdTest04(StdList &list, std::uint32_t repetitions) {
  list.emplace_front("1");
  list.emplace(std::next(list.begin()), "2");
  Position current = list.begin();
  // As many moves as texts make a full circle: with three, two exchanges bring the first to the
  // tail and the third move returns it to the head, the order restored.
  const std::size_t moves = list.size();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    for (std::size_t k = 0; k < moves; ++k) {
      MoveForward(list, current);
    }
  }
  if (current != list.begin()) {
    return -1;
  }
  // Removes the two texts added above, which are at the head again.
  EraseAt(list, current, 1);
  EraseAt(list, current, 1);
  return 0;
}

int StdTest05(const StdList &x, const StdList &y, std::ostream &out) {
  StdList joined;
  // Works on a copy, so x and y stay unchanged and may be the same list.
  StdList sum(x);
  sum.insert(sum.end(), y.begin(), y.end());
  joined = std::move(sum);
  for (const std::string &text : joined) {
    out << text << '\n';
  }
  return 0;
}

} // namespace bench
