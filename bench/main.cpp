// The benchmark program's entry: a heap that behaves the same in every repetition, then the
// registered benchmarks.
#include <benchmark/benchmark.h>
#include <malloc.h>

int main(int argc, char **argv) {
  // Freed blocks coalesce at once instead of waiting in LIFO fast bins, and freed memory stays
  // in the process: a list built after another was released is laid out as on a fresh heap,
  // and no repetition pays the kernel for pages the previous one gave back. Both sides of each
  // comparison run on the same heap.
  mallopt(M_MXFAST, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
