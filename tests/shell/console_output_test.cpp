// The console's output buffer: every byte arrives once and in order whatever the buffer's size
// and the pieces' sizes, and the first failed delivery stops all later ones.
#include "console_output.h"
#include "scripted_streams.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using scripted::FailingOutput;

// Pieces shorter than, as long as and longer than the buffers below, empty ones, numbers and
// single bytes through the stream, in one fixed order.
std::string PrintPieces(ConsoleOutput &out) {
  std::string expected;
  for (const std::size_t size : {0, 1, 2, 3, 4, 7, 8, 9, 0, 17, 64, 65, 200, 1}) {
    const std::string piece(size, static_cast<char>('a' + size % 26));
    out.Print(piece);
    expected += piece;
    out.PrintLine(piece);
    expected += piece + "\n";
    out.PrintLine(-2147483647 - 1);
    expected += "-2147483648\n";
    out.PrintLine(std::uint32_t{4294967295U});
    expected += "4294967295\n";
    out.Stream().put('<') << piece;
    expected += "<" + piece;
  }
  return expected;
}

TEST(ConsoleOutput, EveryByteArrivesInOrderWhateverTheBufferSize) {
  for (const std::size_t bufferSize : {1, 2, 3, 5, 8, 64, 65536}) {
    SCOPED_TRACE(bufferSize);
    StringOutput out(bufferSize);
    const std::string expected = PrintPieces(out);
    EXPECT_TRUE(out.Flush());
    EXPECT_FALSE(out.Failed());
    EXPECT_TRUE(out.Stream().good());
    EXPECT_EQ(expected, out.Text());
  }
}

TEST(ConsoleOutput, TheFirstFailedDeliveryIsKeptAndEndsAllDelivery) {
  for (const std::size_t bufferSize : {1, 7, 64}) {
    SCOPED_TRACE(bufferSize);
    FailingOutput out(bufferSize, 3, EPIPE);
    PrintPieces(out);
    out.Flush();
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(EPIPE, out.Error());
    EXPECT_EQ(3, out.deliveries) << "nothing is delivered after the failure";
    EXPECT_FALSE(out.Flush());
    EXPECT_TRUE(out.Stream().bad());
    // What was delivered before the failure is a prefix of what was printed.
    StringOutput reference;
    EXPECT_EQ(0U, PrintPieces(reference).find(out.delivered));
  }
}

} // namespace
