// The transcript format's engine: what it makes visible, what it refuses, and how a mismatch
// is reported.
#include "transcript_format.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using transcript::DescribeMismatch;
using transcript::Escape;
using transcript::FormatError;
using transcript::Parse;
using transcript::Transcript;
using transcript::Unescape;

// A mismatch must point at the line, in the visible form.
TEST(TranscriptFormat, EscapesWhatWouldBeInvisible) {
  // The s suffix keeps the bytes after the embedded NUL. Only the spaces at the end become \s; the
  // one before c stays as it is.
  EXPECT_EQ("a\\tb\\r\\0\\x80\\xff\\x1b\\\\ c\\s\\s\\c",
            Escape("a\tb\r\0\x80\xff\x1b\\ c  "s, false));
  // With true no \c is appended, though the input has no line feed; the long run folds into its
  // character and count.
  EXPECT_EQ("\\{x*1023}", Escape(std::string(1023, 'x'), true));
}

TEST(TranscriptFormat, UnescapeInvertsEscape) {
  // The last string holds the run notation's own characters, which must come back as plain text.
  for (const std::string &bytes :
       {"  hi  "s, "\t\x80\xfe\\\0z"s, std::string(40, ' '), ""s, "a*b}c\\{"s}) {
    std::string back;
    EXPECT_TRUE(Unescape(Escape(bytes, true), 1, back));
    EXPECT_EQ(bytes, back);
  }
  std::string last;
  // The result is false because of the closing \c, which itself adds no byte to the output.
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
  // The two spaces stay visible as spaces because a tab follows them.
  EXPECT_NE(std::string::npos, message.find("actual:   out|>  \\t")) << message;
}

} // namespace
