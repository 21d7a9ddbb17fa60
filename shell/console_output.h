// Console output written straight into the stream's buffer. The console prints whole texts and
// decimal numbers; a formatted insertion per piece (sentry, locale, padding) costs more than the
// piece itself when a script runs a million commands.
#pragma once

#include <charconv>
#include <concepts>
#include <ostream>
#include <string_view>

inline void Print(std::ostream &out, std::string_view text) {
  out.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

// A text as stored, then a line feed.
inline void PrintLine(std::ostream &out, std::string_view text) {
  Print(out, text);
  out.rdbuf()->sputc('\n');
}

// A number in decimal, without padding or plus sign, then a line feed.
template <std::integral Number> void PrintLine(std::ostream &out, Number value) {
  char digits[24];
  const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  PrintLine(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}
