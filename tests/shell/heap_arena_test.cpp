// The built program's heap on mimalloc: a restored list lies in memory advised for huge pages,
// and where that memory cannot be reserved the program allocates as it did without it.
#include "../list/storage_support.h"
#include "child_process.h"
#include "program_end.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

constexpr std::size_t kTexts = 100000;
constexpr std::string_view kAllocator = STRINGLIST_PROGRAM_ALLOCATOR;

// Resident kilobytes of the process's mappings that are advised for huge pages ("hg" among
// their VmFlags), whether or not the kernel has given them huge pages yet.
long AdvisedResidentKb(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  long total = 0;
  long resident = 0;
  std::string line;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Rss:") {
      fields >> resident;
    } else if (key == "VmFlags:") {
      std::string flag;
      while (fields >> flag) {
        if (flag == "hg") {
          total += resident;
        }
      }
    }
  }
  return total;
}

class HeapArena : public StorageDirectory {
protected:
  void SetUp() override {
    if (kAllocator != "mimalloc") {
      GTEST_SKIP() << "the program is built on the " << kAllocator << " allocator";
    }
    // 100000 texts of 24 bytes: some 6 MiB of records and buffers.
    Write(Path("texts"), ImageOf(Texts(kTexts, std::string(24, 't'))));
  }

  // Restores the file in a program started with `options`, and returns how much of the
  // program's memory is advised for huge pages with the list in it; then ends the session.
  long AdvisedWithTheListRestored(const ChildProcess::Options &options) {
    ChildProcess child(STRINGLIST_BINARY, options);
    child.Send("1restore\n" + Path("texts") + "\n1NumOfElements\n");
    const std::string expected = std::to_string(kTexts) + "\n>";
    std::string seen;
    EXPECT_TRUE(child.ReadUntilEndsWith(expected, seen, 30s)) << seen;
    const long advised = AdvisedResidentKb(child.Pid());
    ExpectCleanEnd(child.Finish("Exit\n", 30s));
    return advised;
  }
};

TEST_F(HeapArena, ARestoredListLiesInMemoryAdvisedForHugePages) {
  // All of the list but the first 2 MiB of the heap, which stay on small pages.
  EXPECT_GE(AdvisedWithTheListRestored({}), 3 * 1024);
}

TEST_F(HeapArena, WithoutAddressSpaceForItsHeapTheProgramAllocatesAsBefore) {
  // Far less address space than the machine has memory, and room enough for the session.
  const ChildProcess::Options limited{.inChild = [] {
    const rlimit limit{.rlim_cur = 1UL << 30, .rlim_max = 1UL << 30};
    ::setrlimit(RLIMIT_AS, &limit);
  }};
  EXPECT_EQ(0, AdvisedWithTheListRestored(limited));
}

} // namespace
