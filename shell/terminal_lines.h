// A terminal read in its own line mode, as it delivers the lines it has edited: the console at a
// terminal without line editing, and the fallback when the line editor cannot start.
#pragma once

#include "console_reader.h"
#include "terminal_interrupt.h"
#include "terminal_reader.h"

#include <string>
#include <string_view>

class TerminalLines final : public TerminalReader {
public:
  TerminalLines(int keys, int screen, Interrupts &interrupts)
      : keys_(keys), screen_(screen), interrupts_(interrupts) {}

  // Writes the prompt's lines, the greeting and the rest of the prompt on the screen, then waits
  // for the line.
  InputSource::Filled Read(std::string &buffer, InputSource::Purpose purpose,
                           std::string_view greeting, std::string_view prompt) override;

private:
  TerminalKeys keys_;
  int screen_;
  Interrupts &interrupts_;
};
