// Golden console sessions: every tests/transcripts/*.txt is run in-process (in one chunk, and
// one byte at a time into a tiny output buffer) and through the built program, also keeping a
// session file (-s). Each must match its output byte for byte, and the session file then resumes
// the lists as the session left them. The file format is described in tests/transcripts/README.md
// and read by the support library's transcript_format.h.
#include "child_process.h"
#include "command_table.h"
#include "console_reader.h"
#include "list_helpers.h"
#include "listed_messages.h"
#include "messages.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"
#include "transcript_format.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using transcript::DescribeMismatch;
using transcript::Escape;
using transcript::FormatError;
using transcript::Parse;
using transcript::Session;
using transcript::Transcript;
using transcript::WithTempDir;

// In-process: all input at once, or one byte per wait through an output buffer of a few bytes,
// so that every read meets the end of what arrived and every print the end of the buffer.
enum class Mode { kInProcess, kByteByByte, kBinary, kBinaryWithSessionFile };

constexpr std::size_t kTinyOutputBuffer = 3;

struct RunResult {
  std::string out;
  std::string err;
  bool finished = true;
  bool exited = true;
  int status = 0;
  ListsState end{}; // in-process: the lists as the session left them
};

// Where the built program keeps the session, in the session's directory.
constexpr std::string_view kSessionFileName = ".session";

RunResult RunSessionIn(Mode mode, const std::string &input, const std::string &directory) {
  RunResult run;
  if (mode == Mode::kBinary || mode == Mode::kBinaryWithSessionFile) {
    ChildProcess::Options options;
    if (mode == Mode::kBinaryWithSessionFile) {
      options.arguments = {"-s", directory + "/" + std::string(kSessionFileName)};
    }
    ChildProcess child(STRINGLIST_BINARY, options);
    ChildProcess::Result result = child.Finish(input, std::chrono::seconds(120));
    return {.out = std::move(result.out),
            .err = std::move(result.err),
            .finished = result.finished,
            .exited = result.exited,
            .status = result.exitCode};
  }
  const bool byteByByte = mode == Mode::kByteByByte;
  StringOutput out(byteByByte ? kTinyOutputBuffer : StringOutput::kDefaultBufferSize);
  StringOutput errors;
  scripted::ErrorLinesInto errorLines(errors);
  scripted::ScriptedSource source(input, byteByByte ? 1 : ConsoleReader::kChunk);
  const SessionEnd end =
      RunSession(source, out,
                 {.errors = &errorLines,
                  .afterEachCommand = [&run](const stringlist::StringList &list1,
                                             const stringlist::StringList &list2) {
                    run.end = StateOf(list1, list2);
                  }});
  run.status = ExitStatus(end);
  run.out = out.Text();
  run.err = errors.Text();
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
      const ScratchDirectory dir("transcript");
      for (const auto &[name, bytes] : session.filesBefore) {
        ASSERT_TRUE(WriteFile(dir / name, bytes)) << name;
      }
      const RunResult run = RunSessionIn(mode, WithTempDir(session.input, dir.path()), dir.path());
      SCOPED_TRACE(GetParam().filename().string() + ":" + std::to_string(session.titleLine) + ": " +
                   session.title);
      ASSERT_TRUE(run.finished) << "the program did not end in time";
      EXPECT_TRUE(run.exited) << "the program ended through a signal";
      EXPECT_EQ(0, run.status);
      EXPECT_EQ(WithTempDir(session.errors, dir.path()), run.err)
          << "standard error holds the err| lines alone";
      if (run.out != session.output) {
        ADD_FAILURE() << DescribeMismatch(session, run.out);
      }
      for (const auto &[name, bytes] : session.filesAfter) {
        const fs::path path = fs::path(dir.path()) / name;
        EXPECT_TRUE(fs::exists(path)) << "no file " << name;
        EXPECT_EQ(Escape(bytes, true), Escape(ReadFile(path), true)) << "the bytes of " << name;
      }
      if (mode == Mode::kBinaryWithSessionFile) {
        ExpectResumed(session, dir);
      }
    }
  }

  // A new start with the session file shows the lists as the session run in-process left them.
  static void ExpectResumed(const Session &session, const ScratchDirectory &dir) {
    const ScratchDirectory inProcess("transcript-reference");
    for (const auto &[name, bytes] : session.filesBefore) {
      ASSERT_TRUE(WriteFile(inProcess / name, bytes)) << name;
    }
    const ListsState end =
        RunSessionIn(Mode::kInProcess, WithTempDir(session.input, inProcess.path()),
                     inProcess.path())
            .end;
    std::string expected;
    for (const auto &[texts, current] :
         {std::pair{&end.texts1, end.current1}, std::pair{&end.texts2, end.current2}}) {
      expected.append(">").append(std::to_string(texts->size())).append("\n>");
      for (const std::string &text : *texts) {
        expected.append(text).append("\n");
      }
      expected.append(">").append(std::to_string(current)).append("\n");
    }
    expected += ">";
    ChildProcess child(STRINGLIST_BINARY,
                       {.arguments = {"-s", dir / std::string(kSessionFileName)}});
    const ChildProcess::Result resumed =
        child.Finish("1NumOfElements\n1PrintState\n1GetCurIndex\n2NumOfElements\n"
                     "2PrintState\n2GetCurIndex\nExit\n",
                     std::chrono::seconds(120));
    EXPECT_EQ(0, resumed.exitCode) << resumed.err;
    EXPECT_EQ("", resumed.err);
    EXPECT_EQ(Escape(expected, true), Escape(resumed.out, true)) << "the lists resumed";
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

TEST_P(TranscriptTest, MatchesTheBuiltProgramKeepingASessionFile) {
  RunAll(Mode::kBinaryWithSessionFile);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, ::testing::ValuesIn(TranscriptFiles()),
                         [](const ::testing::TestParamInfo<fs::path> &info) {
                           std::string name = info.param.stem().string();
                           std::replace_if(
                               name.begin(), name.end(),
                               [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
                           return name;
                         });

// Every row is typed and every text of the messages header that a session prints, on standard
// output or as the reason of a failed store or restore, is seen in some golden session, so that
// a row or a message added later cannot go untested by a transcript.
TEST(TranscriptCoverage, EveryKeywordIsTypedAndEveryTextIsPrinted) {
  std::vector<std::string> lines;
  std::string outputs;
  std::string errors;
  for (const fs::path &file : TranscriptFiles()) {
    for (const Session &session : Parse(ReadFile(file)).sessions) {
      std::istringstream input(session.input);
      for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
      }
      outputs += session.output;
      errors += session.errors;
    }
  }
  for (const CommandRow &row : kCommandTable) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), row.keyword))
        << "no transcript types " << row.keyword;
  }
  // A failing verdict cannot be brought about from the console: the self tests pass whatever
  // the lists hold.
  const auto isFailingVerdict = [](std::string_view text) {
    return std::any_of(messages::kVerdicts.begin(), messages::kVerdicts.end(),
                       [text](const messages::Verdict &verdict) { return verdict.failed == text; });
  };
  for (const auto &[text, shown] : listed_messages::kAllTexts) {
    if (shown == listed_messages::Shown::kFileError) {
      EXPECT_NE(std::string::npos, errors.find(text))
          << "no transcript has the reason " << Escape(text, true);
    }
    if (shown != listed_messages::Shown::kSession || isFailingVerdict(text)) {
      continue;
    }
    EXPECT_NE(std::string::npos, outputs.find(text))
        << "no transcript prints " << Escape(text, true);
  }
}

} // namespace
