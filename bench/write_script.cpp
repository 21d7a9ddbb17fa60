// Writes the benchmark's console script of N commands (default 10^6) to standard output.
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  const std::size_t commands =
      argc > 1 ? static_cast<std::size_t>(std::atoll(argv[1])) : std::size_t{1000000};
  const std::string script = bench::SessionScript(commands);
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}
