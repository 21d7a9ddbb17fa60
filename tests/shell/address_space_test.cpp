// The built program under a limit on its memory, as a small container, `ulimit -v` or
// `ulimit -d` gives it. From the smallest limit that a build on the C library's allocator starts
// under, and up: wherever memory runs out in a session, the row reports "# Error!" and the
// session goes on to its end, and what it stores last is the list as it printed it. Below that,
// down to where the dynamic loader gives up, the program starts or says that memory ran out,
// never ends by a signal.
//
// STRINGLIST_ADDRESS_SPACE_PROGRAM names another build of the program to run instead (CI runs
// these tests once more on a build on the system allocator).
#include "../list/storage_support.h"
#include "child_process.h"
#include "messages.h"
#include "sanitized_build.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

const char *OtherProgram() {
  const char *other = std::getenv("STRINGLIST_ADDRESS_SPACE_PROGRAM");
  return other != nullptr && *other != '\0' ? other : nullptr;
}

std::string ProgramUnderTest() {
  return OtherProgram() != nullptr ? OtherProgram() : STRINGLIST_BINARY;
}

// A limit on the process's memory, and the shell's command that sets it.
struct Limit {
  int resource;
  std::string_view command;
};
constexpr Limit kAddressSpace{RLIMIT_AS, "ulimit -v"};
constexpr Limit kData{RLIMIT_DATA, "ulimit -d"};

// The smallest limit, from 5 MiB up, that the program on the C library's allocator starts
// under, of address space and of data alike (it starts under 4 MiB of address space and under
// half a MiB of data); the program on mimalloc, whose library maps 0.4 MiB more, must start
// there too. Built with libc++, which it links statically, and libm beside it, the program maps
// 0.7 MiB more at start than with libstdc++: 4.7 MiB on the C library's allocator, 5.03 MiB
// on mimalloc, so 5.5 MiB there.
#if defined(_LIBCPP_VERSION)
constexpr rlim_t kSmallestLimit = rlim_t{11} << 19;
#else
constexpr rlim_t kSmallestLimit = rlim_t{5} << 20;
#endif

ChildProcess::Options LimitedTo(Limit kind, rlim_t bytes, std::vector<std::string> arguments = {}) {
  return {.arguments = std::move(arguments), .inChild = [kind, bytes] {
            const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
            ::setrlimit(kind.resource, &limit);
          }};
}

std::string Under(Limit kind, rlim_t bytes) {
  return " under " + std::string(kind.command) + " " + std::to_string(bytes >> 10);
}

// The lines between the prompt before the last "2PrintState" and the prompt after it: the
// session's last print of list 2, which the store prompt follows.
Texts LastPrintOfList2(const std::string &out) {
  const std::size_t storePrompt = out.rfind(messages::kInputOutputFile);
  if (storePrompt == std::string::npos || storePrompt == 0) {
    return {};
  }
  const std::size_t end = storePrompt - 1; // the prompt before the store
  const std::size_t begin = out.rfind('>', end - 1) + 1;
  Texts texts;
  for (std::size_t line = begin; line < end;) {
    const std::size_t feed = out.find('\n', line);
    texts.push_back(out.substr(line, feed - line));
    line = feed + 1;
  }
  return texts;
}

class AddressSpaceLimit : public StorageDirectory {
protected:
  void SetUp() override {
    if (kSanitizedBuild && OtherProgram() == nullptr) {
      GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start: a program "
                      "built with it cannot start under an address-space limit";
    }
    // Texts of 8 to 48 bytes, none holding a '>' or a line feed, so that the prompts mark
    // where each print begins and ends.
    Texts texts;
    for (std::size_t i = 0; i < 200000; ++i) {
      texts.push_back("restored " + std::to_string(i) + std::string(i % 41, 'r'));
    }
    Write(Path("large"), ImageOf(texts));
  }

  // Adds, inserts, copies, appends, concatenates, sorts, restores the large file, runs the
  // self tests that copy lists, then empties list 1 and prints and stores list 2.
  std::vector<ChildProcess::Piece> Session() const {
    const std::string text(300, 't');
    return {{"2AddToTail\n" + text + "\n", 20000},     {"2Insert\ninserted\n1\n", 200},
            {"1=2\n1+=2\n1Test05\n1qsort\n1Test03\n"}, {"2restore\n" + Path("large") + "\n"},
            {"1Test05\n1Clean\n2PrintState\n"},        {"2store\n" + Path("stored") + "\nExit\n"}};
  }

  // Runs the session under the limit; whether any row ran out of memory.
  bool RunsToItsEndUnder(Limit kind, rlim_t bytes) {
    std::filesystem::remove(Path("stored"));
    ChildProcess child(ProgramUnderTest(), LimitedTo(kind, bytes));
    const ChildProcess::Result result = child.Finish(Session(), 120s);
    const std::string at = Under(kind, bytes);
    EXPECT_TRUE(result.finished) << "the program did not end in time" << at;
    EXPECT_TRUE(result.exited) << "the program ended by signal " << result.signal << at;
    EXPECT_EQ(0, result.exitCode) << at << ": " << result.err;
    // Compared as a whole: either side may be megabytes long.
    EXPECT_TRUE(ImageOf(LastPrintOfList2(result.out)) == Read(Path("stored")))
        << "the stored list is not the one printed last" << at;
    return result.out.find(messages::kError) != std::string::npos;
  }

  // From the smallest limit up, in steps, to the first limit under which nothing fails.
  void EverySessionRunsToItsEndFromTheSmallestLimit(Limit kind) {
    constexpr rlim_t kStep = rlim_t{2} << 20;
    constexpr int kMostSteps = 128;
    int failedRuns = 0;
    for (int step = 0; step < kMostSteps; ++step) {
      const rlim_t limit = kSmallestLimit + step * kStep;
      const bool ranOut = RunsToItsEndUnder(kind, limit);
      if (HasFailure()) {
        return;
      }
      if (!ranOut) {
        break;
      }
      ++failedRuns;
      ASSERT_LT(step + 1, kMostSteps) << "memory still ran out" << Under(kind, limit);
    }
    EXPECT_GT(failedRuns, 0) << "the smallest limit left memory enough for the whole session";
    RecordProperty("limits_under_which_memory_ran_out", failedRuns);
  }

  // From the smallest limit down, in steps, to the first limit under which the dynamic loader
  // cannot map the program: it starts and answers, or it says that memory ran out and ends
  // with status 1 before it printed anything. Under the smallest limit, and with each of
  // `arguments`, it must start.
  void StartsOrSaysMemoryRanOutUnder(Limit kind, const std::vector<std::string> &arguments,
                                     std::string_view answer) {
    constexpr rlim_t kStep = rlim_t{16} << 10;
    constexpr int kLoaderCannot = 127; // and a line of its own on standard error
    const std::string outOfMemory =
        std::string(messages::kErrorPrefix) + std::string(messages::kOutOfMemory) + "\n";
    int endedOutOfMemory = 0;
    for (rlim_t limit = kSmallestLimit; limit >= kStep; limit -= kStep) {
      ChildProcess child(ProgramUnderTest(), LimitedTo(kind, limit, arguments));
      const ChildProcess::Result result = child.Finish("1NumOfElements\nExit\n", 30s);
      const std::string at = Under(kind, limit);
      ASSERT_TRUE(result.finished) << "the program did not end in time" << at;
      ASSERT_TRUE(result.exited) << "the program ended by signal " << result.signal << at << ": "
                                 << result.err;
      if (result.exitCode == kLoaderCannot) {
        EXPECT_GT(endedOutOfMemory, 0) << "no limit above" << at << " made memory run out";
        return;
      }
      if (limit == kSmallestLimit || result.exitCode == 0) {
        ASSERT_EQ(0, result.exitCode) << at << ": " << result.err;
        ASSERT_EQ(answer, result.out) << at;
        ASSERT_EQ("", result.err) << at;
      } else {
        ASSERT_EQ(1, result.exitCode) << at << ": " << result.err;
        ASSERT_EQ(outOfMemory, result.err) << at;
        ASSERT_EQ("", result.out) << "memory ran out after the program started" << at;
        ++endedOutOfMemory;
      }
    }
    ADD_FAILURE() << "the program started under every limit down to " << std::string(kind.command)
                  << " " << (kStep >> 10);
  }

  // What the program prints with `arguments` and the usual input, without a limit.
  static std::string AnswerWith(const std::vector<std::string> &arguments) {
    ChildProcess child(ProgramUnderTest(), ChildProcess::Options{.arguments = arguments});
    return child.Finish("1NumOfElements\nExit\n", 30s).out;
  }
};

TEST_F(AddressSpaceLimit, EverySessionRunsToItsEndAndStoresWhatItPrinted) {
  EverySessionRunsToItsEndFromTheSmallestLimit(kAddressSpace);
}

TEST_F(AddressSpaceLimit, EverySessionUnderADataLimitRunsToItsEndAndStoresWhatItPrinted) {
  EverySessionRunsToItsEndFromTheSmallestLimit(kData);
}

TEST_F(AddressSpaceLimit, AroundTheFirstLimitWithRoomForAHeapSegmentRowsRunOutOfMemory) {
  // Where the limit first leaves room for one of mimalloc's 32 MiB segments beside what the
  // program maps at start, the heap's range takes it: what the range leaves must still hold
  // what the C library and the C++ runtime set aside at start, or running out of memory
  // later could not even be reported. Two lists that append each other grow until a row runs
  // out, under each limit from 31 to 37 MiB above what the program maps at its first prompt.
  std::string session = "1AddToTail\n" + std::string(1000, 'a') + "\n";
  for (int i = 0; i < 24; ++i) {
    session += "2+=1\n1+=2\n";
  }
  session += "1NumOfElements\nExit\n";
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  for (const Limit kind : {kAddressSpace, kData}) {
    // Under 30 MiB no segment fits beside the program.
    ChildProcess first(ProgramUnderTest(), LimitedTo(kind, 30 * kMiB));
    first.Send("1NumOfElements\n");
    std::string seen;
    ASSERT_TRUE(first.ReadUntilEndsWith("0\n>", seen, 30s)) << seen;
    // What the limit counts of the program's mappings.
    const long atStartKb = first.StatusKb(kind.resource == RLIMIT_AS ? "VmSize" : "VmData");
    first.Finish("Exit\n", 30s);
    ASSERT_GT(atStartKb, 0);
    const auto atStart = static_cast<rlim_t>(atStartKb) << 10;
    for (rlim_t limit = atStart + 31 * kMiB; limit <= atStart + 37 * kMiB; limit += 64 << 10) {
      ChildProcess child(ProgramUnderTest(), LimitedTo(kind, limit));
      const ChildProcess::Result result = child.Finish(session, 60s);
      const std::string at = Under(kind, limit);
      ASSERT_TRUE(result.finished) << "the program did not end in time" << at;
      ASSERT_TRUE(result.exited) << "the program ended by signal " << result.signal << at;
      ASSERT_EQ(0, result.exitCode) << at << ": " << result.err;
      ASSERT_NE(std::string::npos, result.out.find(messages::kError)) << at;
    }
  }
}

// A count that the session printed, and where its line ends in the output.
struct PrintedCount {
  long value;
  std::size_t end;
};

// The counts that the session printed, each on a line of its own after a prompt, in order.
std::vector<PrintedCount> CountsIn(const std::string &out) {
  std::vector<PrintedCount> counts;
  for (std::size_t at = out.find('>'); at != std::string::npos; at = out.find('>', at + 1)) {
    std::size_t end = at + 1;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') {
      ++end;
    }
    if (end > at + 1 && end < out.size() && out[end] == '\n') {
      counts.push_back({std::stol(out.substr(at + 1, end - at - 1)), end});
    }
  }
  return counts;
}

// Two lists of 23-byte texts that append each other, 30 times each way: under the limits
// below, rows run out of memory long before the last, which then fail at once.
std::string FillingBothLists() {
  const std::string text(23, 'a');
  std::string fill = "1AddToTail\n" + text + "\n2AddToTail\n" + text + "\n";
  for (int i = 0; i < 30; ++i) {
    fill += "1+=2\n2+=1\n";
  }
  return fill;
}

// `times` times the row `command` with its argument line.
std::string Repeated(int times, std::string_view command, std::string_view argument) {
  std::string commands;
  for (int i = 0; i < times; ++i) {
    commands.append(command).append("\n").append(argument).append("\n");
  }
  return commands;
}

// 100 MB leaves the heap a range of its own beside what the program maps at start.
constexpr rlim_t kRangeLimit = rlim_t{100} << 20;

// The output of `session`, run to its end under the limit.
std::string OutputUnder(Limit kind, rlim_t bytes, const std::string &session) {
  ChildProcess child(ProgramUnderTest(), LimitedTo(kind, bytes));
  const ChildProcess::Result result = child.Finish(session, 60s);
  const std::string at = Under(kind, bytes);
  EXPECT_TRUE(result.finished) << "the program did not end in time" << at;
  EXPECT_TRUE(result.exited) << "the program ended by signal " << result.signal << at;
  EXPECT_EQ(0, result.exitCode) << at << ": " << result.err;
  return result.out;
}

TEST_F(AddressSpaceLimit, WhatCleanedListsGaveBackHoldsAsManyElementsAgain) {
  // Both lists filled until rows run out, both cleaned, and the same again: the memory that
  // the first lists held serves the second as it served them, on whichever allocator held it.
  const std::string fill = FillingBothLists() + "1NumOfElements\n2NumOfElements\n";
  const std::string session = fill + "1Clean\n2Clean\n" + fill + "Exit\n";
  for (const Limit kind : {kAddressSpace, kData}) {
    const std::string out = OutputUnder(kind, kRangeLimit, session);
    const std::string at = Under(kind, kRangeLimit);
    const std::vector<PrintedCount> counts = CountsIn(out);
    ASSERT_EQ(4u, counts.size()) << at;
    const long first = counts[0].value + counts[1].value;
    const long second = counts[2].value + counts[3].value;
    // Both fills ran out of memory, or the counts say nothing of what memory held.
    const std::size_t cleaned = counts[1].end;
    ASSERT_NE(std::string::npos, out.rfind(messages::kError, cleaned)) << at;
    ASSERT_NE(std::string::npos, out.find(messages::kError, cleaned)) << at;
    EXPECT_GE(second * 10, first * 9) << first << " elements first, then " << second << at;
  }
}

TEST_F(AddressSpaceLimit, WhatDeletedElementsGaveBackServesNewOnes) {
  // Once rows have run out, elements deleted make room for new ones: for texts a little
  // shorter than theirs (the allocators round both to one block size) at once, and for texts
  // of 700 bytes, for which room ran out, once enough of them went that whole pages of the
  // heap are free. The first deleted elements stay in the node stock, so that the long texts'
  // first adds find a record there and fail for their texts.
  const std::string shorter(20, 's');
  const std::string longer(700, 'l');
  const std::string session =
      FillingBothLists() + "1NumOfElements\n" + Repeated(200, "1Delete", "1") +
      Repeated(150, "1AddToTail", shorter) + "1NumOfElements\n2NumOfElements\n" +
      Repeated(100, "2AddToTail", longer) + "2NumOfElements\n" + Repeated(20000, "1Delete", "1") +
      Repeated(100, "2AddToTail", longer) + "2NumOfElements\nExit\n";
  for (const Limit kind : {kAddressSpace, kData}) {
    const std::string out = OutputUnder(kind, kRangeLimit, session);
    const std::string at = Under(kind, kRangeLimit);
    const std::vector<PrintedCount> counts = CountsIn(out);
    ASSERT_EQ(5u, counts.size()) << at;
    ASSERT_NE(std::string::npos, out.rfind(messages::kError, counts[0].end)) << at;
    EXPECT_EQ(counts[0].value - 200 + 150, counts[1].value) << "shorter texts" << at;
    ASSERT_LT(counts[3].value, counts[2].value + 100) << "700-byte texts found room" << at;
    EXPECT_EQ(counts[3].value + 100, counts[4].value) << "700-byte texts" << at;
  }
}

TEST_F(AddressSpaceLimit, BelowTheSmallestLimitTheProgramStartsOrSaysMemoryRanOut) {
  // A session, the version and the help, each under both kinds of limit.
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"-V"},
        std::vector<std::string>{"--help"}}) {
    const std::string answer = AnswerWith(arguments);
    ASSERT_FALSE(answer.empty());
    for (const Limit kind : {kAddressSpace, kData}) {
      StartsOrSaysMemoryRanOutUnder(kind, arguments, answer);
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

} // namespace
