// Support: the golden transcript format's reader and writer.
#include "transcript_format.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace transcript {

namespace {

// The input, output and error tags are four characters each. Parse strips an "out|" line with
// kInputTag.size(), so a change to the length of either tag needs a change there too.
constexpr std::string_view kInputTag = "in |";
constexpr std::string_view kOutputTag = "out|";
constexpr std::string_view kErrorTag = "err|";
constexpr std::string_view kSessionTag = "=== ";
constexpr std::string_view kFileBeforeTag = "file before|";
constexpr std::string_view kFileAfterTag = "file after|";

// Yields 0 to 15, or -1 for anything else, so that callers need only test the sign. Capitals are
// read as well, though Escape writes lower case.
int HexDigit(char c) {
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

struct OutputLine {
  std::string_view bytes;
  bool lineFeed;
};

// The views point into `output`, whose bytes must outlive the result. "a\nb" gives {"a", true} and
// {"b", false}; a final line feed ends its line without starting an empty one, and empty output
// gives no lines.
std::vector<OutputLine> SplitLines(std::string_view output) {
  std::vector<OutputLine> lines;
  while (!output.empty()) {
    const std::size_t feed = output.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back({output, false});
      break;
    }
    lines.push_back({output.substr(0, feed), true});
    output.remove_prefix(feed + 1);
  }
  return lines;
}

} // namespace

// Decodes from left to right straight into `bytes`, after what is there already, so text decoded
// before a FormatError stays appended.
bool Unescape(std::string_view text, int line, std::string &bytes) {
  // This also applies to the piece of a repetition, which comes through here by recursion: a run
  // of blanks must be written with \s as its piece.
  if (!text.empty() && text.back() == ' ') {
    throw FormatError{line, "trailing blank: write it as \\s"};
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) {
      throw FormatError{line, "raw control byte or byte above 0x7e: write it escaped"};
    }
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    // Moves on to the character that names the escape; reaching the end here means the backslash
    // was the last character.
    if (++i == text.size()) {
      throw FormatError{line, "lone backslash at the end of the line"};
    }
    switch (text[i]) {
    case '\\':
      bytes += '\\';
      break;
    case 't':
      bytes += '\t';
      break;
    case 'r':
      bytes += '\r';
      break;
    case 'v':
      bytes += '\v';
      break;
    case 'f':
      bytes += '\f';
      break;
    case '0':
      bytes += '\0';
      break;
    case 's':
      bytes += ' ';
      break;
    case 'x': {
      // `i` stands on the 'x', so i + 2 must still be inside the text. When the first digit fails,
      // the second is not read. "\x41" gives 4 * 16 + 1 = 65, an 'A'.
      const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
      if (low < 0) {
        throw FormatError{line, "\\x needs two hex digits"};
      }
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    case '{': {
      // \{piece*count}: `piece` repeated `count` times, for long lines.
      const std::size_t close = text.find('}', i);
      // Takes the last star before the closing brace. A star at or before `i` belongs to earlier
      // text, not to this repetition, and is refused below.
      const std::size_t star = text.rfind('*', close);
      if (close == std::string_view::npos || star == std::string_view::npos || star <= i) {
        throw FormatError{line, "repetition must read \\{piece*count}"};
      }
      std::string piece;
      // The piece may hold escapes itself, so it is decoded once into its own string and then
      // appended `count` times: \{ab*3} adds "ababab", and a count of 0 adds nothing.
      Unescape(text.substr(i + 1, star - i - 1), line, piece);
      const std::string count(text.substr(star + 1, close - star - 1));
      if (count.empty() ||
          !std::all_of(count.begin(), count.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        throw FormatError{line, "repetition count must be decimal digits"};
      }
      for (long n = std::stol(count); n > 0; --n) {
        bytes += piece;
      }
      // Leaves `i` on the closing brace; the loop's own increment steps past it.
      i = close;
      break;
    }
    case 'c':
      if (i + 1 != text.size()) {
        throw FormatError{line, "\\c (no line feed) must end the line"};
      }
      return false;
    default:
      throw FormatError{line, std::string("unknown escape \\") + text[i]};
    }
  }
  return true;
}

// Goes through the content once, and each data line is appended to the session opened last.
// `number` counts blank and comment lines too, so that errors name the real line of the file.
Transcript Parse(const std::string &content) {
  Transcript transcript;
  std::istringstream lines(content);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Tested before the comment rule, so a first line that begins with '#' is still taken as the
    // description.
    if (number == 1) {
      if (line.empty() || line.starts_with(kSessionTag) || line.starts_with(kInputTag) ||
          line.starts_with(kOutputTag)) {
        throw FormatError{number, "the first line must say what the file shows"};
      }
      transcript.description = line;
      continue;
    }
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    if (line.starts_with(kSessionTag)) {
      transcript.sessions.push_back(
          Session{.title = line.substr(kSessionTag.size()), .titleLine = number});
      continue;
    }
    const bool before = line.starts_with(kFileBeforeTag);
    if (before || line.starts_with(kFileAfterTag)) {
      const std::string_view rest =
          std::string_view(line).substr((before ? kFileBeforeTag : kFileAfterTag).size());
      // The name ends at the first bar; further bars belong to the file's bytes.
      const std::size_t bar = rest.find('|');
      if (transcript.sessions.empty() || bar == std::string_view::npos || bar == 0 ||
          rest.substr(0, bar).find('/') != std::string_view::npos) {
        throw FormatError{number, "a file line reads \"file before|name|bytes\" inside a session"};
      }
      Session &session = transcript.sessions.back();
      // The map creates the entry on first use. Several lines for one name therefore join into one
      // content, and a line with nothing after the second bar stands for an empty file.
      std::string &bytes =
          (before ? session.filesBefore : session.filesAfter)[std::string(rest.substr(0, bar))];
      // No line feed is added between file lines, so one that belongs to the content has to be
      // written as \x0a.
      if (!Unescape(rest.substr(bar + 1), number, bytes)) {
        throw FormatError{number, "a file's bytes take no \\c: no line feed is added"};
      }
      continue;
    }
    const bool isInput = line.starts_with(kInputTag);
    const bool isError = line.starts_with(kErrorTag);
    if (!isInput && !isError && !line.starts_with(kOutputTag)) {
      throw FormatError{number, "expected \"=== title\", \"in |\", \"out|\", \"err|\", "
                                "\"file before|\", \"file after|\" or \"#\""};
    }
    if (transcript.sessions.empty()) {
      throw FormatError{number, "input or output before the first \"=== title\""};
    }
    Session &session = transcript.sessions.back();
    std::string &into = isInput ? session.input : isError ? session.errors : session.output;
    if (isError) {
      if (!Unescape(std::string_view(line).substr(kErrorTag.size()), number, into)) {
        throw FormatError{number, "a line on standard error ends with its line feed"};
      }
      into += '\n';
      continue;
    }
    if (!isInput) {
      session.outputLines.emplace_back(into.size(), number);
    }
    if (Unescape(std::string_view(line).substr(kInputTag.size()), number, into)) {
      into += '\n';
    }
  }
  if (transcript.sessions.empty()) {
    throw FormatError{number, "no session"};
  }
  return transcript;
}

// Writes what Unescape reads back to the same bytes. The last branches turn other control bytes
// and those above 0x7e into \x and two digits.
std::string Escape(std::string_view bytes, bool lineFeed) {
  // Blanks from this index on are trailing and become \s, because Unescape refuses a line that
  // ends in a blank: "a  " is written as "a\s\s".
  std::size_t visibleEnd = bytes.find_last_not_of(' ') + 1; // npos + 1 == 0
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up pass the range test below and give valid indexes into
    // kHex.
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) {
      ++run;
    }
    // Twenty times 'a' becomes \{a*20}, while fifteen are written out. The recursive call gets a
    // single byte, so it cannot reach this branch again, and `i` ends on the last byte of the run.
    if (run >= 16) {
      // The piece must not hold the repetition's own '*' and '}'.
      const std::string piece =
          c == '*' || c == '}' ? (c == '*' ? "\\x2a" : "\\x7d") : Escape(bytes.substr(i, 1), true);
      text += "\\{" + piece + "*" + std::to_string(run) + "}";
      i += run - 1;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\0') {
      text += "\\0";
    } else if (c == ' ' && i >= visibleEnd) {
      text += "\\s";
    } else if (c < 0x20 || c >= 0x7f) {
      text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return lineFeed ? text : text + "\\c";
}

// Expects the two outputs to differ; for equal ones both sides would read "(end of output)". The
// line feed flag is compared too, so a missing final line feed counts as a difference.
std::string DescribeMismatch(const Session &session, std::string_view actual) {
  const std::vector<OutputLine> want = SplitLines(session.output);
  const std::vector<OutputLine> got = SplitLines(actual);
  std::size_t n = 0;
  std::size_t offset = 0;
  while (n < want.size() && n < got.size() && want[n].bytes == got[n].bytes &&
         want[n].lineFeed == got[n].lineFeed) {
    // Adds the line and its line feed, so `offset` is where line n begins in the expected output:
    // after a matching "ab" it is 3.
    offset += want[n].bytes.size() + 1;
    ++n;
  }
  int fileLine = session.titleLine;
  // The starts never decrease, so the last one not beyond `offset` wins. Without output lines the
  // title's line is named instead.
  for (const auto &[start, line] : session.outputLines) {
    if (start <= offset) {
      fileLine = line;
    }
  }
  std::ostringstream message;
  message << "session \"" << session.title << "\": output line " << n + 1
          << " differs (golden file line " << fileLine << ")\n  expected: "
          << (n < want.size() ? "out|" + Escape(want[n].bytes, want[n].lineFeed)
                              : "(end of output)")
          << "\n  actual:   "
          << (n < got.size() ? "out|" + Escape(got[n].bytes, got[n].lineFeed) : "(end of output)")
          << '\n';
  return message.str();
}

std::string WithTempDir(std::string input, const std::string &dir) {
  // The search goes on behind the inserted text, so a `dir` that itself contains the placeholder
  // is not expanded again, which could otherwise go on forever.
  for (std::size_t at = input.find(kTempDirPlaceholder); at != std::string::npos;
       at = input.find(kTempDirPlaceholder, at + dir.size())) {
    input.replace(at, kTempDirPlaceholder.size(), dir);
  }
  return input;
}

} // namespace transcript
