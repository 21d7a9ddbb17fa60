// A session's input and output held in memory, for sessions run in-process: tests, fuzzing,
// benchmarks.
#pragma once

#include "console_output.h"
#include "console_reader.h"

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>

// Hands over a string `chunk` bytes per wait: as much as a read of a file would bring, or
// smaller pieces, so that reads meet the end of what arrived anywhere. Its input is always at
// hand, so it never flushes the output, and it is never interrupted.
class StringSource final : public InputSource {
public:
  StringSource(std::string_view input, ConsoleOutput &out,
               std::size_t chunk = ConsoleReader::kChunk)
      : input_(input), out_(out), chunk_(chunk) {
    assert(chunk > 0 && "a chunk of no bytes would never end the input");
  }

  void Show(std::string_view prompt) override { out_.Print(prompt); }
  Filled Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override;

private:
  std::string_view input_;
  ConsoleOutput &out_;
  std::size_t chunk_;
};

// Output collected in a string.
class StringOutput final : public ConsoleOutput {
public:
  explicit StringOutput(std::size_t bufferSize = kDefaultBufferSize) : ConsoleOutput(bufferSize) {}

  // Makes room for `bytes` of text up front, so that printing them allocates nothing.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

  // Everything printed so far.
  const std::string &Text() {
    Flush();
    return text_;
  }

private:
  int Deliver(std::string_view bytes) override {
    text_.append(bytes);
    return 0;
  }

  std::string text_;
};
