// What the keys typed at a terminal are to its line editor: bytes put together into characters,
// the part each key plays in the editor's emacs mode, the keys bound to the editor's functions,
// and the room a line has for them. Nothing here reads keys or draws: the editor does
// (line_editor.h).
#pragma once

#include "console_reader.h"

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace typed_keys {

using Purpose = InputSource::Purpose;

// A byte that begins no character of the locale's set stands in the line as a character of its
// own, from a range for private use that nobody types, and goes back to that same byte when the
// line is taken: a text is bytes, kept as typed, as piped input keeps them. The editor draws and
// edits such a character as any other one.
inline constexpr wchar_t kRawBytes = 0x10FE00; // to U+10FEFF, for the bytes 0x00 to 0xFF

constexpr bool IsRawByte(wchar_t character) noexcept {
  return character >= kRawBytes && character <= kRawBytes + 0xFF;
}

constexpr wchar_t RawByte(char byte) noexcept {
  return kRawBytes + static_cast<unsigned char>(byte);
}

// The bytes that `character` stands for: 0 where the locale has none for it.
std::size_t EncodedBytes(wchar_t character, std::array<char, MB_LEN_MAX> &bytes) noexcept;
std::size_t EncodedSize(std::wstring_view line) noexcept;
// The line's bytes as typed, appended to `out`.
void AppendEncoded(std::wstring_view line, std::string &out);

// The white space that the console reader skips before a command.
bool IsWhiteSpace(wchar_t character) noexcept;
bool IsBlank(std::wstring_view line) noexcept;
std::wstring_view WithoutLeadingWhiteSpace(std::wstring_view line) noexcept;

// Typed bytes put together into characters of the locale's character set. A byte that begins
// no character becomes a raw byte of its own, and the bytes after it are read anew, so that a
// sequence that went wrong loses nothing.
class KeyDecoder {
public:
  // Adds the next byte; the characters it completes are then taken with Next.
  void Add(char byte) noexcept;
  // The next character, in the order typed; false when none is complete.
  bool Next(wchar_t &character) noexcept;
  // Ends the bytes: those held for a character that did not come whole are raw bytes each.
  void Flush() noexcept;

private:
  void Put(wchar_t character) noexcept { ready_[readyCount_++] = character; }

  std::array<char, MB_LEN_MAX> held_{};
  std::size_t heldCount_ = 0;
  std::array<wchar_t, MB_LEN_MAX> ready_{};
  std::size_t readyFirst_ = 0;
  std::size_t readyCount_ = 0;
};

// What each key is in emacs mode: part of an escape sequence (an arrow, Home, a meta key) or
// the character that Ctrl-V quotes, a character that inserts itself, Ctrl-V itself, or a key
// that edits. Only keys that insert take room in the line.
class KeyRoles {
public:
  enum class Role { kInSequence, kInserts, kQuotes, kEdits };

  // The role of the next key; `tabInserts` where Tab is typed as a character.
  Role Next(wchar_t key, bool tabInserts) noexcept;
  // A Ctrl-V that was refused quotes nothing.
  void Forget() noexcept { state_ = State::kPlain; }

private:
  enum class State { kPlain, kEscape, kControlSequence, kOneMore, kQuoted };

  State state_ = State::kPlain;
};

// The program's own functions, which the editor is given under these names.
inline constexpr wchar_t kTabFunction[] = L"stringlist-tab";
inline constexpr wchar_t kEndOrDeleteFunction[] = L"stringlist-end-or-delete";

// Keys bound the way people know them from other consoles, whichever sequence the terminal
// sends for them: the keys as typed, and the editor's function for them.
struct KeyBinding {
  const wchar_t *keys;
  const wchar_t *function;
};

inline constexpr std::array kKeyBindings{
    KeyBinding{L"\x17", L"ed-delete-prev-word"}, // Ctrl-W: not the region since a mark
    KeyBinding{L"\x15", L"vi-kill-line-prev"},   // Ctrl-U: the line before the cursor
    KeyBinding{L"\x1b[H", L"ed-move-to-beg"},    // Home
    KeyBinding{L"\x1bOH", L"ed-move-to-beg"},
    KeyBinding{L"\x1b[1~", L"ed-move-to-beg"},
    KeyBinding{L"\x1b[7~", L"ed-move-to-beg"},
    KeyBinding{L"\x1b[F", L"ed-move-to-end"}, // End
    KeyBinding{L"\x1bOF", L"ed-move-to-end"},
    KeyBinding{L"\x1b[4~", L"ed-move-to-end"},
    KeyBinding{L"\x1b[8~", L"ed-move-to-end"},
    KeyBinding{L"\x1b[3~", L"ed-delete-next-char"}, // Delete
    // Tab completes a command and is typed into anything else; Ctrl-D ends an empty line.
    KeyBinding{L"\t", kTabFunction},
    KeyBinding{L"\x04", kEndOrDeleteFunction},
};

// The most bytes that the console reader takes of a line for `purpose`; npos: no limit (an
// index, whose digits may follow any blanks).
std::size_t LineLimit(Purpose purpose) noexcept;
// The bytes of `line` that count against its limit: a command's white space before it does
// not.
std::size_t CountedBytes(std::wstring_view line, Purpose purpose) noexcept;
// Whether `line` has room for `key` in its `role`: a key that inserts takes its bytes, Ctrl-V
// the most that the character it quotes can take. A line never goes past what the console
// reader takes of it, so that nothing typed is cut, nor a character split.
bool HasRoomFor(std::wstring_view line, Purpose purpose, KeyRoles::Role role, wchar_t key) noexcept;

} // namespace typed_keys
