// The terminal as an input source: started at its first wait, with the greeting.
#include "console_reader.h"
#include "terminal.h"

#include <string>

InputSource::Filled TerminalInput::Fill(std::string &buffer, Purpose purpose) {
  if (source_ == nullptr) {
    Greet();
    Start();
  }
  return source_->Fill(buffer, purpose);
}

// The greeting is the terminal's, not the session's: it goes before what the session has
// begun on the current line, so that the prompt stays beside what is typed after it.
void TerminalInput::Greet() {
  if (greeting_.empty()) {
    return;
  }
  const std::string begun = out_.TakeBackLine();
  out_.Print(greeting_);
  out_.Print(begun);
}
