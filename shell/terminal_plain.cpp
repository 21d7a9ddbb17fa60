// Without a line-editing library a terminal is read as its own line mode edits the lines.
#include "terminal.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"

#include <memory>
#include <string>
#include <utility>

struct TerminalInput::Reader {
  Reader(int keys, int screen) : lines(keys, screen, interrupts) {}

  Interrupts interrupts;
  TerminalLines lines;
};

TerminalInput::TerminalInput(int keys, int screen, int errors, std::string greeting)
    : keys_(keys), screen_(screen), errors_(errors), greeting_(std::move(greeting)) {}

TerminalInput::~TerminalInput() = default;

void TerminalInput::Start() {
  reader_ = std::make_unique<Reader>(keys_, screen_);
  source_ = &reader_->lines;
}
