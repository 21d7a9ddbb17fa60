// The -x option: every input line written back to the output after the prompt that it answers,
// so that the output of a piped session reads like the same session typed at a terminal.
#pragma once

#include "console_output.h"
#include "console_reader.h"

#include <string>
#include <string_view>

// Hands the lines of another source on one at a time, each written to the output as it is
// handed on: the reader asks for more only once it has taken all it was given, so a line is
// echoed just when its first byte is read, after that read's prompt, and once, however many
// reads share it (an index and the command after it on its line). A line longer than a chunk
// goes on in pieces.
class EchoingSource final : public InputSource {
public:
  EchoingSource(InputSource &source, ConsoleOutput &out) : source_(source), out_(out) {}

  void Show(std::string_view prompt) override { source_.Show(prompt); }
  Filled Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override;

private:
  // Whether `pending_` holds a line to hand on, or enough of a long one.
  bool HasLine() const noexcept;

  InputSource &source_;
  ConsoleOutput &out_;
  std::string pending_;  // what the source gave beyond the lines handed on
  bool midLine_ = false; // the last piece handed on ended inside its line
};
