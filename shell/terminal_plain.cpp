// Without a line-editing library every session reads standard input as it comes.
#include "terminal.h"

SessionEnd RunTerminalOrStreams(const StandardStreams &streams, ConsoleOutput &out) {
  DescriptorSource source(streams.input, out);
  return RunSession(source, out);
}
