// The scripted input source itself: how each form cuts its input into the waits' pieces, and
// where an armed allocation failure stands.
#include "console_reader.h"
#include "scripted_streams.h"

#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace {

using scripted::ScriptedSource;

// Every wait's bytes until the end of input.
std::vector<std::string> PiecesOf(ScriptedSource &source) {
  std::vector<std::string> pieces;
  for (;;) {
    std::string piece;
    if (source.Fill(piece, InputSource::Purpose::kCommand, "").outcome !=
        InputSource::Outcome::kData) {
      return pieces;
    }
    pieces.push_back(piece);
  }
}

TEST(ScriptedSource, CutsAStringIntoChunksOrLines) {
  using Pieces = std::vector<std::string>;
  ScriptedSource fixed("abcdefg", 3);
  EXPECT_EQ((Pieces{"abc", "def", "g"}), PiecesOf(fixed));
  ScriptedSource lines("a\n\nbb\nc", scripted::ArmedLine{.line = 99});
  EXPECT_EQ((Pieces{"a\n", "\n", "bb\n", "c"}), PiecesOf(lines)) << "a last line needs no feed";
  const std::string input(5000, 'r');
  ScriptedSource random(input, scripted::RandomChunks{.seed = 7, .largest = 300});
  std::string joined;
  const Pieces pieces = PiecesOf(random);
  for (const std::string &piece : pieces) {
    EXPECT_LE(1U, piece.size());
    EXPECT_GE(300U, piece.size());
    joined += piece;
  }
  EXPECT_EQ(input, joined);
  EXPECT_LT(16U, pieces.size());
  EXPECT_TRUE(fixed.calls.empty()) << "a string's form records nothing";
}

// Where the allocation goes, so that the compiler cannot leave out a new and its delete.
int *volatile made = nullptr;

// Memory runs out from the moment the armed line is handed over until the next wait.
TEST(ScriptedSource, FailsTheArmedAllocationOnlyAfterItsLine) {
  ScriptedSource source("zero\none\ntwo\n", scripted::ArmedLine{.line = 1, .failing = 1});
  std::string buffer;
  buffer.reserve(64);
  bool failed[4] = {};
  for (bool &fails : failed) {
    source.Fill(buffer, InputSource::Purpose::kCommand, "");
    made = new (std::nothrow) int(1);
    fails = made == nullptr;
    delete made;
  }
  EXPECT_FALSE(failed[0]);
  EXPECT_TRUE(failed[1]) << "the row of line 1 runs out of memory";
  EXPECT_FALSE(failed[2]);
  EXPECT_FALSE(failed[3]) << "at the end of input";
  EXPECT_TRUE(source.Triggered());
  EXPECT_EQ("zero\none\ntwo\n", buffer);
}

} // namespace
