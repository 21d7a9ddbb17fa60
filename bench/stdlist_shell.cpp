// The self-test commands as a C++ user would write them with std::list<std::string>: the same
// sequences at the same counts on two lists, the same prompts, verdicts and printed texts, read
// one command a line from standard input. The whole-process baseline of the program's self
// tests; it knows only the self tests, adding at the tail (to give Test05 texts) and Exit. It is
// only ever run on a piped script, so it never flushes before reading.
#include "bench_support.h"
#include "messages.h"
#include "self_tests.h"

#include <cstddef>
#include <iostream>
#include <list>
#include <string>
#include <string_view>
#include <utility>

namespace {

using StdList = std::list<std::string>;

void PrintVerdict(int test, int result) {
  const messages::Verdict &verdict = messages::kVerdicts[static_cast<std::size_t>(test - 1)];
  std::cout << (result == 0 ? verdict.passed : verdict.failed);
}

// One command on `list` (the other list is `other`); false for one it does not know.
bool Run(std::string_view command, StdList &list, StdList &other) {
  if (command == "Test01") {
    PrintVerdict(1, bench::StdTest01(list, kLoadRepetitions));
  } else if (command == "Test02") {
    PrintVerdict(2, bench::StdTest02(list, kLoadRepetitions));
  } else if (command == "Test03") {
    PrintVerdict(3, bench::StdTest03(list, other, kAppendRepetitions));
  } else if (command == "Test04") {
    PrintVerdict(4, bench::StdTest04(list, kLoadRepetitions));
  } else if (command == "Test05") {
    bench::StdTest05(list, other, std::cout);
  } else if (command == "AddToTail") {
    std::cout << messages::kInputString;
    std::string text;
    std::getline(std::cin, text);
    list.push_back(std::move(text));
  } else {
    return false;
  }
  return true;
}

} // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  StdList list1;
  StdList list2;
  std::string line;
  while (std::cout << messages::kPrompt && std::getline(std::cin, line)) {
    if (line == "Exit") {
      break;
    }
    const std::string_view command(line);
    const bool known = command.size() > 1 && (command[0] == '1' || command[0] == '2') &&
                       Run(command.substr(1), command[0] == '1' ? list1 : list2,
                           command[0] == '1' ? list2 : list1);
    if (!known) {
      std::cout << messages::kUnknownCommand;
    }
  }
  std::cout.flush();
  return 0;
}
