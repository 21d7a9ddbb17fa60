// The hint for a command that selects no row.
#include "command_hint.h"

#include "command_table.h"
#include "console_reader.h"
#include "error_lines.h"
#include "messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace {

using Kind = CommandHint::Kind;

// Also the largest difference in length that EditDistance looks into; one more than this stands
// for "too far" there and in NearestTo.
constexpr std::size_t kMaxEdits = 2;
// The words other consoles end with, in lower case.
constexpr std::array<std::string_view, 3> kLeavingWords{"exit", "quit", "q"};

// Space and tab alone count, so a carriage return is an ordinary character.
bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// Folds ASCII letters only, whatever the locale; other bytes come back unchanged.
char Folded(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
bool EqualFolded(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Folded(x) == Folded(y); });
}

std::string_view WithoutTrailingBlanks(std::string_view line) noexcept {
  while (!line.empty() && IsBlank(line.back())) {
    line.remove_suffix(1);
  }
  return line;
}

// Edits from `a` to `b`, letter case aside, with two adjacent characters swapped as one edit
// (optimal string alignment); anything above kMaxEdits counts as kMaxEdits + 1. Three rows of
// a table on the stack: a command is at most ConsoleReader::kMaxCommand bytes.
std::size_t EditDistance(std::string_view a, std::string_view b) noexcept {
  constexpr std::size_t kTooFar = kMaxEdits + 1;
  // Each edit changes the length by one at most, so a difference above two settles the answer. The
  // last test keeps `j` inside the rows; `a` indexes none of them and needs no such limit.
  if (a.size() > b.size() + kMaxEdits || b.size() > a.size() + kMaxEdits ||
      b.size() > ConsoleReader::kMaxCommand) {
    return kTooFar;
  }
  std::array<std::size_t, ConsoleReader::kMaxCommand + 1> beforeLast{};
  std::array<std::size_t, ConsoleReader::kMaxCommand + 1> last{};
  std::array<std::size_t, ConsoleReader::kMaxCommand + 1> row{};
  // The row for an empty beginning of `a`: reaching j characters of `b` takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) {
    last[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      // The cheapest of dropping a character of `a`, inserting one of `b`, and keeping or changing
      // one.
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      // For "lsit" against "list", at i = 3 and j = 3 the row above gives 2, but the swap gives
      // beforeLast[1] + 1 = 1, which is also the final distance.
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        row[j] = std::min(row[j], beforeLast[j - 2] + 1);
      }
      least = std::min(least, row[j]);
    }
    // Later rows cannot come back under the limit: a step from this row never lowers a value, and
    // a swap adds one to a row whose least is at least 2.
    if (least > kMaxEdits) {
      return kTooFar;
    }
    beforeLast = last;
    last = row;
  }
  return std::min(last[b.size()], kTooFar);
}

// The keyword followed by blanks alone.
bool EndsInBlanksAfter(std::string_view command, std::string_view keyword) noexcept {
  return command.size() > keyword.size() && command.starts_with(keyword) &&
         WithoutTrailingBlanks(command) == keyword;
}

// The keyword, blanks, and something more on the same line.
bool HasArgumentAfter(std::string_view command, std::string_view keyword) noexcept {
  return command.size() > keyword.size() && command.starts_with(keyword) &&
         IsBlank(command[keyword.size()]) && WithoutTrailingBlanks(command) != keyword;
}

CommandHint NearestTo(std::string_view command, std::span<const CommandRow> rows) noexcept {
  // One above the limit, so the first row within it becomes the best.
  std::size_t best = kMaxEdits + 1;
  std::size_t found = 0;
  CommandHint hint{.kind = Kind::kNear};
  for (const CommandRow &row : rows) {
    const std::size_t edits = EditDistance(command, row.keyword);
    if (edits > kMaxEdits) {
      continue;
    }
    if (edits < best) {
      best = edits;
      found = 0;
    }
    if (edits == best) {
      ++found;
      (found == 1 ? hint.keyword : hint.other) = row.keyword;
    }
  }
  // More than two as near: nothing is likelier than another.
  return found == 1 || found == 2 ? hint : CommandHint{};
}

} // namespace

// The tests go from exact to vague and the first match wins. NearestTo comes last because it would
// also take a keyword in other letter case (distance 0) or with one blank after it (distance 1).
// The keywords returned are views, so their text must outlive the hint.
CommandHint HintFor(std::string_view command, std::span<const CommandRow> rows) noexcept {
  for (const CommandRow &row : rows) {
    if (EndsInBlanksAfter(command, row.keyword)) {
      return {.kind = Kind::kBlankAtEnd, .keyword = row.keyword};
    }
  }
  const std::string_view word = WithoutTrailingBlanks(command);
  if (std::any_of(kLeavingWords.begin(), kLeavingWords.end(),
                  [word](std::string_view leaving) { return EqualFolded(word, leaving); })) {
    return {.kind = Kind::kExit};
  }
  // Compares the untrimmed command: a keyword in other case with a blank after it passes here and
  // is left to NearestTo, at one edit.
  for (const CommandRow &row : rows) {
    if (EqualFolded(command, row.keyword)) {
      return {.kind = Kind::kOtherCase, .keyword = row.keyword};
    }
  }
  for (const CommandRow &row : rows) {
    // Rows that take no argument are skipped, since there is nothing to move to the next line.
    if (row.arguments[0].kind != ArgumentKind::kNone && HasArgumentAfter(command, row.keyword)) {
      return {
          .kind = Kind::kArgumentOnLine, .keyword = row.keyword, .argument = row.arguments[0].kind};
    }
  }
  return NearestTo(command, rows);
}

void WriteHint(const CommandHint &hint, std::string_view command, ErrorLines &errors) noexcept {
  switch (hint.kind) {
  case Kind::kNone:
    return;
  case Kind::kBlankAtEnd: {
    // Needs the same `command` that HintFor was given: it begins with the keyword, so the
    // subtraction cannot wrap. Five bytes with a keyword of three give 2, and the plural text.
    const std::size_t blanks = command.size() - hint.keyword.size();
    errors.Write({messages::kHintQuote, command,
                  blanks == 1 ? messages::kHintBlankAtEnd : messages::kHintBlanksAtEnd});
    return;
  }
  case Kind::kOtherCase:
    errors.Write({messages::kHintDidYouMean, hint.keyword, messages::kHintQuestion});
    return;
  case Kind::kArgumentOnLine:
    errors.Write({hint.argument == ArgumentKind::kText       ? messages::kHintTextOnNextLine
                  : hint.argument == ArgumentKind::kFileName ? messages::kHintFileNameOnNextLine
                                                             : messages::kHintIndexOnNextLine});
    return;
  case Kind::kExit:
    errors.Write({messages::kHintExit});
    return;
  case Kind::kNear:
    if (hint.other.empty()) {
      errors.Write({messages::kHintDidYouMean, hint.keyword, messages::kHintQuestion});
    } else {
      errors.Write({messages::kHintDidYouMean, hint.keyword, messages::kHintOr, hint.other,
                    messages::kHintQuestion});
    }
    return;
  }
}
