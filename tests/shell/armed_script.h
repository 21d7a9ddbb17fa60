// Test support for sessions in which memory runs out inside one chosen row.
#pragma once

#include "alloc_failure.h"
#include "console_output.h"
#include "console_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Room for a session's output, reserved up front, so that printing allocates nothing and the
// failing allocation is always the row's own.
inline constexpr std::size_t kReservedOutput = 1 << 16;

// Hands the script over line by line; once line number `armed` (from 0) is handed over, the
// k-th allocation fails until the next line is asked for, so only the row that takes that line
// as its command or its last argument is hit.
class ArmedScript final : public InputSource {
public:
  ArmedScript(const std::vector<std::string> &lines, std::size_t armed, std::int64_t k,
              ConsoleOutput &out)
      : lines_(lines), armed_(armed), k_(k), out_(out) {}

  void Show(std::string_view prompt) override { out_.Print(prompt); }
  Filled Fill(std::string &buffer, std::string_view prompt, Purpose /*purpose*/) override {
    if (failure_) {
      triggered_ = triggered_ || failure_->Triggered();
      failure_.reset();
    }
    out_.Print(prompt);
    if (next_ == lines_.size()) {
      return {Outcome::kEndOfInput};
    }
    buffer.append(lines_[next_]).push_back('\n');
    if (next_++ == armed_) {
      failure_.emplace(k_);
    }
    return {Outcome::kData};
  }
  bool Triggered() const { return triggered_; }

private:
  const std::vector<std::string> &lines_;
  std::size_t armed_;
  std::int64_t k_;
  ConsoleOutput &out_;
  std::size_t next_ = 0;
  std::optional<FailAllocation> failure_;
  bool triggered_ = false;
};
