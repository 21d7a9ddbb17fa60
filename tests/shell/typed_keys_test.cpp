// The keys typed at a terminal, without one: bytes put together into characters and back, the
// part each key plays, the keys bound to the editor's functions, and the room of a line.
#include "console_reader.h"
#include "typed_keys.h"

#include <clocale>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace typed_keys;
using Role = KeyRoles::Role;

// The terminal's character set as the terminal's reader takes it: UTF-8.
class TypedKeys : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, "C.UTF-8")); }
  void TearDown() override { std::setlocale(LC_CTYPE, locale_.c_str()); }

private:
  std::string locale_ = std::setlocale(LC_CTYPE, nullptr);
};

std::wstring Decoded(std::string_view bytes) {
  KeyDecoder decoder;
  std::wstring characters;
  for (const char byte : bytes) {
    decoder.Add(byte);
    for (wchar_t character = L'\0'; decoder.Next(character);) {
      characters += character;
    }
  }
  return characters;
}

std::wstring Raw(std::string_view bytes) {
  std::wstring characters;
  for (const char byte : bytes) {
    characters += RawByte(byte);
  }
  return characters;
}

struct DecodeCase {
  const char *name;
  std::string bytes;
  std::wstring characters;
};

// Characters as the locale makes them, and each byte that begins none as a character of its
// own; either way the line gives back the bytes typed, and counts them.
TEST_F(TypedKeys, BytesBecomeCharactersAndComeBackAsTyped) {
  const DecodeCase cases[] = {
      {.name = "ASCII", .bytes = "1Add x", .characters = L"1Add x"},
      {.name = "a character of two bytes", .bytes = "na\xc3\xafve", .characters = L"na\u00efve"},
      {.name = "of three bytes", .bytes = "\xe6\x97\xa5", .characters = L"\u65e5"},
      {.name = "bytes that begin none",
       .bytes = "a\xff"
                "b\x80",
       .characters = L"a" + Raw("\xff") + L"b" + Raw("\x80")},
      {.name = "a sequence cut short, read anew from its second byte",
       .bytes = "\xe2\x82"
                "b\xc3(",
       .characters = Raw("\xe2\x82") + L"b" + Raw("\xc3") + L"("},
      {.name = "a surrogate and an overlong zero",
       .bytes = "\xed\xb2\x80\xc0\x80",
       .characters = Raw("\xed\xb2\x80\xc0\x80")},
      {.name = "a character of the raw bytes' own range",
       .bytes = "\xf4\x8f\xb9\x81",
       .characters = Raw("\xf4\x8f\xb9\x81")},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring characters = Decoded(c.bytes);
    EXPECT_EQ(c.characters, characters);
    std::string bytes;
    AppendEncoded(characters, bytes);
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(c.bytes.size(), EncodedSize(characters));
  }
}

struct RolesCase {
  const char *name;
  std::wstring keys;
  bool tabInserts;
  std::vector<Role> roles;
};

// Bytes that end before their character does (a line kept from an earlier run, cut in the
// middle of one): the end gives them back as raw bytes, each as it came.
TEST_F(TypedKeys, TheEndGivesBackTheBytesOfACharacterCutShort) {
  const std::string bytes = "a\xe2\x82";
  KeyDecoder decoder;
  std::wstring characters;
  const auto take = [&] {
    for (wchar_t character = L'\0'; decoder.Next(character);) {
      characters += character;
    }
  };
  for (const char byte : bytes) {
    decoder.Add(byte);
    take();
  }
  EXPECT_EQ(L"a", characters);
  decoder.Flush();
  take();
  EXPECT_EQ(L"a" + Raw("\xe2\x82"), characters);
  std::string back;
  AppendEncoded(characters, back);
  EXPECT_EQ(bytes, back);
}

TEST_F(TypedKeys, EachKeyHasTheRoleItHasInEmacsMode) {
  const RolesCase cases[] = {
      {.name = "printable characters",
       .keys = L"a\u00ef ",
       .tabInserts = false,
       .roles = {Role::kInserts, Role::kInserts, Role::kInserts}},
      {.name = "a raw byte", .keys = Raw("\xff"), .tabInserts = false, .roles = {Role::kInserts}},
      {.name = "control keys",
       .keys = L"\x01\x7f\x08",
       .tabInserts = false,
       .roles = {Role::kEdits, Role::kEdits, Role::kEdits}},
      {.name = "Tab at a command", .keys = L"\t", .tabInserts = false, .roles = {Role::kEdits}},
      {.name = "Tab in a text", .keys = L"\t", .tabInserts = true, .roles = {Role::kInserts}},
      {.name = "an arrow, then a character",
       .keys = L"\x1b[Dx",
       .tabInserts = false,
       .roles = {Role::kInSequence, Role::kInSequence, Role::kInSequence, Role::kInserts}},
      {.name = "a sequence with parameters",
       .keys = L"\x1b[1;5Cx",
       .tabInserts = false,
       .roles = {Role::kInSequence, Role::kInSequence, Role::kInSequence, Role::kInSequence,
                 Role::kInSequence, Role::kInSequence, Role::kInserts}},
      {.name = "an application-mode key",
       .keys = L"\x1bOHx",
       .tabInserts = false,
       .roles = {Role::kInSequence, Role::kInSequence, Role::kInSequence, Role::kInserts}},
      {.name = "a meta key",
       .keys = L"\x1b"
               L"bx",
       .tabInserts = false,
       .roles = {Role::kInSequence, Role::kInSequence, Role::kInserts}},
      {.name = "Ctrl-V and the key it quotes",
       .keys = L"\x16\x01x",
       .tabInserts = false,
       .roles = {Role::kQuotes, Role::kInSequence, Role::kInserts}},
  };
  for (const RolesCase &c : cases) {
    SCOPED_TRACE(c.name);
    KeyRoles roles;
    std::vector<Role> seen;
    for (const wchar_t key : c.keys) {
      seen.push_back(roles.Next(key, c.tabInserts));
    }
    EXPECT_EQ(c.roles, seen);
  }
}

TEST_F(TypedKeys, ARefusedCtrlVQuotesNothing) {
  KeyRoles roles;
  EXPECT_EQ(Role::kQuotes, roles.Next(L'\x16', false));
  roles.Forget();
  EXPECT_EQ(Role::kEdits, roles.Next(L'\x01', false));
}

// A key that the editor binds to one of its functions takes no room in a line, and its
// sequence ends where the terminal ends it: the key after it is a key of its own.
TEST_F(TypedKeys, BoundKeysTakeNoRoomAndEndTheirSequence) {
  for (const KeyBinding &binding : kKeyBindings) {
    const std::wstring_view keys = binding.keys;
    SCOPED_TRACE(testing::PrintToString(std::wstring(keys)));
    KeyRoles roles;
    for (const wchar_t key : keys) {
      const Role role = roles.Next(key, false);
      EXPECT_NE(Role::kInserts, role);
      EXPECT_TRUE(
          HasRoomFor(std::wstring(ConsoleReader::kMaxCommand, L'x'), Purpose::kCommand, role, key));
    }
    EXPECT_EQ(Role::kInserts, roles.Next(L'x', false));
  }
}

struct RoomCase {
  const char *name;
  Purpose purpose;
  std::wstring line;
  Role role;
  wchar_t key;
  bool fits;
};

std::wstring Filled(std::size_t count) {
  return std::wstring(count, L'x');
}

// A line takes no more than the console reader takes of it, counted in bytes.
TEST_F(TypedKeys, ALineHasRoomForWhatTheReaderTakesOfIt) {
  constexpr std::size_t kCommand = ConsoleReader::kMaxCommand;
  constexpr std::size_t kText = ConsoleReader::kMaxText;
  const RoomCase cases[] = {
      {"a command's last byte", Purpose::kCommand, Filled(kCommand - 1), Role::kInserts, L'y',
       true},
      {"a command's byte too many", Purpose::kCommand, Filled(kCommand), Role::kInserts, L'y',
       false},
      {"blanks before a command do not count", Purpose::kCommand, L"  " + Filled(kCommand - 1),
       Role::kInserts, L'y', true},
      {"a text's last byte", Purpose::kText, Filled(kText - 1), Role::kInserts, L'y', true},
      {"a text's byte too many", Purpose::kFileName, Filled(kText), Role::kInserts, L'y', false},
      {"blanks before a text count", Purpose::kText, L"  " + Filled(kText - 2), Role::kInserts,
       L'y', false},
      {"a character of two bytes where one is left", Purpose::kText, Filled(kText - 1),
       Role::kInserts, L'\u00ef', false},
      {"a raw byte where one is left", Purpose::kText, Filled(kText - 1), Role::kInserts,
       RawByte('\xff'), true},
      {"Ctrl-V where a long character could not follow", Purpose::kText, Filled(kText - 1),
       Role::kQuotes, L'\x16', false},
      {"a key that edits a full line", Purpose::kCommand, Filled(kCommand), Role::kEdits, L'\x7f',
       true},
      {"an index has no limit", Purpose::kIndex, Filled(2 * kText), Role::kInserts, L'7', true},
  };
  for (const RoomCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fits, HasRoomFor(c.line, c.purpose, c.role, c.key));
  }
}

TEST_F(TypedKeys, BlankLinesAreWhiteSpaceAlone) {
  EXPECT_TRUE(IsBlank(L" \t\r\v\f"));
  EXPECT_TRUE(IsBlank(L""));
  EXPECT_FALSE(IsBlank(L" x "));
  EXPECT_FALSE(IsBlank(L"\u00a0")); // no white space of the console reader's
  EXPECT_EQ(L"1Add ", WithoutLeadingWhiteSpace(L" \t1Add "));
}

} // namespace
