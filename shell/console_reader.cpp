// The console reader and the stream input source.
#include "console_reader.h"

#include "console_output.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace {

constexpr std::size_t kChunk = 1 << 16;

// The white space of formatted input in the C locale.
bool IsWhiteSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

} // namespace

void StreamSource::Show(std::string_view prompt) {
  Print(out_, prompt);
}

bool StreamSource::Fill(std::string &buffer, std::string_view prompt, Purpose /*purpose*/) {
  Print(out_, prompt);
  std::streambuf *input = in_.rdbuf();
  std::streamsize ready = input->in_avail();
  if (ready <= 0) {
    out_.flush(); // about to wait: everything written so far must be visible
    if (input->sgetc() == std::char_traits<char>::eof()) {
      return false;
    }
    ready = std::max<std::streamsize>(input->in_avail(), 1);
  }
  const auto take = static_cast<std::size_t>(std::min<std::streamsize>(ready, kChunk));
  const std::size_t start = buffer.size();
  buffer.resize(start + take);
  const auto got = static_cast<std::size_t>(
      input->sgetn(buffer.data() + start, static_cast<std::streamsize>(take)));
  buffer.resize(start + got);
  return got > 0;
}

ConsoleReader::ConsoleReader(InputSource &source) : source_(source) {
  buffer_.reserve(kChunk);
}

bool ConsoleReader::Refill(std::string_view prompt, InputSource::Purpose purpose) {
  buffer_.erase(0, position_);
  position_ = 0;
  return source_.Fill(buffer_, prompt, purpose) && HasByte();
}

bool ConsoleReader::SkipWhiteSpace(std::string_view &prompt, InputSource::Purpose purpose) {
  for (;;) {
    while (HasByte() && IsWhiteSpace(PeekByte())) {
      ++position_;
    }
    if (HasByte()) {
      return true;
    }
    if (!Refill(prompt, purpose)) {
      return false;
    }
    prompt = {}; // shown once, however many empty lines follow
  }
}

bool ConsoleReader::TakeLine(std::string &line, std::size_t limit) {
  bool tooLong = false;
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(position_);
    const std::size_t feed = rest.find('\n');
    const std::size_t length = feed != std::string_view::npos ? feed : rest.size();
    const std::size_t room = limit - std::min(limit, line.size());
    if (length > room) {
      tooLong = true;
    }
    line.append(rest.substr(0, std::min(length, room)));
    position_ += length;
    if (feed != std::string_view::npos) {
      ++position_;
      return tooLong;
    }
    // The rest of a line that has begun, a command's too, is waited for as plain input.
    if (!Refill({}, InputSource::Purpose::kArgument)) {
      return tooLong; // the last line may end without a line feed
    }
  }
}

void ConsoleReader::DropLine() {
  std::string ignored;
  TakeLine(ignored, 0);
}

ConsoleReader::Status ConsoleReader::ReadCommand(std::string_view prompt, std::string &command) {
  command.clear();
  while (HasByte() && IsWhiteSpace(PeekByte())) {
    ++position_;
  }
  if (HasByte()) {
    source_.Show(prompt); // the command was left on an earlier line, after an index
  } else if (!SkipWhiteSpace(prompt, InputSource::Purpose::kCommand)) {
    return Status::kEndOfInput;
  }
  if (TakeLine(command, kMaxCommand)) {
    command.clear();
    return Status::kTooLong;
  }
  return Status::kOk;
}

ConsoleReader::Status ConsoleReader::ReadText(std::string &text) {
  text.clear();
  if (!HasByte() && !Refill({}, InputSource::Purpose::kArgument)) {
    return Status::kEndOfInput;
  }
  TakeLine(text, kMaxText);
  return Status::kOk;
}

ConsoleReader::Status ConsoleReader::ReadIndex(std::int32_t &index) {
  std::string_view noPrompt;
  if (!SkipWhiteSpace(noPrompt, InputSource::Purpose::kArgument)) {
    return Status::kEndOfInput;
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
    if (!HasByte() && !Refill({}, InputSource::Purpose::kArgument)) {
      if (!anyDigit) {
        return Status::kEndOfInput;
      }
      break;
    }
    if (!IsDigit(PeekByte())) {
      break;
    }
    anyDigit = true;
    magnitude = std::min(magnitude * 10 + (PeekByte() - '0'), limit + 1);
    ++position_;
  }
  if (!anyDigit || magnitude > limit) {
    DropLine();
    return Status::kNotAnIndex;
  }
  index = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Status::kOk;
}
