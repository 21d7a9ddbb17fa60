// Test support for sessions in which memory runs out inside one chosen row.
#pragma once

#include "alloc_failure.h"
#include "console_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// Collects output in room reserved up front, so that printing allocates nothing and the
// failing allocation is always the row's own.
class ReservedOutput final : public std::streambuf {
public:
  ReservedOutput() { text_.reserve(1 << 16); }
  const std::string &Text() const { return text_; }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      text_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *bytes, std::streamsize count) override {
    text_.append(bytes, static_cast<std::size_t>(count));
    return count;
  }

private:
  std::string text_;
};

// Hands the script over line by line; once line number `armed` (from 0) is handed over, the
// k-th allocation fails until the next line is asked for, so only the row that takes that line
// as its command or its last argument is hit.
class ArmedScript final : public InputSource {
public:
  ArmedScript(const std::vector<std::string> &lines, std::size_t armed, std::int64_t k,
              std::ostream &out)
      : lines_(lines), armed_(armed), k_(k), out_(out) {}

  void Show(std::string_view prompt) override { out_ << prompt; }
  bool Fill(std::string &buffer, std::string_view prompt, Purpose /*purpose*/) override {
    if (failure_) {
      triggered_ = triggered_ || failure_->Triggered();
      failure_.reset();
    }
    out_ << prompt;
    if (next_ == lines_.size()) {
      return false;
    }
    buffer.append(lines_[next_]).push_back('\n');
    if (next_++ == armed_) {
      failure_.emplace(k_);
    }
    return true;
  }
  bool Triggered() const { return triggered_; }

private:
  const std::vector<std::string> &lines_;
  std::size_t armed_;
  std::int64_t k_;
  std::ostream &out_;
  std::size_t next_ = 0;
  std::optional<FailAllocation> failure_;
  bool triggered_ = false;
};
