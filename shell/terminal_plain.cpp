// Without a line-editing library a terminal is read as its own line mode edits the lines.
#include "terminal.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"

SessionEnd RunAtTerminal(int keys, int screen, ConsoleOutput &out,
                         const SessionOverSource &session) {
  Interrupts interrupts;
  TerminalLines lines(keys, screen, out, interrupts);
  return session(lines);
}
