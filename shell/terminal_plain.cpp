// Without a line-editing library every session reads the streams as they are.
#include "command_table.h"
#include "terminal.h"

int RunTerminalOrStreams(std::istream &in, std::ostream &out) {
  return RunSession(in, out);
}
