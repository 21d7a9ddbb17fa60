// Test support: an input source that plays a script of waits (bytes, an interruption, a read
// error) and records how it was asked, and an output whose deliveries fail on cue.
#pragma once

#include "console_output.h"
#include "console_reader.h"

#include <cerrno>
#include <deque>
#include <initializer_list>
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

inline const char *NameOf(Purpose purpose) {
  switch (purpose) {
  case Purpose::kCommand:
    return "Command";
  case Purpose::kText:
    return "Text";
  case Purpose::kIndex:
    return "Index";
  case Purpose::kFileName:
    return "FileName";
  }
  return "?";
}

// Hands over one scripted step per wait and records every call as "Show(prompt)" or
// "Purpose(prompt)", printing the prompts to `out` when there is one; the end of input
// follows the last step.
class ScriptedSource final : public InputSource {
public:
  explicit ScriptedSource(std::deque<Step> steps, ConsoleOutput *out = nullptr)
      : steps_(std::move(steps)), out_(out) {}
  ScriptedSource(std::initializer_list<const char *> chunks) {
    for (const char *chunk : chunks) {
      steps_.push_back(Bytes(chunk));
    }
  }

  void Show(std::string_view prompt) override {
    calls.push_back("Show(" + std::string(prompt) + ")");
    Print(prompt);
  }

  Filled Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override {
    std::string call = NameOf(purpose);
    call.append("(").append(prompt).append(")");
    calls.push_back(std::move(call));
    Print(prompt);
    if (steps_.empty()) {
      return {Outcome::kEndOfInput};
    }
    const Step step = steps_.front();
    steps_.pop_front();
    buffer += step.bytes;
    return step.filled;
  }

  std::vector<std::string> calls;

private:
  void Print(std::string_view prompt) {
    if (out_ != nullptr) {
      out_->Print(prompt);
    }
  }

  std::deque<Step> steps_;
  ConsoleOutput *out_ = nullptr;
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
  int Deliver(std::string_view bytes) override {
    if (++deliveries >= failing_) {
      return error_;
    }
    delivered.append(bytes);
    return 0;
  }

  int failing_;
  int error_;
};

} // namespace scripted
