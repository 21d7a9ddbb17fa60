// The console's output buffer.
#include "console_output.h"

#include <cassert>
#include <cstddef>
#include <ios>
#include <memory>
#include <string_view>

// Gathers bytes in one fixed buffer and hands them to the derived class's Deliver when they no
// longer fit or a flush is asked for. PrintPastRoom, overflow and sync all go through Flush, which
// tells the watch first. A non-zero result from Deliver is kept in error_ and leaves the buffer
// without room for good.
ConsoleOutput::ConsoleOutput(std::size_t bufferSize)
    : buffer_(std::make_unique_for_overwrite<char[]>(bufferSize)), size_(bufferSize) {
  assert(bufferSize > 0 && "a console output needs room for at least one byte");
  setp(buffer_.get(), buffer_.get() + size_);
}

bool ConsoleOutput::Flush() {
  if (Failed()) {
    return false;
  }
  if (watch_ != nullptr) {
    watch_->BeforeDelivery();
  }
  const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // Reset before Deliver: Fail takes the room away, and a later reset would give it back.
  // `pending` still views the bytes.
  setp(buffer_.get(), buffer_.get() + size_);
  if (!pending.empty()) {
    Fail(Deliver(pending));
    lastDelivered_ = pending.back();
  }
  return !Failed();
}

// Fills the buffer, hands it on, and buffers the rest, or delivers it directly when it would
// fill the buffer again anyway.
void ConsoleOutput::PrintPastRoom(std::string_view text) {
  if (Failed()) {
    return;
  }
  const std::size_t room = Room();
  traits_type::copy(pptr(), text.data(), room);
  pbump(static_cast<int>(room));
  text.remove_prefix(room);
  if (!Flush()) {
    return;
  }
  // With size_ 8, room 3 and 20 bytes, 3 leave through Flush and 17 directly; of 9 bytes, 6 stay
  // buffered.
  if (text.size() >= size_) {
    Fail(Deliver(text));
    lastDelivered_ = text.back();
    return;
  }
  traits_type::copy(pptr(), text.data(), text.size());
  pbump(static_cast<int>(text.size()));
}

void ConsoleOutput::Fail(int error) noexcept {
  if (error == 0) {
    return;
  }
  error_ = error;
  setp(nullptr, nullptr); // no room: every later byte takes the path that drops it
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
  if (!Flush()) {
    return traits_type::eof();
  }
  // An eof argument only flushes; a byte fits because the buffer was just emptied.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize ConsoleOutput::xsputn(const char *bytes, std::streamsize count) {
  Print(std::string_view(bytes, static_cast<std::size_t>(count)));
  return Failed() ? 0 : count;
}

int ConsoleOutput::sync() {
  return Flush() ? 0 : -1;
}
