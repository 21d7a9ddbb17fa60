// The history file: where it is, its format, and reading and writing it whole, one session at a
// time.
#include "history_file.h"

#include "error_lines.h"
#include "messages.h"
#include "session_replacement.h"
#include "write_all.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#if __has_include(<sys/file.h>)
#include <sys/file.h>
#endif

namespace history_file {

namespace {

constexpr std::string_view kHeader = "# stringlist history: KIND LINE, oldest first; in LINE \\\\ "
                                     "is \\, \\t a tab, \\xHH the byte HH\n";
// What a file must begin with to be read: later versions may say more after it.
constexpr std::string_view kHeaderStart = "# stringlist history";
static_assert(kHeader.starts_with(kHeaderStart));

// Each kind's word, in the order of Kind.
constexpr std::array<std::string_view, kKinds> kKindWords{"command", "text", "index", "file"};
static_assert(static_cast<std::size_t>(Kind::kCommand) == 0 &&
              static_cast<std::size_t>(Kind::kText) == 1 &&
              static_cast<std::size_t>(Kind::kIndex) == 2 &&
              static_cast<std::size_t>(Kind::kFileName) == 3);

// The largest file that Encode writes: anything larger is not one, and is not read at all.
constexpr std::size_t kLongestWord = 7;
constexpr std::size_t kMaxFileBytes =
    kHeader.size() + kKinds * kMaxEntries * (kLongestWord + 1 + 4 * kMaxEntryBytes + 1);

constexpr std::string_view kStateDirectory = "stringlist/history";
constexpr std::string_view kHomeStateDirectory = ".local/state/stringlist/history";

// How long a session waits for another one to write the file, before it writes all the same.
constexpr std::chrono::seconds kLockPatience{10};
constexpr std::chrono::milliseconds kLockRetry{10};

std::string Joined(std::string_view directory, std::string_view name) {
  while (directory.size() > 1 && directory.ends_with('/')) {
    directory.remove_suffix(1);
  }
  std::string path(directory);
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += name;
  return path;
}

bool IsControl(unsigned char byte) noexcept {
  return byte < 0x20 || byte == 0x7f;
}

// The length of the UTF-8 character that starts `text`, when it is a printable one (no C1
// control character); 0 when the bytes there are none.
std::size_t PrintableCharacterLength(std::string_view text) noexcept {
  const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms,
  unsigned char high = 0xbf; // surrogates and code points past U+10FFFF
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t at = 2; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xbf) {
      return 0;
    }
  }
  const bool c1Control = lead == 0xc2 && byte(1) <= 0x9f;
  return c1Control ? 0 : length;
}

void AppendEscapedByte(unsigned char byte, std::string &out) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// How many bytes at the start of `rest` stand in the file as they are: a printable character;
// 0 where the first byte is written as an escape.
std::size_t LiteralLength(std::string_view rest) noexcept {
  const auto byte = static_cast<unsigned char>(rest.front());
  if (byte == '\\' || IsControl(byte)) {
    return 0;
  }
  return byte < 0x80 ? 1 : PrintableCharacterLength(rest);
}

void AppendEscaped(std::string_view entry, std::string &out) {
  // Blanks at either end are written so that they are seen, and no editor takes them away.
  const std::size_t first = entry.find_first_not_of(' ');
  const std::size_t last = entry.find_last_not_of(' ');
  for (std::size_t at = 0; at < entry.size(); ++at) {
    const auto byte = static_cast<unsigned char>(entry[at]);
    const bool blankAtAnEnd =
        byte == ' ' && (first == std::string_view::npos || at < first || at > last);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (const std::size_t length = blankAtAnEnd ? 0 : LiteralLength(entry.substr(at))) {
      out.append(entry.substr(at, length));
      at += length - 1;
    } else {
      AppendEscapedByte(byte, out);
    }
  }
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The entry that `written` stands for, as AppendEscaped wrote it; false when it is none.
bool Unescaped(std::string_view written, std::string &entry) {
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at] == '\\') {
      const std::string_view escape = written.substr(at + 1);
      if (escape.starts_with('\\') || escape.starts_with('t')) {
        entry += escape.front() == 't' ? '\t' : '\\';
        at += 1;
      } else if (escape.size() >= 3 && escape.front() == 'x' && HexDigit(escape[1]) >= 0 &&
                 HexDigit(escape[2]) >= 0) {
        entry += static_cast<char>(HexDigit(escape[1]) * 16 + HexDigit(escape[2]));
        at += 3;
      } else {
        return false;
      }
    } else if (const std::size_t length = LiteralLength(written.substr(at))) {
      entry.append(written.substr(at, length));
      at += length - 1;
    } else {
      return false;
    }
    if (entry.size() > kMaxEntryBytes) {
      return false;
    }
  }
  return true;
}

// The kind of entry a line is, by its word, and the entry it holds; false when it is none.
bool EntryOf(std::string_view line, std::size_t &kind, std::string &entry) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    return false;
  }
  const auto *word = std::find(kKindWords.begin(), kKindWords.end(), line.substr(0, blank));
  if (word == kKindWords.end()) {
    return false;
  }
  kind = static_cast<std::size_t>(word - kKindWords.begin());
  return Unescaped(line.substr(blank + 1), entry);
}

void KeepNewest(std::vector<std::string> &lines) {
  if (lines.size() > kMaxEntries) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxEntries));
  }
}

// Why the file cannot be used: an errno value, a reason of the program's own, or the first line
// that is not an entry.
struct Trouble {
  int error = 0;
  std::string_view reason{};
  std::size_t line = 0;

  explicit operator bool() const noexcept { return error != 0 || !reason.empty() || line != 0; }
};

void Tell(ErrorLines &errors, std::string_view path, const Trouble &trouble,
          std::string_view after) noexcept {
  const std::string_view separator = messages::command_line::kFileErrorSeparator;
  if (trouble.line != 0) {
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, trouble.line).ptr;
    errors.Write({path, separator, messages::kHistoryLineBefore,
                  std::string_view(digits, static_cast<std::size_t>(end - digits)),
                  messages::kHistoryLineAfter, after});
  } else if (!trouble.reason.empty()) {
    errors.Write({path, separator, trouble.reason, after});
  } else {
    errors.Write({path, separator, std::strerror(trouble.error), after});
  }
}

// The file's bytes, none when there is no file. A file that is no regular file is not even
// opened so that it could make the session wait (a FIFO), nor read past what a history can
// hold.
Trouble ReadWhole(const std::string &path, std::string &bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT ? Trouble{} : Trouble{errno};
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return {errno};
  }
  if (S_ISDIR(status.st_mode)) {
    return {EISDIR};
  }
  if (!S_ISREG(status.st_mode)) {
    return {.reason = messages::kHistoryNotRegular};
  }
  if (static_cast<unsigned long long>(status.st_size) > kMaxFileBytes) {
    return {.reason = messages::kHistoryTooLarge};
  }
  constexpr std::size_t kChunk = std::size_t{1} << 14;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[kChunk];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) {
      return {};
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {errno};
    }
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      return {.reason = messages::kHistoryTooLarge};
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `directory` and every directory on the way to it that is missing, each private: 0, or
// the errno value of the first that could not be made.
int MakeDirectories(const std::string &directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) == 0) {
    return 0;
  }
  for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
    const std::string part = directory.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    if (end == std::string::npos) {
      return 0;
    }
  }
}

// The sessions that save into one directory take turns by a lock on the directory, which stays
// while the file in it is replaced. A session that waits too long for its turn writes all the
// same: a session stopped in the middle of its save must not keep the others from ending.
class DirectoryLock {
public:
  explicit DirectoryLock(const std::string &directory) noexcept
      : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
#if defined(LOCK_EX)
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 &&
           (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kLockRetry);
    }
#endif
  }
  ~DirectoryLock() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  DirectoryLock(const DirectoryLock &) = delete;
  DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
  int fd_;
};

} // namespace

std::optional<std::string> Location(const char *history, const char *stateHome, const char *home) {
  if (history != nullptr) {
    return *history == '\0' ? std::nullopt : std::optional<std::string>(history);
  }
  // A relative XDG_STATE_HOME is none, as the XDG base directory rules say.
  if (stateHome != nullptr && stateHome[0] == '/') {
    return Joined(stateHome, kStateDirectory);
  }
  if (home != nullptr && *home != '\0') {
    return Joined(home, kHomeStateDirectory);
  }
  return std::nullopt;
}

std::optional<std::string> LocationFromEnvironment() {
  return Location(std::getenv("STRINGLIST_HISTORY"), std::getenv("XDG_STATE_HOME"),
                  std::getenv("HOME"));
}

std::string Encode(const Entries &entries) {
  std::string bytes(kHeader);
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    for (const std::string &entry : entries[kind]) {
      bytes += kKindWords[kind];
      bytes += ' ';
      AppendEscaped(entry, bytes);
      bytes += '\n';
    }
  }
  return bytes;
}

Decoded Damaged(std::size_t line) {
  Decoded decoded;
  decoded.badLine = line;
  return decoded;
}

Decoded Decode(std::string_view bytes) {
  Decoded decoded;
  std::size_t number = 0;
  std::string entry;
  while (!bytes.empty()) {
    ++number;
    const std::size_t feed = bytes.find('\n');
    // A line cut short is not what was written.
    if (feed == std::string_view::npos) {
      return Damaged(number);
    }
    const std::string_view line = bytes.substr(0, feed);
    bytes.remove_prefix(feed + 1);
    if (number == 1) {
      if (!line.starts_with(kHeaderStart)) {
        return Damaged(number);
      }
      continue;
    }
    std::size_t kind = 0;
    entry.clear();
    if (!EntryOf(line, kind, entry)) {
      return Damaged(number);
    }
    decoded.entries[kind].push_back(entry);
  }
  for (std::vector<std::string> &lines : decoded.entries) {
    KeepNewest(lines);
  }
  return decoded;
}

void Append(Entries &held, const Entries &added) {
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    held[kind].insert(held[kind].end(), added[kind].begin(), added[kind].end());
    KeepNewest(held[kind]);
  }
}

Entries HistoryFile::Load() noexcept {
  if (!usable_) {
    return {}; // said so already
  }
  // Room for every line a session keeps, so that a short line typed when memory has run out
  // (1Clean, say) is kept all the same; without the room, lines are kept while memory lasts.
  try {
    for (std::vector<std::string> &lines : added_) {
      lines.reserve(2 * kMaxEntries + 1);
    }
  } catch (const std::bad_alloc &) {
  }
  try {
    std::string bytes;
    if (const Trouble trouble = ReadWhole(path_, bytes)) {
      usable_ = false;
      Tell(errors_, path_, trouble, messages::kHistoryNotRead);
      return {};
    }
    Decoded decoded = Decode(bytes);
    if (decoded.badLine != 0) {
      usable_ = false;
      Tell(errors_, path_, {.line = decoded.badLine}, messages::kHistoryNotRead);
      return {};
    }
    return std::move(decoded.entries);
  } catch (const std::bad_alloc &) {
    usable_ = false;
    Tell(errors_, path_, {ENOMEM}, messages::kHistoryNotRead);
    return {};
  }
}

void HistoryFile::Add(Kind kind, std::string_view line) noexcept {
  std::vector<std::string> &lines = added_[static_cast<std::size_t>(kind)];
  if (!usable_ || line.size() > kMaxEntryBytes || (!lines.empty() && lines.back() == line)) {
    return;
  }
  try {
    lines.emplace_back(line);
  } catch (const std::bad_alloc &) {
    return; // the line is read all the same, only not kept
  }
  if (lines.size() > 2 * kMaxEntries) {
    KeepNewest(lines);
  }
}

void HistoryFile::Save() noexcept {
  const bool anyAdded =
      std::any_of(added_.begin(), added_.end(),
                  [](const std::vector<std::string> &lines) { return !lines.empty(); });
  if (!usable_ || !anyAdded) {
    return;
  }
  try {
    const std::string directory = DirectoryOf(path_);
    if (const int error = MakeDirectories(directory)) {
      Tell(errors_, path_, {error}, messages::kHistoryNotWritten);
      return;
    }
    const DirectoryLock turn(directory);
    std::string bytes;
    if (const Trouble trouble = ReadWhole(path_, bytes)) {
      Tell(errors_, path_, trouble, messages::kHistoryNotWritten);
      return;
    }
    Decoded held = Decode(bytes);
    if (held.badLine != 0) {
      Tell(errors_, path_, {.line = held.badLine}, messages::kHistoryNotWritten);
      return;
    }
    Append(held.entries, added_);
    bytes = Encode(held.entries);
    // Never written in place: a write cut short there would leave part of a file.
    const ReplacementBody body = [](int fd, const void *context) noexcept {
      const int error = WriteAll(fd, *static_cast<const std::string *>(context));
      errno = error;
      return error == 0;
    };
    if (!ReplaceFile(path_.c_str(), body, &bytes)) {
      Tell(errors_, path_, {errno != 0 ? errno : EIO}, messages::kHistoryNotWritten);
      return;
    }
    for (std::vector<std::string> &lines : added_) {
      lines.clear();
    }
  } catch (const std::bad_alloc &) {
    Tell(errors_, path_, {ENOMEM}, messages::kHistoryNotWritten);
  }
}

} // namespace history_file
