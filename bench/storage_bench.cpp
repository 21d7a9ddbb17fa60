// store and restore of 10^6 texts beside plain stdio writing and reading of the same bytes.
#include "bench_support.h"
#include "measured.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <stdio.h>
#include <string>
#include <stringlist/string_list.h>
#include <unistd.h>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace {

constexpr std::size_t kCount = 1000000;

// Built on the first call and then shared, so the lists and the image all come from the same
// texts.
const std::vector<std::string> &Texts() {
  static const std::vector<std::string> texts = bench::RandomTexts(kCount, 7);
  return texts;
}

// The bytes that the reading benchmarks start from: for each text a four-byte length that counts
// the terminating zero, then the text and that zero, as RecordRead takes them apart. The text "ab"
// becomes 3, 'a', 'b', zero: 7 bytes.
const std::string &Image() {
  static const std::string image = bench::StorageImage(Texts());
  return image;
}

// Made before the first benchmark runs, below the heap that the lists use.
[[maybe_unused]] const std::string &kImageMade = Image();

// tmpfs shows the cost of the writing itself; the disk directory (the working directory
// unless STRINGLIST_BENCH_DISK_DIR names one) adds what the sync of a completed store costs.
std::string ShmFile(const char *what) {
  // The process number keeps simultaneous runs apart, and `what` keeps the benchmarks of one run
  // apart.
  return "/dev/shm/stringlist-bench-" + std::to_string(::getpid()) + "-" + what;
}

std::string DiskFile(const char *what) {
  const char *directory = std::getenv("STRINGLIST_BENCH_DISK_DIR");
  return std::string(directory != nullptr ? directory : ".") + "/stringlist-bench-" +
         std::to_string(::getpid()) + "-" + what;
}

// Serves both as the timed work of PlainWrite and as the untimed preparation of the reading
// benchmarks. Mode "wb" empties an existing file, so a repeated call does not append a second
// image.
void WriteImage(const std::string &path, bool sync) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  std::fwrite(Image().data(), 1, Image().size(), file);
  if (sync) {
    // fsync covers only what the kernel has been given, so bytes still in stdio's buffer must be
    // flushed first.
    std::fflush(file);
    ::fsync(fileno(file));
  }
  std::fclose(file);
}

void StoreList(benchmark::State &state, const std::string &path) {
  const StringList list = bench::ListFrom(Texts());
  // This untimed store makes the file, so that the timed ones all meet an existing file instead of
  // the first one creating it.
  list.store(path.c_str());
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(list.store(path.c_str()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().size()));
  ::unlink(path.c_str());
}

void PlainWrite(benchmark::State &state, const std::string &path, bool sync) {
  for ([[maybe_unused]] auto _ : state) {
    WriteImage(path, sync);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().size()));
  ::unlink(path.c_str());
}

// What a user of std::list<std::string> would write: a prefix and a text per element.
void RecordWrite(benchmark::State &state, const std::string &path) {
  const std::list<std::string> list = bench::StdListFrom(Texts());
  for ([[maybe_unused]] auto _ : state) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    for (const std::string &text : list) {
      // The size includes the terminating zero, which c_str() supplies: "abc" gives size 4 and
      // takes 8 bytes in the file.
      const auto size = static_cast<std::uint32_t>(text.size() + 1);
      std::fwrite(&size, sizeof size, 1, file);
      std::fwrite(text.c_str(), 1, size, file);
    }
    std::fclose(file);
  }
  ::unlink(path.c_str());
}

void RestoreList(benchmark::State &state) {
  const std::string path = ShmFile("restore");
  WriteImage(path, false);
  StringList list;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(list.restore(path.c_str()));
    // A restore into a full list would have to discard the old elements within the timing, so they
    // are freed here, off the clock.
    state.PauseTiming();
    list.Clean();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().size()));
  ::unlink(path.c_str());
}

void PlainRead(benchmark::State &state) {
  const std::string path = ShmFile("read");
  WriteImage(path, false);
  // Allocated and zero-filled once, before the timing, so the loop pays for reading and not for
  // fresh memory.
  std::vector<char> bytes(Image().size());
  for ([[maybe_unused]] auto _ : state) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().size()));
  ::unlink(path.c_str());
}

void RecordRead(benchmark::State &state) {
  const std::string path = ShmFile("records");
  WriteImage(path, false);
  std::list<std::string> list;
  for ([[maybe_unused]] auto _ : state) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    std::uint32_t size = 0;
    // Ends when no whole prefix is left, at the end of the file. After a prefix of 4, three
    // characters go into the text and fgetc takes the zero, so the next read starts on a prefix.
    while (std::fread(&size, sizeof size, 1, file) == 1) {
      std::string text(size - 1, '\0');
      std::fread(text.data(), 1, size - 1, file);
      std::fgetc(file); // the terminating zero
      list.push_back(std::move(text));
    }
    std::fclose(file);
    state.PauseTiming();
    list.clear();
    state.ResumeTiming();
  }
  ::unlink(path.c_str());
}

} // namespace

BENCHMARK_CAPTURE(StoreList, shm, ShmFile("store"))
    ->Name("Storage/Store/StringList")
    ->Apply(bench::Measured);
BENCHMARK_CAPTURE(PlainWrite, shm, ShmFile("write"), false)
    ->Name("Storage/Store/PlainFwrite")
    ->Apply(bench::Measured);
BENCHMARK_CAPTURE(RecordWrite, shm, ShmFile("records-out"))
    ->Name("Storage/Store/StdListRecords")
    ->Apply(bench::Measured);
BENCHMARK(RestoreList)->Name("Storage/Restore/StringList")->Apply(bench::Measured);
BENCHMARK(PlainRead)->Name("Storage/Restore/PlainFread")->Apply(bench::Measured);
BENCHMARK(RecordRead)->Name("Storage/Restore/StdListRecords")->Apply(bench::Measured);
BENCHMARK_CAPTURE(StoreList, disk, DiskFile("store"))
    ->Name("Storage/StoreDisk/StringList")
    ->Apply(bench::Measured);
// The store beside it syncs its file before it counts as completed, so the plain write has to sync
// as well.
BENCHMARK_CAPTURE(PlainWrite, disk, DiskFile("write"), true)
    ->Name("Storage/StoreDisk/PlainFwriteFsync")
    ->Apply(bench::Measured);
