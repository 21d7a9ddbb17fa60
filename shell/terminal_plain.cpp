// Without a line-editing library a terminal is read as its own line mode edits the lines.
#include "standard_streams.h"
#include "terminal.h"

SessionEnd RunAtTerminal(int keys, int /*screen*/, ConsoleOutput &out,
                         const SessionOverSource &session) {
  DescriptorSource source(keys, out);
  return session(source);
}
