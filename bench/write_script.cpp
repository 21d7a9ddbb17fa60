// Writes the benchmark's console script of N commands (default 10^6) on list L (1 or 2,
// default 1) to standard output: stringlist_write_script [N [L]].
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  const std::size_t commands =
      argc > 1 ? static_cast<std::size_t>(std::atoll(argv[1])) : std::size_t{1000000};
  const char list = argc > 2 ? argv[2][0] : '1';
  if (list != '1' && list != '2') {
    std::fputs("stringlist_write_script: the list is 1 or 2\n", stderr);
    return 2;
  }
  const std::string script = bench::SessionScript(commands, list);
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}
