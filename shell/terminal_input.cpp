// The terminal as an input source: started at its first wait, with the greeting, and going on
// when memory runs out while a line is read.
#include "console_reader.h"
#include "messages.h"
#include "standard_streams.h"
#include "terminal.h"

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

InputSource::Filled TerminalInput::Fill(std::string &buffer, Purpose purpose,
                                        std::string_view prompt) {
  try {
    if (source_ == nullptr) {
      Start();
    }
    return Read(buffer, purpose, prompt);
  } catch (const std::bad_alloc &) {
    // The line is gone as after Ctrl-C: a fresh prompt follows, where a command can free memory.
    WriteErrorLine(errors_, {messages::kOutOfMemory});
    return {Outcome::kInterrupted};
  }
}

// The greeting is the terminal's, not the session's: it goes before what stands on the line of
// the first wait's prompt, so that the prompt stays beside what is typed after it. Once: a
// start that found no memory is tried again at the next read.
InputSource::Filled TerminalInput::Read(std::string &buffer, Purpose purpose,
                                        std::string_view prompt) {
  if (greeting_.empty()) {
    return source_->Fill(buffer, purpose, prompt);
  }
  const std::size_t onLine = prompt.rfind('\n') + 1;
  std::string greeted(prompt.substr(0, onLine));
  greeted += greeting_;
  greeted += prompt.substr(onLine);
  greeting_.clear();
  return source_->Fill(buffer, purpose, greeted);
}
