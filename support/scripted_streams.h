// Support: a session's input and output held in memory, for sessions run in-process by tests,
// fuzz targets and benchmarks. One input source plays every kind of script: a string handed
// over in chunks (fixed, random or a line at a time, with memory running out after a chosen
// line), or a list of waits that may end in an interruption or a read error.
#pragma once

#include "alloc_failure.h"
#include "console_output.h"
#include "console_reader.h"
#include "error_lines.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scripted {

using Outcome = InputSource::Outcome;
using Purpose = InputSource::Purpose;

// One wait's answer: bytes, or an outcome without bytes.
struct Step {
  std::string bytes;
  InputSource::Filled filled{Outcome::kData};
};

inline Step Bytes(std::string bytes) {
  return {std::move(bytes)};
}

inline const Step kInterrupt{"", {Outcome::kInterrupted}};
inline const Step kFailure{"", {Outcome::kReadError, EIO}};

// Pieces of random sizes from 1 to `largest` bytes, drawn from `seed`, as a pipe may deliver.
struct RandomChunks {
  unsigned seed = 0;
  std::size_t largest = 2000;
};

// The lines, each followed by a line feed, as typed.
std::string ScriptOf(const std::vector<std::string> &lines);

// Room for a session's output, reserved up front (StringOutput::Reserve), so that printing
// allocates nothing and a failing allocation is always a row's own.
inline constexpr std::size_t kReservedOutput = 1 << 16;

// One line (with its line feed) per wait; once line number `line` (from 0) is handed over, the
// allocation number `failing` fails until the next wait, so that only the row which takes that
// line as its command or its last argument is hit.
struct ArmedLine {
  std::size_t line = 0;
  std::int64_t failing = 1;
};

// The input source; the end of input follows the script. The forms that play steps record the
// purpose of every wait in `calls` ("Command", "Text", "Index", "FileName"), and the prompt it
// was handed in `prompts`. The forms that hand over a string record nothing, so that they
// allocate nothing of their own.
class ScriptedSource final : public InputSource {
public:
  // `input` (which must outlive the source) `chunk` bytes per wait: as much as a read of a file
  // would bring, or smaller pieces, so that reads meet the end of what arrived anywhere.
  explicit ScriptedSource(std::string_view input, std::size_t chunk = ConsoleReader::kChunk);
  ScriptedSource(std::string_view input, RandomChunks chunks);
  ScriptedSource(std::string_view input, ArmedLine armed);
  // One step per wait.
  explicit ScriptedSource(std::vector<Step> steps);
  // One step of bytes per chunk.
  ScriptedSource(std::initializer_list<const char *> chunks);

  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;
  bool ShowsPrompt() const noexcept override { return showsPrompts_; }
  bool Typed() const noexcept override { return showsPrompts_; }

  // From now on the source plays a terminal: its waits show the prompts themselves, and what
  // it hands over is typed.
  void PlayATerminal() noexcept { showsPrompts_ = true; }

  // With ArmedLine: whether an allocation failed as armed.
  bool Triggered() const { return triggered_; }

  std::vector<std::string> calls;
  std::vector<std::string> prompts;

private:
  enum class Cut { kSteps, kFixed, kRandom, kLines };

  ScriptedSource(std::string_view input, Cut cut);
  std::size_t NextPieceSize();

  Cut cut_;
  std::vector<Step> steps_;
  std::size_t nextStep_ = 0;
  std::string_view input_;
  std::size_t chunk_ = ConsoleReader::kChunk;
  std::optional<std::mt19937> random_;
  std::size_t handedOver_ = 0; // pieces so far
  ArmedLine armed_;
  std::optional<FailAllocation> failure_;
  bool triggered_ = false;
  bool showsPrompts_ = false;
};

// A script's lines as a person at a terminal types them, as one ScriptedSource of the script
// hands them over.
class TypedScript final : public InputSource {
public:
  explicit TypedScript(std::string_view input) : script_(input) {}

  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override {
    return script_.Fill(buffer, purpose, prompt);
  }
  bool Typed() const noexcept override { return true; }

private:
  ScriptedSource script_;
};

// Collects what is delivered; delivery number `failing` (from 1) and every later one fail with
// `error`, and are counted all the same.
class FailingOutput final : public ConsoleOutput {
public:
  FailingOutput(std::size_t bufferSize, int failing, int error = ENOSPC)
      : ConsoleOutput(bufferSize), failing_(failing), error_(error) {}

  std::string delivered;
  int deliveries = 0;

private:
  int Deliver(std::string_view bytes) override;

  int failing_;
  int error_;
};

// A session's lines on standard error printed into `out`: the console's own output, as a
// terminal or 2>&1 shows the two streams, or an output of their own.
class ErrorLinesInto final : public ErrorLines {
public:
  explicit ErrorLinesInto(ConsoleOutput &out) : out_(out) {}

  void Write(std::initializer_list<std::string_view> parts) noexcept override;

private:
  ConsoleOutput &out_;
};

} // namespace scripted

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
