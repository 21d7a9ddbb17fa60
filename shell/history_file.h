// The terminal's histories kept between runs: one file of the lines typed at each kind of
// prompt, read when the terminal is first read and written back, with what other sessions added
// meanwhile, when the session ends. A file the program cannot use costs the session nothing.
#pragma once

#include "console_reader.h"
#include "error_lines.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace history_file {

// The kinds of line, each with a history of its own: commands, texts, indexes and file names.
using Kind = InputSource::Purpose;
inline constexpr std::size_t kKinds = 4;

// The newest lines of each kind that the file keeps; older ones are dropped first.
inline constexpr std::size_t kMaxEntries = 1000;
// A longer line (an index line may be any length) is not kept.
inline constexpr std::size_t kMaxEntryBytes = ConsoleReader::kMaxText;

// Lines of each kind, indexed by Kind, oldest first, as the bytes that were read for them.
using Entries = std::array<std::vector<std::string>, kKinds>;

// Where the file is, given the values of STRINGLIST_HISTORY, XDG_STATE_HOME and HOME (null
// where unset): STRINGLIST_HISTORY itself; else $XDG_STATE_HOME/stringlist/history, where it
// is an absolute path; else $HOME/.local/state/stringlist/history. None when
// STRINGLIST_HISTORY is set empty, or nothing else says where.
std::optional<std::string> Location(const char *history, const char *stateHome, const char *home);
// The same from the program's environment.
std::optional<std::string> LocationFromEnvironment();

// The file's bytes: a first line that says what it is, then a line for each entry, its kind's
// word, a blank and the entry's bytes, where a backslash is written "\\", a tab "\t", and every
// other byte that is no printable character (a control character, a byte of no UTF-8
// character, a blank at either end) "\xHH" in lower-case hexadecimal.
std::string Encode(const Entries &entries);

// What a file's bytes held. `badLine`, counted from 1, is the first line that is not what
// Encode writes (0 when all are), and then no entry is given.
struct Decoded {
  Entries entries;
  std::size_t badLine = 0;
};
// Takes any order of kinds, upper-case hexadecimal and blanks written as they are; beyond the
// newest kMaxEntries of a kind, entries are dropped.
Decoded Decode(std::string_view bytes);

// Adds `added` after what `held` holds, kind by kind, and keeps the newest kMaxEntries of each.
void Append(Entries &held, const Entries &added);

// The history file of one session. Nothing here throws: memory that runs out on the way makes
// the file unused, as any other failure does.
class HistoryFile {
public:
  // The file at `path`; what cannot be done with it is told on `errors`, which must outlive it.
  HistoryFile(std::string path, ErrorLines &errors) noexcept
      : path_(std::move(path)), errors_(errors) {}

  // What the file holds; none when there is no file yet. A file that cannot be read, is no
  // regular file or holds what Encode does not write is left alone for the rest of the
  // session, neither read nor written: one line on the errors says why.
  Entries Load() noexcept;
  // A line this session read, to be kept: a repeat of the line before it is not.
  void Add(Kind kind, std::string_view line) noexcept;
  // Adds the lines of this session to what the file holds now, whoever wrote it since it was
  // loaded, and writes it whole, as one session at a time; nothing when no line was added. A
  // new file is private (0600), in directories made private (0700). A file that could only be
  // written in place (one with two names, say) is not written. When it cannot be done, one
  // line on the errors, and the file stays as it was.
  void Save() noexcept;

  const std::string &Path() const noexcept { return path_; }

private:
  std::string path_;
  ErrorLines &errors_;
  bool usable_ = true;
  Entries added_;
};

} // namespace history_file
