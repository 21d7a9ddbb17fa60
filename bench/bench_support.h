// What the benchmarks share: reproducible texts and the same self-test sequences written
// with std::list<std::string> and an iterator as the current position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

namespace bench {

// Lower-case texts of 8 to 32 bytes, the same for the same seed.
std::vector<std::string> RandomTexts(std::size_t count, std::uint32_t seed = 1);
// Distinct texts in strictly ascending (descending) strcmp order.
std::vector<std::string> AscendingTexts(std::size_t count);
std::vector<std::string> DescendingTexts(std::size_t count);
// Random picks among 16 texts: nearly every text has many equals.
std::vector<std::string> DuplicateTexts(std::size_t count);

stringlist::StringList ListFrom(const std::vector<std::string> &texts);
std::list<std::string> StdListFrom(const std::vector<std::string> &texts);

// The bytes a store of `texts` writes: each text as its size prefix, the text and a zero.
std::string StorageImage(const std::vector<std::string> &texts);

// A console script of `commands` commands on the list numbered `list` ('1' or '2'): adding at
// the tail with its text line, stepping, reading the current text, the count and the current
// index. The position returns to the head now and then, as a user's would, so that the index
// stays small.
std::string SessionScript(std::size_t commands, char list = '1');

// The self tests' sequences on std::list<std::string>; end() plays the base element.
int StdTest01(std::list<std::string> &list, std::uint32_t repetitions);
int StdTest02(std::list<std::string> &list, std::uint32_t repetitions);
int StdTest03(std::list<std::string> &a, std::list<std::string> &b, std::uint32_t repetitions);
int StdTest04(std::list<std::string> &list, std::uint32_t repetitions);
// Writes x's texts and then y's to `out`, each on a line, through a concatenated copy.
int StdTest05(const std::list<std::string> &x, const std::list<std::string> &y, std::ostream &out);

} // namespace bench
