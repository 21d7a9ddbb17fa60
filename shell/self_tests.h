// The built-in self tests, which double as load tests. Each works on the lists it is given.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stringlist/string_list.h>

// How often the shell's rows repeat the load tests (Test01, Test02, Test04) and Test03; the
// benchmarks' std::list baselines repeat them as often.
inline constexpr std::uint32_t kLoadRepetitions = 300000;
inline constexpr std::uint32_t kAppendRepetitions = 10;

// The interrupt flag of the lists (stringlist::SetInterruptFlag) ends a test between two of its
// steps, with the lists as those steps left them. Test01, Test02 and Test04 then return
// kInterrupted; Test03 and Test05 throw kInterruptedCode, as the lists' copying does, with errno
// EINTR.
inline constexpr int kInterrupted = -2;
inline constexpr stringlist::ErrorCode kInterruptedCode = stringlist::add_result::kInterrupted;

// Empties `list`, then `repetitions` times adds five texts at both ends and after the
// current position and deletes them again from the head. 0 when `list` ends empty, else -1.
int Test01(stringlist::StringList &list, std::uint32_t repetitions);
// Empties `list`, inserts `repetitions` texts after the current one, then deletes them from
// the tail back. 0 when `list` ends empty, else -1.
int Test02(stringlist::StringList &list, std::uint32_t repetitions);
// Empties both lists, puts one text in `a`, then `repetitions` times appends `a` to `b` and
// `b` to `a`. 0 (both lists emptied) when the counts follow the Fibonacci numbers, else -1
// (both lists kept). Throws -1 or -2 when memory runs out, kInterruptedCode when interrupted.
int Test03(stringlist::StringList &a, stringlist::StringList &b, std::uint32_t repetitions);
// Inserts two texts at the front of `list`, then `repetitions` times moves the first one
// forward once round the ring. 0 (the two texts removed again) when it is back at index 1,
// else -1 (they stay). When memory runs out for either text, -1 with the list as it was.
int Test04(stringlist::StringList &list, std::uint32_t repetitions);
// Writes the texts of `x` followed by those of `y` to `out`, through a concatenated copy.
// Changes neither list; always 0. Throws -1 or -2 when memory runs out, kInterruptedCode when
// interrupted (what was printed stays printed).
int Test05(const stringlist::StringList &x, const stringlist::StringList &y, std::ostream &out);
