// The keys typed at a terminal: characters, roles and room.
#include "typed_keys.h"

#include "console_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>

namespace typed_keys {

namespace {

// Turns bytes typed at a terminal into wide characters, gives each key a role and works out
// whether the line can still hold it. KeyDecoder holds bytes until mbrtowc sees a character and
// queues the result for its Next; KeyRoles remembers one state between keys, so that the tail of
// an escape sequence is not taken for text; HasRoomFor weighs a key against a limit counted in
// encoded bytes, not characters. Conversions follow the current C locale.
constexpr auto kInvalid = static_cast<std::size_t>(-1);
constexpr auto kIncomplete = static_cast<std::size_t>(-2);
constexpr wchar_t kEscape = L'\x1b';
constexpr wchar_t kQuote = L'\x16'; // Ctrl-V

} // namespace

std::size_t EncodedBytes(wchar_t character, std::array<char, MB_LEN_MAX> &bytes) noexcept {
  if (IsRawByte(character)) {
    bytes[0] = static_cast<char>(character - kRawBytes);
    return 1;
  }
  std::mbstate_t state{};
  const std::size_t used = std::wcrtomb(bytes.data(), character, &state);
  // Without this, a character that the locale cannot encode would add SIZE_MAX to the sums in
  // EncodedSize and HasRoomFor.
  return used == kInvalid ? 0 : used;
}

std::size_t EncodedSize(std::wstring_view line) noexcept {
  std::array<char, MB_LEN_MAX> bytes{};
  std::size_t size = 0;
  for (const wchar_t character : line) {
    size += EncodedBytes(character, bytes);
  }
  return size;
}

void AppendEncoded(std::wstring_view line, std::string &out) {
  std::array<char, MB_LEN_MAX> bytes{};
  for (const wchar_t character : line) {
    // The pointer stays the same while EncodedBytes fills the array, and append copies only after
    // both arguments are ready.
    out.append(bytes.data(), EncodedBytes(character, bytes));
  }
}

bool IsWhiteSpace(wchar_t character) noexcept {
  // The range is tested before the cast: 0x120 narrowed to a char would become 0x20, a space.
  return character >= 0 && character < 0x80 &&
         ConsoleReader::IsWhiteSpace(static_cast<char>(character));
}

bool IsBlank(std::wstring_view line) noexcept {
  return std::all_of(line.begin(), line.end(), [](wchar_t c) { return IsWhiteSpace(c); });
}

std::wstring_view WithoutLeadingWhiteSpace(std::wstring_view line) noexcept {
  const auto *first =
      std::find_if_not(line.begin(), line.end(), [](wchar_t c) { return IsWhiteSpace(c); });
  // For a line of white space alone, `first` is the end and the result is an empty view.
  return line.substr(static_cast<std::size_t>(first - line.begin()));
}

// Take the ready characters with Next until it returns false before adding more: only that empties
// ready_. In UTF-8, 0xC3 followed by 'A' gives the raw byte 0xC3, then 'A' read anew.
void KeyDecoder::Add(char byte) noexcept {
  held_[heldCount_++] = byte;
  while (heldCount_ > 0) {
    wchar_t character = L'\0';
    std::mbstate_t state{};
    const std::size_t used = std::mbrtowc(&character, held_.data(), heldCount_, &state);
    // With held_ full and still no character, the first byte is given up as raw, so the next Add
    // has a free place.
    if (used == kIncomplete && heldCount_ < held_.size()) {
      return; // the character goes on in the next byte
    }
    if (used != kInvalid && used != kIncomplete && !IsRawByte(character)) {
      Put(character);
      heldCount_ = 0;
      return;
    }
    // A character typed from the raw bytes' range is its bytes, so that it comes back whole.
    const std::size_t raw = used != kInvalid && used != kIncomplete ? heldCount_ : 1;
    for (std::size_t i = 0; i < raw; ++i) {
      Put(RawByte(held_[i]));
    }
    // Moving the rest to the front may overlap, which std::copy allows when the destination begins
    // before the source.
    std::copy(held_.begin() + static_cast<std::ptrdiff_t>(raw),
              held_.begin() + static_cast<std::ptrdiff_t>(heldCount_), held_.begin());
    heldCount_ -= raw;
  }
}

void KeyDecoder::Flush() noexcept {
  for (std::size_t i = 0; i < heldCount_; ++i) {
    Put(RawByte(held_[i]));
  }
  heldCount_ = 0;
}

bool KeyDecoder::Next(wchar_t &character) noexcept {
  if (readyFirst_ == readyCount_) {
    readyFirst_ = readyCount_ = 0;
    return false;
  }
  character = ready_[readyFirst_++];
  return true;
}

KeyRoles::Role KeyRoles::Next(wchar_t key, bool tabInserts) noexcept {
  const State state = std::exchange(state_, State::kPlain);
  switch (state) {
  case State::kEscape:
    // ESC [ 1 ~ stays in the control sequence at '1' (0x31) and ends at '~' (0x7e). Any key but
    // '[' or 'O' ends the sequence here, since state_ is already kPlain.
    state_ = key == L'[' ? State::kControlSequence : key == L'O' ? State::kOneMore : state_;
    return Role::kInSequence;
  case State::kControlSequence:
    // Parameters and intermediates go on until the final character.
    state_ = key >= 0x40 && key <= 0x7e ? State::kPlain : State::kControlSequence;
    return Role::kInSequence;
  case State::kOneMore:
  // A quoted character takes no room of its own: HasRoomFor asked for it at the Ctrl-V.
  case State::kQuoted:
    return Role::kInSequence;
  case State::kPlain:
    break;
  }
  if (key == kEscape) {
    state_ = State::kEscape;
    return Role::kInSequence;
  }
  if (key == kQuote) {
    state_ = State::kQuoted;
    return Role::kQuotes;
  }
  return std::iswprint(static_cast<std::wint_t>(key)) != 0 || IsRawByte(key) ||
                 (key == L'\t' && tabInserts)
             ? Role::kInserts
             : Role::kEdits;
}

std::size_t LineLimit(Purpose purpose) noexcept {
  switch (purpose) {
  case Purpose::kCommand:
    return ConsoleReader::kMaxCommand;
  case Purpose::kIndex:
    return std::string::npos;
  case Purpose::kText:
  case Purpose::kFileName:
    break;
  }
  return ConsoleReader::kMaxText;
}

std::size_t CountedBytes(std::wstring_view line, Purpose purpose) noexcept {
  return EncodedSize(purpose == Purpose::kCommand ? WithoutLeadingWhiteSpace(line) : line);
}

bool HasRoomFor(std::wstring_view line, Purpose purpose, KeyRoles::Role role,
                wchar_t key) noexcept {
  std::size_t needed = 0;
  if (role == KeyRoles::Role::kInserts) {
    std::array<char, MB_LEN_MAX> bytes{};
    needed = EncodedBytes(key, bytes);
  } else if (role == KeyRoles::Role::kQuotes) {
    needed = MB_CUR_MAX;
  }
  const std::size_t limit = LineLimit(purpose);
  // Keys that need nothing pass even when the line is full, so it can still be edited.
  return needed == 0 || limit == std::string::npos || CountedBytes(line, purpose) + needed <= limit;
}

} // namespace typed_keys
