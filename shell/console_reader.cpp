// The console reader: the three reading rules over an input source.
#include "console_reader.h"

#include <algorithm>
#include <cassert>

namespace {

using Status = ConsoleReader::Status;
using Outcome = InputSource::Outcome;

// The white space of formatted input in the C locale.
bool IsWhiteSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The status of a read that a wait ended before the read found anything.
Status StatusOf(Outcome outcome) noexcept {
  switch (outcome) {
  case Outcome::kInterrupted:
    return Status::kInterrupted;
  case Outcome::kReadError:
    return Status::kReadError;
  default:
    return Status::kEndOfInput;
  }
}

} // namespace

ConsoleReader::ConsoleReader(InputSource &source) : source_(source) {
  buffer_.reserve(kChunk);
}

ConsoleReader::Outcome ConsoleReader::Refill(std::string_view prompt, Purpose purpose) {
  assert(!HasByte() && "only input that is all taken is refilled");
  buffer_.clear();
  position_ = 0;
  const InputSource::Filled filled = source_.Fill(buffer_, prompt, purpose);
  if (filled.outcome == Outcome::kReadError) {
    readError_ = filled.error;
  }
  if (filled.outcome != Outcome::kData) {
    buffer_.clear(); // whatever a failed wait left is not input
  }
  return filled.outcome;
}

ConsoleReader::Outcome ConsoleReader::Begin(std::string_view prompt, Purpose purpose,
                                            bool skipWhiteSpace) {
  for (;;) {
    while (skipWhiteSpace && HasByte() && IsWhiteSpace(PeekByte())) {
      ++position_;
    }
    if (HasByte()) {
      if (!prompt.empty()) {
        source_.Show(prompt); // the input was at hand: left on an earlier line, or piped
      }
      return Outcome::kData;
    }
    if (const Outcome outcome = Refill(prompt, purpose); outcome != Outcome::kData) {
      return outcome;
    }
    prompt = {}; // shown once, however many waits follow
  }
}

ConsoleReader::Status ConsoleReader::TakeLine(std::string &line, std::size_t limit,
                                              Purpose purpose) {
  bool tooLong = false;
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(position_);
    const std::size_t feed = rest.find('\n');
    const std::size_t length = feed != std::string_view::npos ? feed : rest.size();
    const std::size_t room = limit - std::min(limit, line.size());
    tooLong = tooLong || length > room;
    line.append(rest.substr(0, std::min(length, room)));
    position_ += length;
    if (feed != std::string_view::npos) {
      ++position_;
      break;
    }
    const Outcome outcome = Refill({}, purpose);
    if (outcome == Outcome::kEndOfInput) {
      break; // the last line may end without a line feed
    }
    if (outcome != Outcome::kData) {
      line.clear();
      return StatusOf(outcome);
    }
  }
  return tooLong ? Status::kTooLong : Status::kOk;
}

ConsoleReader::Status ConsoleReader::DropLine(Purpose purpose) {
  std::string ignored;
  const Status status = TakeLine(ignored, 0, purpose);
  return status == Status::kTooLong ? Status::kOk : status;
}

ConsoleReader::Status ConsoleReader::ReadCommand(std::string_view prompt, std::string &command) {
  command.clear();
  if (const Outcome outcome = Begin(prompt, Purpose::kCommand, true); outcome != Outcome::kData) {
    return StatusOf(outcome);
  }
  const Status status = TakeLine(command, kMaxCommand, Purpose::kCommand);
  if (status == Status::kTooLong) {
    command.clear();
  }
  return status;
}

ConsoleReader::Status ConsoleReader::ReadLine(std::string_view prompt, Purpose purpose,
                                              std::string &line) {
  line.clear();
  if (const Outcome outcome = Begin(prompt, purpose, false); outcome != Outcome::kData) {
    return StatusOf(outcome);
  }
  return TakeLine(line, kMaxText, purpose);
}

ConsoleReader::Status ConsoleReader::ReadText(std::string_view prompt, std::string &text) {
  const Status status = ReadLine(prompt, Purpose::kText, text);
  return status == Status::kTooLong ? Status::kOk : status;
}

ConsoleReader::Status ConsoleReader::ReadFileName(std::string_view prompt, std::string &name) {
  return ReadLine(prompt, Purpose::kFileName, name);
}

ConsoleReader::Status ConsoleReader::ReadIndex(std::string_view prompt, std::int32_t &index) {
  if (const Outcome outcome = Begin(prompt, Purpose::kIndex, true); outcome != Outcome::kData) {
    return StatusOf(outcome);
  }
  const bool negative = PeekByte() == '-';
  if (PeekByte() == '-' || PeekByte() == '+') {
    ++position_;
  }
  // The magnitude may reach 2^31 only for a negative number; past that it stops growing.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  bool anyDigit = false;
  for (;;) {
    if (!HasByte()) {
      const Outcome outcome = Refill({}, Purpose::kIndex);
      if (outcome == Outcome::kData) {
        continue;
      }
      if (outcome == Outcome::kEndOfInput && anyDigit) {
        break;
      }
      return StatusOf(outcome);
    }
    if (!IsDigit(PeekByte())) {
      break;
    }
    anyDigit = true;
    magnitude = std::min(magnitude * 10 + (PeekByte() - '0'), limit + 1);
    ++position_;
  }
  if (!anyDigit || magnitude > limit) {
    const Status dropped = DropLine(Purpose::kIndex);
    return dropped == Status::kOk ? Status::kNotAnIndex : dropped;
  }
  index = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Status::kOk;
}
