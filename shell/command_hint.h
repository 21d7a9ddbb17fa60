// What a command that selects no row likely meant, for a person at a terminal: a keyword with a
// blank after it, in other letter case, with its argument on its line, the words other consoles
// leave by, or a keyword a typing slip or two away.
#pragma once

#include "command_table.h"
#include "error_lines.h"

#include <span>
#include <string_view>

struct CommandHint {
  enum class Kind {
    kNone,           // nothing likely
    kBlankAtEnd,     // the keyword, then blanks
    kOtherCase,      // the keyword in other letter case
    kArgumentOnLine, // the keyword, a blank and its argument
    kExit,           // "exit", "quit" or "q" in any letter case
    kNear,           // one or two keywords, the nearest by edit distance
  };

  Kind kind = Kind::kNone;
  std::string_view keyword{};
  std::string_view other{};                    // kNear: the second keyword as near, if any
  ArgumentKind argument = ArgumentKind::kNone; // kArgumentOnLine: what the row asks for first
};

// The likeliest meaning of `command` (a command line that selected no row) among `rows`. Edit
// distance counts an inserted, deleted or changed character and two swapped ones as one edit
// each, letter case aside; a keyword is near at two edits or fewer. Allocates nothing.
CommandHint HintFor(std::string_view command, std::span<const CommandRow> rows) noexcept;

// Writes the hint as one line on `errors`, if there is one.
void WriteHint(const CommandHint &hint, std::string_view command, ErrorLines &errors) noexcept;
