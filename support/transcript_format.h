// Support: the golden transcript format (tests/transcripts/README.md), read into sessions and
// written back in its visible form. The engine only: running the sessions is the tests' part.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace transcript {

// One "=== title" session: its input and expected output as bytes, the lines it leaves on
// standard error, and its files.
struct Session {
  std::string title{};
  int titleLine = 0;
  std::string input{};
  std::string output{};
  std::string errors{};
  // For each output line of the golden file: where its bytes start in `output`, and the line
  // of the file that holds it.
  std::vector<std::pair<std::size_t, int>> outputLines{};
  // Files in the session's directory, by name: made before it runs, expected after it ran.
  std::map<std::string, std::string> filesBefore{};
  std::map<std::string, std::string> filesAfter{};
};

struct Transcript {
  std::string description;
  std::vector<Session> sessions;
};

// Thrown for a golden file that does not follow the format, with the line that breaks it.
struct FormatError {
  int line;
  std::string what;
};

// What an input line writes to stand for the session's own directory.
inline constexpr std::string_view kTempDirPlaceholder = "@TMP@";

// Reads a whole golden file; throws FormatError.
Transcript Parse(const std::string &content);

// Appends the bytes of the escaped text of an "in |" or "out|" line (found on line `line`) to
// `bytes`. Returns whether a line feed follows (everything but a line ending in \c); throws
// FormatError.
bool Unescape(std::string_view text, int line, std::string &bytes);

// The visible form of one line of bytes, as the golden files write it; without `lineFeed` it
// ends in \c.
std::string Escape(std::string_view bytes, bool lineFeed);

// Names the first output line of `actual` that differs from the session's, escaped, with the
// golden file line that holds it.
std::string DescribeMismatch(const Session &session, std::string_view actual);

// `input` with every placeholder replaced by `dir`.
std::string WithTempDir(std::string input, const std::string &dir);

} // namespace transcript
