// A terminal read in its own line mode, as it delivers the lines it has edited: the console at a
// terminal without line editing, and the fallback when the line editor cannot start.
#pragma once

#include "console_output.h"
#include "console_reader.h"
#include "terminal_interrupt.h"

#include <string>

class TerminalLines final : public InputSource {
public:
  TerminalLines(int keys, int screen, ConsoleOutput &out, Interrupts &interrupts)
      : keys_(keys), screen_(screen), out_(out), interrupts_(interrupts) {}

  Filled Fill(std::string &buffer, Purpose purpose) override;

private:
  TerminalKeys keys_;
  int screen_;
  ConsoleOutput &out_;
  Interrupts &interrupts_;
};
