// The terminal as an input source: started at its first wait, with the greeting, and going on
// when memory runs out while a line is read.
#include "console_reader.h"
#include "messages.h"
#include "standard_streams.h"
#include "terminal.h"

#include <new>
#include <string>

InputSource::Filled TerminalInput::Fill(std::string &buffer, Purpose purpose) {
  try {
    if (source_ == nullptr) {
      Greet();
      Start();
    }
    return source_->Fill(buffer, purpose);
  } catch (const std::bad_alloc &) {
    // The line is gone as after Ctrl-C: a fresh prompt follows, where a command can free memory.
    out_.Flush();
    WriteErrorLine(errors_, {messages::kOutOfMemory});
    return {Outcome::kInterrupted};
  }
}

// The greeting is the terminal's, not the session's: it goes before what the session has
// begun on the current line, so that the prompt stays beside what is typed after it. Once: a
// start that found no memory is tried again at the next read.
void TerminalInput::Greet() {
  if (greeting_.empty()) {
    return;
  }
  const std::string begun = out_.TakeBackLine();
  out_.Print(greeting_);
  out_.Print(begun);
  greeting_.clear();
}
