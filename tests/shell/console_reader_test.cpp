// The console reader over a scripted input source: how it asks its source for input (the
// prompt once, Show when the input is at hand, the purpose of each wait) and how reads fare
// when the input arrives in pieces.
#include "command_table.h"
#include "console_reader.h"

#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Status = ConsoleReader::Status;
using Purpose = InputSource::Purpose;

// Hands over one scripted chunk per wait and records every call.
class ScriptedSource final : public InputSource {
public:
  explicit ScriptedSource(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}

  void Show(std::string_view prompt) override {
    calls.push_back("Show(" + std::string(prompt) + ")");
  }

  bool Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override {
    calls.push_back(std::string(purpose == Purpose::kCommand ? "Command(" : "Argument(") +
                    std::string(prompt) + ")");
    if (chunks_.empty()) {
      return false;
    }
    buffer += chunks_.front();
    chunks_.pop_front();
    return true;
  }

  std::vector<std::string> calls;

private:
  std::deque<std::string> chunks_;
};

using Calls = std::vector<std::string>;

TEST(ConsoleReader, CommandPromptIsShownOnceAcrossBlankChunks) {
  ScriptedSource source({"\n", "  \t\n", "\n1Add", "ToHead\n"});
  ConsoleReader reader(source);
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1AddToHead", command);
  // Waits in the middle of a line ask for the rest of that line, without a prompt.
  EXPECT_EQ((Calls{"Command(>)", "Command()", "Command()", "Argument()"}), source.calls);
}

TEST(ConsoleReader, CommandLeftAfterAnIndexIsShownNotWaitedFor) {
  ScriptedSource source({"7 1IsEmpty\n"});
  ConsoleReader reader(source);
  std::int32_t index = 0;
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadIndex(index));
  EXPECT_EQ(7, index);
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("1IsEmpty", command);
  EXPECT_EQ((Calls{"Argument()", "Show(>)"}), source.calls);
}

TEST(ConsoleReader, BlanksLeftAfterAnIndexDoNotCountAsACommand) {
  ScriptedSource source({"7   \n", "Exit\n"});
  ConsoleReader reader(source);
  std::int32_t index = 0;
  std::string command;
  EXPECT_EQ(Status::kOk, reader.ReadIndex(index));
  EXPECT_EQ(Status::kOk, reader.ReadCommand(">", command));
  EXPECT_EQ("Exit", command);
  EXPECT_EQ((Calls{"Argument()", "Command(>)"}), source.calls);
}

TEST(ConsoleReader, ArgumentsAreWaitedForWithoutAPrompt) {
  ScriptedSource source({"text\n", "\n", " 12\n"});
  ConsoleReader reader(source);
  std::string text;
  std::int32_t index = 0;
  EXPECT_EQ(Status::kOk, reader.ReadText(text));
  EXPECT_EQ("text", text);
  EXPECT_EQ(Status::kOk, reader.ReadIndex(index));
  EXPECT_EQ(12, index);
  EXPECT_EQ((Calls{"Argument()", "Argument()", "Argument()"}), source.calls);
}

TEST(ConsoleReader, EndOfInputIsReportedByEveryRead) {
  std::string line;
  std::int32_t index = 0;
  {
    ScriptedSource source({" \n\t"});
    ConsoleReader reader(source);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadCommand(">", line));
  }
  {
    ScriptedSource source({});
    ConsoleReader reader(source);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadText(line));
  }
  {
    // A sign alone does not make a number: the input ended before one could be read.
    ScriptedSource source({"\n", "  -"});
    ConsoleReader reader(source);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadIndex(index));
  }
  {
    // A last line without its line feed is still a line, and a number still a number.
    ScriptedSource source({"last", "\n12"});
    ConsoleReader reader(source);
    EXPECT_EQ(Status::kOk, reader.ReadText(line));
    EXPECT_EQ("last", line);
    EXPECT_EQ(Status::kOk, reader.ReadIndex(index));
    EXPECT_EQ(12, index);
    EXPECT_EQ(Status::kEndOfInput, reader.ReadCommand(">", line));
  }
}

// One fixed script read in two chunks split at every position gives the same reads as the
// whole script in one chunk: no limit, sign or line end depends on where a chunk ends.
TEST(ConsoleReader, ReadsDoNotDependOnWhereChunksEnd) {
  const std::string script = "  1Cmd\n" + std::string(130, 'c') + "\nnext\n" +
                             std::string(1030, 't') + "\n\n-2147483648 9 +5x\nabc\nlast\n";
  const auto readAll = [](ScriptedSource &source) {
    ConsoleReader reader(source);
    std::vector<std::string> reads;
    std::string line;
    std::int32_t index = 0;
    const auto note = [&reads](Status status, const std::string &value) {
      reads.push_back(std::to_string(static_cast<int>(status)) + ":" + value);
    };
    const auto command = [&] { note(reader.ReadCommand(">", line), line); };
    const auto text = [&] { note(reader.ReadText(line), line); };
    const auto number = [&] {
      const Status status = reader.ReadIndex(index);
      note(status, status == Status::kOk ? std::to_string(index) : "");
    };
    command();
    command();
    command();
    text();
    text();
    number();
    number();
    number();
    command();
    number();
    command();
    return reads;
  };
  ScriptedSource whole({script});
  const std::vector<std::string> expected = readAll(whole);
  EXPECT_EQ("0:1Cmd", expected[0]);
  EXPECT_EQ("1:", expected[1]); // over-long
  EXPECT_EQ("0:next", expected[2]);
  EXPECT_EQ(std::string(1023, 't'), expected[3].substr(2));
  EXPECT_EQ("0:", expected[4]);
  EXPECT_EQ("0:-2147483648", expected[5]);
  EXPECT_EQ("0:9", expected[6]);
  EXPECT_EQ("0:5", expected[7]);
  EXPECT_EQ("0:x", expected[8]); // what followed +5 is the next command
  EXPECT_EQ("2:", expected[9]);  // "abc" fails and its line is dropped
  EXPECT_EQ("0:last", expected[10]);
  for (std::size_t split = 1; split < script.size(); ++split) {
    ScriptedSource pieces({script.substr(0, split), script.substr(split)});
    EXPECT_EQ(expected, readAll(pieces)) << "split at " << split;
  }
}

// Hands the input over in chunks of random sizes, as a pipe may deliver it.
class RandomChunkSource final : public InputSource {
public:
  RandomChunkSource(std::string_view input, std::ostream &out, unsigned seed)
      : input_(input), out_(out), random_(seed) {}
  void Show(std::string_view prompt) override { out_ << prompt; }
  bool Fill(std::string &buffer, std::string_view prompt, Purpose /*purpose*/) override {
    out_ << prompt;
    if (next_ == input_.size()) {
      return false;
    }
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 2000)(random_);
    buffer.append(input_.substr(next_, size));
    next_ = std::min(input_.size(), next_ + size);
    return true;
  }

private:
  std::string_view input_;
  std::size_t next_ = 0;
  std::ostream &out_;
  std::mt19937 random_;
};

// Random sessions give the same output however their input is cut into chunks.
TEST(ConsoleReader, WholeSessionsDoNotDependOnChunks) {
  std::mt19937 random(20261222);
  std::vector<std::string> words;
  for (const CommandRow &row : kCommandTable) {
    // Left out: the self tests, which repeat 300000 times, and the rows that touch files.
    if (row.keyword.find("Test") == std::string_view::npos && row.keyword != "Exit" &&
        row.keyword.find("store") == std::string_view::npos) {
      words.emplace_back(row.keyword);
    }
  }
  const std::vector<std::string> extras = {"",
                                           "  ",
                                           "\t1IsEmpty",
                                           "-1",
                                           "0",
                                           "1",
                                           "2",
                                           "3 1Current",
                                           "abc",
                                           "99999999999",
                                           "+2",
                                           std::string(200, 'x'),
                                           std::string(1100, 'y'),
                                           "1IsEmpty ",
                                           "text with blanks "};
  for (int session = 0; session < 200; ++session) {
    std::string input;
    for (int line = 0; line < 60; ++line) {
      const bool word = std::uniform_int_distribution<int>(0, 2)(random) != 0;
      const std::vector<std::string> &pool = word ? words : extras;
      input += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
      input += '\n';
    }
    std::istringstream whole(input);
    std::ostringstream expected;
    RunSession(whole, expected);
    std::ostringstream actual;
    RandomChunkSource source(input, actual, static_cast<unsigned>(session));
    RunSession(source, actual);
    ASSERT_EQ(expected.str(), actual.str()) << "session " << session << " of input:\n" << input;
  }
}

} // namespace
