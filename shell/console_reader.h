// The console reader: commands, text lines and decimal indexes read by the program's three
// reading rules from an input source. It knows nothing of lists or commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// Where input bytes come from. A source shows a prompt, waits for input and hands over what
// arrived; it never interprets the bytes.
class InputSource {
public:
  enum class Purpose { kCommand, kArgument };

  InputSource() = default;
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;
  virtual ~InputSource() = default;

  // Shows `prompt` when input that is already at hand answers it.
  virtual void Show(std::string_view prompt) = 0;
  // Shows `prompt` (possibly empty), waits for more input and appends it to `buffer`; false at
  // the end of input. A command is asked for with kCommand, a row's argument with kArgument.
  virtual bool Fill(std::string &buffer, std::string_view prompt, Purpose purpose) = 0;
};

// Reads an input stream in the chunks that are already available, flushing the output stream
// only when it would have to wait (so a piped script is not flushed line by line).
class StreamSource final : public InputSource {
public:
  StreamSource(std::istream &in, std::ostream &out) : in_(in), out_(out) {}
  void Show(std::string_view prompt) override;
  bool Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override;

private:
  std::istream &in_;
  std::ostream &out_;
};

class ConsoleReader {
public:
  static constexpr std::size_t kMaxCommand = 127; // bytes of a command line
  static constexpr std::size_t kMaxText = 1023;   // bytes of a text line

  enum class Status {
    kOk,
    kTooLong,    // a command line over kMaxCommand bytes: none of it is returned
    kNotAnIndex, // no decimal number, or one outside the signed 32-bit range
    kEndOfInput, // input ended before the read found anything
  };

  explicit ConsoleReader(InputSource &source);

  // Shows `prompt`, skips white space (empty lines included, without showing the prompt
  // again) and takes the rest of the line, without its line feed.
  Status ReadCommand(std::string_view prompt, std::string &command);
  // Takes the next line exactly as typed, without its line feed; an over-long line gives its
  // first kMaxText bytes and the rest is dropped.
  Status ReadText(std::string &text);
  // Skips white space and reads an optionally signed decimal number; what follows it on its
  // line stays for the next read. A failed number drops the rest of its line.
  Status ReadIndex(std::int32_t &index);

private:
  bool HasByte() const noexcept { return position_ < buffer_.size(); }
  char PeekByte() const noexcept { return buffer_[position_]; }
  // Makes at least one more byte available; false at the end of input.
  bool Refill(std::string_view prompt, InputSource::Purpose purpose);
  // Skips white space; false when input ends first. The prompt is shown before any wait.
  bool SkipWhiteSpace(std::string_view &prompt, InputSource::Purpose purpose);
  // Appends the rest of the line, up to `limit` bytes, to `line`; drops the line feed and any
  // bytes past the limit. Returns whether the limit was exceeded.
  bool TakeLine(std::string &line, std::size_t limit);
  void DropLine();

  InputSource &source_;
  std::string buffer_;
  std::size_t position_ = 0;
};
