// stringlist: the console over two string lists, MyList1 and MyList2.
#include "command_table.h"
#include "terminal.h"

#include <iostream>

int main() {
  // The session does its own buffering and flushes before it waits for input.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  return RunTerminalOrStreams(std::cin, std::cout);
}
