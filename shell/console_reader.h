// The console reader: commands, text lines and decimal indexes read by the program's three
// reading rules from an input source, each after its prompt. It knows nothing of lists or
// commands.
#pragma once

#include "console_output.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where input bytes come from: standard input, a file, a terminal with line editing, a test's
// script. A source waits for input and hands over what arrived; it never interprets the bytes
// and prints nothing of the session's: the reader prints the prompts and shows the session's
// output before every wait. The reader asks it for more only once it has taken every byte it
// was given, so a source never holds back a part of what it handed over.
class InputSource {
public:
  // What a read is for, so that a terminal can keep a history per purpose. The rest of a line
  // that has begun is asked for with the purpose of the read too.
  enum class Purpose { kCommand, kText, kIndex, kFileName };

  // What a wait brought.
  enum class Outcome {
    kData,        // bytes were appended (possibly none: the reader asks again)
    kEndOfInput,  // no more input, ever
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

  // Waits for more input and appends it to `buffer`. Everything the session printed is shown
  // by then, but for `prompt`: the prompt of the read that waits, not shown yet, which the
  // source shows as it waits when ShowsPrompt said so. Otherwise it is empty: the reader
  // showed the prompt (or the wait is for the rest of a line).
  virtual Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) = 0;
  // Whether the next wait shows the prompt of its read itself: a terminal draws it beside the
  // line that is typed after it. The reader shows the prompt to every other source's wait.
  virtual bool ShowsPrompt() const noexcept { return false; }
  // Whether what it handed over last was typed at a terminal, where a person waits for an
  // answer to each line.
  virtual bool Typed() const noexcept { return false; }
  // Whether the lines it hands over now are written back after their prompts, as the echo
  // writes every line: lines that nobody typed, read before the keyboard's turn, so that a
  // screen reads as one session.
  virtual bool EchoesLines() const noexcept { return false; }
  // Whether a session that ends now ends the line its output stands on, so that what the
  // shell prints next starts a line: the keyboard's turn has passed, and a prompt may stand
  // there unanswered.
  virtual bool EndsOnALineOfItsOwn() const noexcept { return false; }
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
    kWriteError,  // the output could not be shown before a wait (the output's Error says
                  // why): nobody can answer a prompt that is not seen; nothing is returned
  };

  // The white space of formatted input in the C locale: what the reads of a command and an
  // index skip.
  static constexpr bool IsWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // Prompts go to `out`, which is flushed before every wait, so that all the session printed is
  // seen before an answer is awaited; a source that shows prompts is handed its read's prompt
  // instead. With `echo`, every input line is written to `out` too, once, as its first byte is
  // read: after the prompt that it answers, so that a piped session reads like the same session
  // typed at a terminal; so is every line that the source says is echoed (EchoesLines).
  ConsoleReader(InputSource &source, ConsoleOutput &out, bool echo = false);

  // Every read shows its prompt once, as it begins: printed, or handed to the source that
  // shows it. A read that is interrupted or fails returns nothing of the line it was reading.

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
  // line stays for the next read. A failed number drops the rest of its line. A blank line
  // typed at a terminal is answered with the prompt again, where piped input shows nothing.
  Status ReadIndex(std::string_view prompt, std::int32_t &index);

  // The errno value of the read error that a read reported.
  int ReadError() const noexcept { return readError_; }

private:
  using Outcome = InputSource::Outcome;
  using Purpose = InputSource::Purpose;

  bool HasByte() const noexcept { return position_ < handed_; }
  char PeekByte() const noexcept { return buffer_[position_]; }
  // The prompt of the read that has begun is shown as soon as anything follows it: printed when
  // its answer is at hand, or shown with the wait for it.
  void ShowPrompt() {
    if (!prompt_.empty()) {
      out_.Print(prompt_);
      prompt_ = {};
    }
  }
  // Makes more input available: the next line of what came, or what the source brings after
  // the output is shown. Only called once every byte at hand is taken.
  Status Refill(Purpose purpose);
  // Waits until the source brought a line to hand over (with the echo) or any bytes.
  Status WaitForMore(Purpose purpose);
  // Delivers the session's output before a wait; false when it could not be.
  bool ShowOutput();
  // Whether bytes that came are ready to be handed to the reads: with the echo a whole line (or
  // a chunk of a long one), so that it is echoed whole, as it was typed.
  bool ReadyToHand() const noexcept;
  // Whether each line is written back as it is handed over.
  bool Echoing() const noexcept { return echo_ || source_.EchoesLines(); }
  void HandOver();
  Status Failed(const InputSource::Filled &filled);
  // Begins a read at `prompt` and makes a byte available, skipping white space first if asked
  // to.
  Status Begin(std::string_view prompt, Purpose purpose, bool skipWhiteSpace);
  Status ReadLine(std::string_view prompt, Purpose purpose, std::string &line);
  // Appends the rest of the line, up to `limit` bytes, to `line` and consumes its line feed;
  // bytes past the limit are dropped and make it kTooLong. The end of input ends a line too.
  Status TakeLine(std::string &line, std::size_t limit, Purpose purpose);
  Status DropLine(Purpose purpose);

  InputSource &source_;
  ConsoleOutput &out_;
  bool echo_;
  std::string buffer_;       // what the source brought
  std::size_t position_ = 0; // the next byte to read
  std::size_t handed_ = 0;   // the end of the bytes handed to the reads; without echo, all
  bool lineOpen_ = false;    // the last line echoed has not had its line feed yet
  std::string_view prompt_;  // the prompt of the read, while it is not shown
  int readError_ = 0;
};
