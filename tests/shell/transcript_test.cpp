// Golden console sessions: every tests/transcripts/*.txt is run in-process (in one chunk, and
// one byte at a time into a tiny output buffer) and through the built program, and must match its
// output byte for byte. The file format is described in tests/transcripts/README.md.
#include "child_process.h"
#include "command_table.h"
#include "memory_streams.h"
#include "session.h"
#include "temp_dir.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::string_view kInputTag = "in |";
constexpr std::string_view kOutputTag = "out|";
constexpr std::string_view kSessionTag = "=== ";
constexpr std::string_view kFileBeforeTag = "file before|";
constexpr std::string_view kFileAfterTag = "file after|";
constexpr std::string_view kTempDirPlaceholder = "@TMP@";

struct Session {
  std::string title;
  int titleLine = 0;
  std::string input;
  std::string output;
  // For each output line of the golden file: where its bytes start in `output`, and the line
  // of the file that holds it.
  std::vector<std::pair<std::size_t, int>> outputLines;
  // Files in the session's directory, by name: made before it runs, expected after it ran.
  std::map<std::string, std::string> filesBefore;
  std::map<std::string, std::string> filesAfter;
};

struct Transcript {
  std::string description;
  std::vector<Session> sessions;
};

// Thrown for a golden file that does not follow the format.
struct FormatError {
  int line;
  std::string what;
};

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

// Turns the escaped text of an "in |" or "out|" line into its bytes. Returns whether a line
// feed follows (everything but a line ending in \c).
bool Unescape(std::string_view text, int line, std::string &bytes) {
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
      const std::size_t star = text.rfind('*', close);
      if (close == std::string_view::npos || star == std::string_view::npos || star <= i) {
        throw FormatError{line, "repetition must read \\{piece*count}"};
      }
      std::string piece;
      Unescape(text.substr(i + 1, star - i - 1), line, piece);
      const std::string count(text.substr(star + 1, close - star - 1));
      if (count.empty() ||
          !std::all_of(count.begin(), count.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        throw FormatError{line, "repetition count must be decimal digits"};
      }
      for (long n = std::stol(count); n > 0; --n) {
        bytes += piece;
      }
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

Transcript Parse(const std::string &content) {
  Transcript transcript;
  std::istringstream lines(content);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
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
      transcript.sessions.push_back({line.substr(kSessionTag.size()), number, {}, {}, {}, {}, {}});
      continue;
    }
    const bool before = line.starts_with(kFileBeforeTag);
    if (before || line.starts_with(kFileAfterTag)) {
      const std::string_view rest =
          std::string_view(line).substr((before ? kFileBeforeTag : kFileAfterTag).size());
      const std::size_t bar = rest.find('|');
      if (transcript.sessions.empty() || bar == std::string_view::npos || bar == 0 ||
          rest.substr(0, bar).find('/') != std::string_view::npos) {
        throw FormatError{number, "a file line reads \"file before|name|bytes\" inside a session"};
      }
      Session &session = transcript.sessions.back();
      std::string &bytes =
          (before ? session.filesBefore : session.filesAfter)[std::string(rest.substr(0, bar))];
      if (!Unescape(rest.substr(bar + 1), number, bytes)) {
        throw FormatError{number, "a file's bytes take no \\c: no line feed is added"};
      }
      continue;
    }
    const bool isInput = line.starts_with(kInputTag);
    if (!isInput && !line.starts_with(kOutputTag)) {
      throw FormatError{number, "expected \"=== title\", \"in |\", \"out|\", \"file before|\", "
                                "\"file after|\" or \"#\""};
    }
    if (transcript.sessions.empty()) {
      throw FormatError{number, "input or output before the first \"=== title\""};
    }
    Session &session = transcript.sessions.back();
    std::string &into = isInput ? session.input : session.output;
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

// The visible form of one output line, as the golden files write it.
std::string Escape(std::string_view bytes, bool lineFeed) {
  std::size_t visibleEnd = bytes.find_last_not_of(' ') + 1; // npos + 1 == 0
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) {
      ++run;
    }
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

struct OutputLine {
  std::string_view bytes;
  bool lineFeed;
};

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

// Names the first output line that differs, escaped, with the golden file line that holds it.
std::string DescribeMismatch(const Session &session, std::string_view actual) {
  const std::vector<OutputLine> want = SplitLines(session.output);
  const std::vector<OutputLine> got = SplitLines(actual);
  std::size_t n = 0;
  std::size_t offset = 0;
  while (n < want.size() && n < got.size() && want[n].bytes == got[n].bytes &&
         want[n].lineFeed == got[n].lineFeed) {
    offset += want[n].bytes.size() + 1;
    ++n;
  }
  int fileLine = session.titleLine;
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
  for (std::size_t at = input.find(kTempDirPlaceholder); at != std::string::npos;
       at = input.find(kTempDirPlaceholder, at + dir.size())) {
    input.replace(at, kTempDirPlaceholder.size(), dir);
  }
  return input;
}

// In-process: all input at once, or one byte per wait through an output buffer of a few bytes,
// so that every read meets the end of what arrived and every print the end of the buffer.
enum class Mode { kInProcess, kByteByByte, kBinary };

constexpr std::size_t kTinyOutputBuffer = 3;

struct RunResult {
  std::string out;
  std::string err;
  bool finished = true;
  bool exited = true;
  int status = 0;
};

RunResult RunSessionIn(Mode mode, const std::string &input) {
  RunResult run;
  if (mode == Mode::kBinary) {
    ChildProcess child(STRINGLIST_BINARY);
    ChildProcess::Result result = child.Finish(input, std::chrono::seconds(120));
    return {std::move(result.out), std::move(result.err), result.finished, result.exited,
            result.exitCode};
  }
  const bool byteByByte = mode == Mode::kByteByByte;
  StringOutput out(byteByByte ? kTinyOutputBuffer : StringOutput::kDefaultBufferSize);
  StringSource source(input, out, byteByByte ? 1 : ConsoleReader::kChunk);
  const SessionEnd end = RunSession(source, out);
  run.status = ExitStatus(end);
  run.out = out.Text();
  return run;
}

std::vector<fs::path> TranscriptFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry &entry : fs::directory_iterator(STRINGLIST_TRANSCRIPTS)) {
    if (entry.path().extension() == ".txt") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TranscriptTest : public ::testing::TestWithParam<fs::path> {
protected:
  void RunAll(Mode mode) {
    Transcript transcript;
    try {
      transcript = Parse(ReadFile(GetParam()));
    } catch (const FormatError &error) {
      FAIL() << GetParam().string() << ":" << error.line << ": " << error.what;
    }
    for (const Session &session : transcript.sessions) {
      const TempDir dir;
      for (const auto &[name, bytes] : session.filesBefore) {
        std::ofstream(fs::path(dir.path()) / name, std::ios::binary) << bytes;
      }
      const RunResult run = RunSessionIn(mode, WithTempDir(session.input, dir.path()));
      SCOPED_TRACE(GetParam().filename().string() + ":" + std::to_string(session.titleLine) + ": " +
                   session.title);
      ASSERT_TRUE(run.finished) << "the program did not end in time";
      EXPECT_TRUE(run.exited) << "the program ended through a signal";
      EXPECT_EQ(0, run.status);
      EXPECT_EQ("", run.err) << "standard error must stay empty";
      if (run.out != session.output) {
        ADD_FAILURE() << DescribeMismatch(session, run.out);
      }
      for (const auto &[name, bytes] : session.filesAfter) {
        const fs::path path = fs::path(dir.path()) / name;
        EXPECT_TRUE(fs::exists(path)) << "no file " << name;
        EXPECT_EQ(Escape(bytes, true), Escape(ReadFile(path), true)) << "the bytes of " << name;
      }
    }
  }
};

TEST_P(TranscriptTest, MatchesInProcess) {
  RunAll(Mode::kInProcess);
}

TEST_P(TranscriptTest, MatchesWithInputOneByteAtATimeAndATinyOutputBuffer) {
  RunAll(Mode::kByteByByte);
}

TEST_P(TranscriptTest, MatchesTheBuiltProgram) {
  RunAll(Mode::kBinary);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, ::testing::ValuesIn(TranscriptFiles()),
                         [](const ::testing::TestParamInfo<fs::path> &info) {
                           std::string name = info.param.stem().string();
                           std::replace_if(
                               name.begin(), name.end(),
                               [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
                           return name;
                         });

// Every row is typed and every console text is seen in some golden session, so that a row or a
// message added later cannot go untested by a transcript.
TEST(TranscriptCoverage, EveryKeywordIsTypedAndEveryTextIsPrinted) {
  std::vector<std::string> lines;
  std::string outputs;
  for (const fs::path &file : TranscriptFiles()) {
    for (const Session &session : Parse(ReadFile(file)).sessions) {
      std::istringstream input(session.input);
      for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
      }
      outputs += session.output;
    }
  }
  for (const CommandRow &row : kCommandTable) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), row.keyword))
        << "no transcript types " << row.keyword;
  }
  std::vector<std::string_view> texts = {
      messages::kInputString,      messages::kInputIndex,     messages::kInputFirstIndex,
      messages::kInputSecondIndex, messages::kInputInputFile, messages::kInputOutputFile,
      messages::kUnknownCommand,   messages::kError,          messages::kBadIndex,
      messages::kBadInsertIndex,   messages::kBadIndices,     messages::kAtBase,
      messages::kNotAtBase,        messages::kAtHead,         messages::kNotAtHead,
      messages::kAtTail,           messages::kNotAtTail};
  for (const messages::ListTexts *list : {&messages::kList1, &messages::kList2}) {
    texts.insert(texts.end(), {list->isEmpty, list->isNotEmpty, list->cleanedEmpty, list->empty,
                               list->emptyOrBase});
  }
  // A failing verdict cannot be brought about from the console: the self tests pass whatever
  // the lists hold.
  for (const messages::Verdict &verdict : messages::kVerdicts) {
    texts.push_back(verdict.passed);
  }
  texts.insert(texts.end(), messages::kHelp.begin(), messages::kHelp.end());
  for (const std::string_view text : texts) {
    EXPECT_NE(std::string::npos, outputs.find(text))
        << "no transcript prints " << Escape(text, true);
  }
}

// The runner itself: a mismatch must point at the line, in the visible form.
TEST(TranscriptFormat, EscapesWhatWouldBeInvisible) {
  EXPECT_EQ("a\\tb\\r\\0\\x80\\xff\\x1b\\\\ c\\s\\s\\c",
            Escape("a\tb\r\0\x80\xff\x1b\\ c  "s, false));
  EXPECT_EQ("\\{x*1023}", Escape(std::string(1023, 'x'), true));
}

TEST(TranscriptFormat, UnescapeInvertsEscape) {
  for (const std::string &bytes :
       {"  hi  "s, "\t\x80\xfe\\\0z"s, std::string(40, ' '), ""s, "a*b}c\\{"s}) {
    std::string back;
    EXPECT_TRUE(Unescape(Escape(bytes, true), 1, back));
    EXPECT_EQ(bytes, back);
  }
  std::string last;
  EXPECT_FALSE(Unescape(">\\c", 1, last));
  EXPECT_EQ(">", last);
}

TEST(TranscriptFormat, RejectsInvisibleBytesInTheFile) {
  for (const std::string_view text : {"trailing ", "tab\there", "high\x80", "bad\\q", "end\\"}) {
    std::string bytes;
    EXPECT_THROW(Unescape(text, 7, bytes), FormatError) << text;
  }
}

TEST(TranscriptFormat, MismatchNamesTheFirstDifferingLine) {
  const Transcript transcript = Parse("shows a mismatch\n"
                                      "=== one\n"
                                      "in |1IsEmpty\n"
                                      "out|>MyList1 is Empty\n"
                                      "out|>\\c\n");
  const std::string message =
      DescribeMismatch(transcript.sessions[0], ">MyList1 is Empty\n>  \t\n");
  EXPECT_NE(std::string::npos, message.find("output line 2 differs (golden file line 5)"))
      << message;
  EXPECT_NE(std::string::npos, message.find("expected: out|>\\c")) << message;
  EXPECT_NE(std::string::npos, message.find("actual:   out|>  \\t")) << message;
}

} // namespace
