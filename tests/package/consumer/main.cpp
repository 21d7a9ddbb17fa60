// The consumer's program: runs its shared library's checks, then restores the file that the
// library stored with a list of its own, so that both sides of the library's boundary use the
// container (their own copies of a static library, or one shared library).
#include "checks.h"

#include <cstdio>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

// argv[1]: a file name in a scratch directory for the store and restore round trip;
// argv[2]: the version the package was built with.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer SCRATCH-FILE VERSION\n");
    return 2;
  }
  int failures = RunChecks(argv[1], argv[2]);

  stringlist::StringList stored;
  const std::vector<std::string> expected{"", "Zebra", "apple", "fig", "pear"};
  if (stored.restore(argv[1]) != 0 ||
      std::vector<std::string>(stored.begin(), stored.end()) != expected) {
    std::fprintf(stderr, "consumer: the program does not restore what its library stored\n");
    ++failures;
  }
  if (failures == 0) {
    std::printf("consumer: all checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
