// The console reader: commands, text lines and decimal indexes read by the program's three
// reading rules from an input source. It knows nothing of lists or commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where input bytes come from: standard input, a file, a terminal with line editing, a test's
// script. A source shows prompts, waits for input and hands over what arrived; it never
// interprets the bytes. The reader asks it for more only once it has taken every byte it was
// given, so a source never holds back a part of what it handed over.
class InputSource {
public:
  // What a read is for, so that a terminal can keep a history per purpose. The rest of a line
  // that has begun is asked for with the purpose of the read and an empty prompt.
  enum class Purpose { kCommand, kText, kIndex, kFileName };

  // What a wait brought.
  enum class Outcome {
    kData,        // bytes were appended (possibly none: the reader asks again)
    kEndOfInput,  // no more input, ever; also when a prompt could not be written, since
                  // nobody could answer it
    kInterrupted, // the user gave up what they were typing (Ctrl-C at a terminal); nothing
                  // was appended, and the source can be asked again
    kReadError,   // the input cannot be read; `error` says why
  };

  struct Filled {
    Outcome outcome;
    int error = 0; // for kReadError: the errno value
  };

  InputSource() = default;
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;
  virtual ~InputSource() = default;

  // Shows `prompt` when input that is already at hand answers it.
  virtual void Show(std::string_view prompt) = 0;
  // Shows `prompt` (possibly empty), waits for more input and appends it to `buffer`.
  virtual Filled Fill(std::string &buffer, std::string_view prompt, Purpose purpose) = 0;
};

class ConsoleReader {
public:
  static constexpr std::size_t kMaxCommand = 127; // bytes of a command line
  static constexpr std::size_t kMaxText = 1023;   // bytes of a text line
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  enum class Status {
    kOk,
    kTooLong,     // a command line over kMaxCommand bytes: none of it is returned; a file
                  // name over kMaxText bytes: its first kMaxText bytes are returned
    kNotAnIndex,  // no decimal number, or one outside the signed 32-bit range
    kEndOfInput,  // input ended before the read found anything
    kInterrupted, // the source was interrupted: what was read of the line is dropped
    kReadError,   // the input could not be read (ReadError says why); nothing is returned
  };

  explicit ConsoleReader(InputSource &source);

  // Every read shows its prompt once, before it waits or, when input is at hand, as it
  // begins. A read that is interrupted or fails returns nothing of the line it was reading.

  // Skips white space (empty lines included) and takes the rest of the line, without its line
  // feed.
  Status ReadCommand(std::string_view prompt, std::string &command);
  // Takes the next line exactly as typed, without its line feed; an over-long line gives its
  // first kMaxText bytes and the rest is dropped.
  Status ReadText(std::string_view prompt, std::string &text);
  // As ReadText, for a file name; a line that was cut gives kTooLong, since what is left of
  // it would name another file.
  Status ReadFileName(std::string_view prompt, std::string &name);
  // Skips white space and reads an optionally signed decimal number; what follows it on its
  // line stays for the next read. A failed number drops the rest of its line.
  Status ReadIndex(std::string_view prompt, std::int32_t &index);

  // The errno value of the read error that a read reported.
  int ReadError() const noexcept { return readError_; }

private:
  using Outcome = InputSource::Outcome;
  using Purpose = InputSource::Purpose;

  bool HasByte() const noexcept { return position_ < buffer_.size(); }
  char PeekByte() const noexcept { return buffer_[position_]; }
  // Asks the source for more input; only called once every byte at hand is taken.
  Outcome Refill(std::string_view prompt, Purpose purpose);
  // Shows `prompt` once and makes a byte available, skipping white space first if asked to.
  Outcome Begin(std::string_view prompt, Purpose purpose, bool skipWhiteSpace);
  Status ReadLine(std::string_view prompt, Purpose purpose, std::string &line);
  // Appends the rest of the line, up to `limit` bytes, to `line` and consumes its line feed;
  // bytes past the limit are dropped and make it kTooLong. The end of input ends a line too.
  Status TakeLine(std::string &line, std::size_t limit, Purpose purpose);
  Status DropLine(Purpose purpose);

  InputSource &source_;
  std::string buffer_;
  std::size_t position_ = 0;
  int readError_ = 0;
};
