// Console output: the session's bytes gathered in a buffer of its own and handed on whole, so
// that no write can go past a buffer and no failed write goes unnoticed. The console prints
// whole texts and decimal numbers; a formatted insertion per piece (sentry, locale, padding)
// would cost more than the piece itself when a script runs a million commands.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <ios>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

// Bytes are copied into the buffer and handed to Deliver when it is full and when Flush is
// called (the console reader does before every wait for input). The first failed delivery is kept:
// from then on every byte is dropped, Flush and Failed say so, and the session ends. The buffer is
// also a stream buffer, for the list's output operator (Stream).
class ConsoleOutput : public std::streambuf {
public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 16;

  // Told at every Flush (the one way bytes are handed on, also when none are waiting, which is
  // before every wait for input), so that what must be kept before the output can be seen is
  // kept first: the session file's records.
  class DeliveryWatch {
  public:
    DeliveryWatch() = default;
    DeliveryWatch(const DeliveryWatch &) = delete;
    DeliveryWatch &operator=(const DeliveryWatch &) = delete;
    virtual void BeforeDelivery() noexcept = 0;

  protected:
    ~DeliveryWatch() = default;
  };

  explicit ConsoleOutput(std::size_t bufferSize = kDefaultBufferSize);
  // Pending bytes are not delivered here: the derived sink is already gone. Flush first.
  ~ConsoleOutput() override = default;
  ConsoleOutput(const ConsoleOutput &) = delete;
  ConsoleOutput &operator=(const ConsoleOutput &) = delete;

  void Print(std::string_view text) {
    if (text.size() <= Room()) {
      traits_type::copy(pptr(), text.data(), text.size());
      pbump(static_cast<int>(text.size()));
    } else {
      PrintPastRoom(text);
    }
  }

  // A text as stored, then a line feed.
  void PrintLine(std::string_view text) {
    Print(text);
    sputc('\n');
  }

  // A number in decimal, without padding or plus sign, then a line feed.
  template <std::integral Number> void PrintLine(Number value) {
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    PrintLine(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // Ends the line that the output stands on, unless it stands at the start of one (nothing
  // printed is at the start of a line).
  void EndLine() {
    if (!AtLineStart()) {
      Print("\n");
    }
  }

  // Delivers what is buffered; false once any delivery has failed.
  bool Flush();
  bool Failed() const noexcept { return error_ != 0; }
  // The errno value of the first failed delivery, 0 while none has failed.
  int Error() const noexcept { return error_; }
  // A stream over the same buffer, for code that writes to a std::ostream. An insertion that
  // stopped (an interrupted list) leaves it failed: while deliveries work, each use starts it
  // afresh; after a failed one it stays bad.
  std::ostream &Stream() noexcept {
    if (!Failed()) {
      stream_.clear();
    }
    return stream_;
  }
  // Who is told before each delivery; none: nobody.
  void Watch(DeliveryWatch *watch) noexcept { watch_ = watch; }

protected:
  // Writes all of `bytes` to wherever the output goes: 0, or the errno value of the failure.
  virtual int Deliver(std::string_view bytes) = 0;

private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *bytes, std::streamsize count) override;
  int sync() override;

  std::size_t Room() const noexcept { return static_cast<std::size_t>(epptr() - pptr()); }
  bool AtLineStart() const noexcept {
    return pptr() != pbase() ? pptr()[-1] == '\n' : lastDelivered_ == '\n';
  }
  void PrintPastRoom(std::string_view text);
  void Fail(int error) noexcept;

  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  int error_ = 0;
  char lastDelivered_ = '\n'; // the last byte handed on
  DeliveryWatch *watch_ = nullptr;
  std::ostream stream_{this};
};
