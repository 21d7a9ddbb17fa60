// Memory for 10^6 texts: allocations per element, counted by the replaced operator new of the
// support library, and the growth of peak resident memory, for StringList or for
// std::list<std::string>. Usage: stringlist_memory stringlist|stdlist [count]. One container per
// process, so that the peak belongs to it alone.
#include "alloc_failure.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <unistd.h>

using stringlist::StringList;

namespace {

// A /proc/self/status field in kB (VmRSS: now, VmHWM: the peak so far).
long long StatusKilobytes(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) {
      return std::atoll(line.c_str() + length + 1);
    }
  }
  return -1;
}

// The same 8- to 32-byte texts as the other benchmarks make, one at a time into `text`.
class TextMaker {
public:
  const char *Next() {
    const std::size_t length = length_(random_);
    for (std::size_t i = 0; i < length; ++i) {
      text_[i] = static_cast<char>(letter_(random_));
    }
    text_[length] = '\0';
    return text_;
  }

private:
  std::mt19937 random_{1};
  std::uniform_int_distribution<std::size_t> length_{8, 32};
  std::uniform_int_distribution<int> letter_{'a', 'z'};
  char text_[33] = {};
};

struct Figures {
  double addPerElement;
  double copyPerElement;
  double requestedPerElement;
  double peakPerElement;
};

template <typename Add, typename Copy> Figures Measure(long long count, Add add, Copy copy) {
  TextMaker maker;
  const long long residentBefore = StatusKilobytes("VmRSS:");
  const std::int64_t allocationsBefore = TotalAllocations();
  const std::int64_t bytesBefore = RequestedBytes();
  for (long long i = 0; i < count; ++i) {
    add(maker.Next());
  }
  Figures figures{};
  const auto n = static_cast<double>(count);
  figures.addPerElement = static_cast<double>(TotalAllocations() - allocationsBefore) / n;
  figures.requestedPerElement = static_cast<double>(RequestedBytes() - bytesBefore) / n;
  figures.peakPerElement =
      static_cast<double>(StatusKilobytes("VmHWM:") - residentBefore) * 1024.0 / n;
  const std::int64_t beforeCopy = TotalAllocations();
  copy();
  figures.copyPerElement = static_cast<double>(TotalAllocations() - beforeCopy) / n;
  return figures;
}

} // namespace

int main(int argc, char **argv) {
  const std::string which = argc > 1 ? argv[1] : "stringlist";
  const long long count = argc > 2 ? std::atoll(argv[2]) : 1000000;
  Figures figures{};
  if (which == "stringlist") {
    StringList list;
    figures = Measure(
        count, [&](const char *text) { list.AddToTail(text); },
        [&] {
          // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is measured
          const StringList copy(list);
          std::printf("# copy holds %d texts\n", copy.NumOfElements());
        });
  } else if (which == "stdlist") {
    std::list<std::string> list;
    figures = Measure(
        count, [&](const char *text) { list.emplace_back(text); },
        [&] {
          // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is measured
          const std::list<std::string> copy(list);
          std::printf("# copy holds %zu texts\n", copy.size());
        });
  } else {
    std::fprintf(stderr, "usage: %s stringlist|stdlist [count]\n", argv[0]);
    return 2;
  }
  std::printf("memory %s count=%lld allocations_per_element=%.3f copy_allocations_per_element="
              "%.3f requested_bytes_per_element=%.1f peak_rss_bytes_per_element=%.1f\n",
              which.c_str(), count, figures.addPerElement, figures.copyPerElement,
              figures.requestedPerElement, figures.peakPerElement);
  return 0;
}
