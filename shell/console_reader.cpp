// The console reader: the three reading rules over an input source, the prompts and the echo.
#include "console_reader.h"

#include "console_output.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

using Status = ConsoleReader::Status;
using Outcome = InputSource::Outcome;

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The status of a read that a wait ended before the read found anything.
Status StatusOf(Outcome outcome) noexcept {
  switch (outcome) {
  case Outcome::kData:
    return Status::kOk;
  case Outcome::kInterrupted:
    return Status::kInterrupted;
  case Outcome::kReadError:
    return Status::kReadError;
  case Outcome::kEndOfInput:
    break;
  }
  return Status::kEndOfInput;
}

} // namespace

ConsoleReader::ConsoleReader(InputSource &source, ConsoleOutput &out, bool echo)
    : source_(source), out_(out), echo_(echo) {
  buffer_.reserve(kChunk);
}

bool ConsoleReader::ReadyToHand() const noexcept {
  const std::string_view rest = std::string_view(buffer_).substr(handed_);
  if (!Echoing()) {
    return !rest.empty();
  }
  return rest.find('\n') != std::string_view::npos || rest.size() >= kChunk;
}

// Without the echo everything that came is at hand at once. With it, lines are handed over one
// at a time and each is echoed as it is. The reads ask for more only once they have taken all
// they were given, so a line is echoed just when its first byte is read, after that read's
// prompt, and once, however many reads share it (an index and the command after it).
void ConsoleReader::HandOver() {
  if (!Echoing()) {
    handed_ = buffer_.size();
    return;
  }
  const std::string_view rest = std::string_view(buffer_).substr(handed_);
  const std::size_t feed = rest.find('\n');
  const std::size_t length =
      feed != std::string_view::npos ? feed + 1 : std::min(rest.size(), kChunk);
  out_.Print(rest.substr(0, length));
  lineOpen_ = feed == std::string_view::npos;
  handed_ += length;
}

ConsoleReader::Status ConsoleReader::Failed(const InputSource::Filled &filled) {
  if (filled.outcome == Outcome::kReadError) {
    readError_ = filled.error;
  }
  if (filled.outcome == Outcome::kEndOfInput && lineOpen_) {
    out_.Print("\n"); // the last line is echoed with a line feed it did not have
    lineOpen_ = false;
  }
  // Nothing of a line that an interrupt or an error cut short stays.
  buffer_.clear();
  position_ = handed_ = 0;
  return StatusOf(filled.outcome);
}

// Everything the session printed is seen before a wait: the prompt too, unless the source
// shows it beside the line typed after it.
bool ConsoleReader::ShowOutput() {
  if (!source_.ShowsPrompt()) {
    ShowPrompt();
  }
  return out_.Flush();
}

ConsoleReader::Status ConsoleReader::Refill(Purpose purpose) {
  assert(!HasByte() && "only input that is all taken is refilled");
  if (!ReadyToHand()) {
    if (const Status status = WaitForMore(purpose); status != Status::kOk) {
      return status;
    }
  }
  ShowPrompt();
  HandOver();
  return Status::kOk;
}

ConsoleReader::Status ConsoleReader::WaitForMore(Purpose purpose) {
  // Only what the reads have not taken stays: an echoed line that has not come whole.
  buffer_.erase(0, handed_);
  position_ = handed_ = 0;
  while (!ReadyToHand()) {
    if (!ShowOutput()) {
      return Status::kWriteError;
    }
    const std::size_t came = buffer_.size();
    const InputSource::Filled filled =
        source_.Fill(buffer_, purpose, std::exchange(prompt_, std::string_view()));
    if (filled.outcome == Outcome::kData) {
      continue;
    }
    buffer_.resize(came); // whatever a failed wait left is not input
    if (filled.outcome == Outcome::kEndOfInput && came != 0) {
      break; // the last line, echoed without a line feed
    }
    return Failed(filled);
  }
  return Status::kOk;
}

ConsoleReader::Status ConsoleReader::Begin(std::string_view prompt, Purpose purpose,
                                           bool skipWhiteSpace) {
  prompt_ = prompt;
  // The rest of a line that an earlier read began (after the index before) is no answer.
  bool inEarlierLine = HasByte() && position_ > 0 && buffer_[position_ - 1] != '\n';
  for (;;) {
    while (skipWhiteSpace && HasByte() && IsWhiteSpace(PeekByte())) {
      const bool lineEnds = PeekByte() == '\n';
      ++position_;
      // A blank answer typed at a terminal would otherwise look like a hang: the prompt comes
      // again, and is shown as the first one was.
      if (lineEnds && !inEarlierLine && purpose == Purpose::kIndex && source_.Typed()) {
        ShowPrompt();
        prompt_ = prompt;
      }
      inEarlierLine = inEarlierLine && !lineEnds;
    }
    if (HasByte()) {
      ShowPrompt();
      return Status::kOk;
    }
    if (const Status status = Refill(purpose); status != Status::kOk) {
      return status;
    }
  }
}

ConsoleReader::Status ConsoleReader::TakeLine(std::string &line, std::size_t limit,
                                              Purpose purpose) {
  bool tooLong = false;
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(position_, handed_ - position_);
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
    const Status status = Refill(purpose);
    if (status == Status::kEndOfInput) {
      break; // the last line may end without a line feed
    }
    if (status != Status::kOk) {
      line.clear();
      return status;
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
  if (const Status status = Begin(prompt, Purpose::kCommand, true); status != Status::kOk) {
    return status;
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
  if (const Status status = Begin(prompt, purpose, false); status != Status::kOk) {
    return status;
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
  if (const Status status = Begin(prompt, Purpose::kIndex, true); status != Status::kOk) {
    return status;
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
      const Status status = Refill(Purpose::kIndex);
      if (status == Status::kOk) {
        continue;
      }
      if (status == Status::kEndOfInput && anyDigit) {
        break;
      }
      return status;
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
