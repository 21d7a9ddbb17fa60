// The per-thread stock of released nodes and short text buffers: what node creation takes
// from it, what release puts in it, its bounds and its end with the thread. Also the states that
// the allocation-failure tests give it, and that it stays out of the way of valgrind's memcheck
// and of AddressSanitizer.
#include "alloc_failure.h"
#include "child_process.h"
#include "invariants.h"
#include "list_helpers.h"
#include "node_stock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <thread>
#include <vector>

using stringlist::StringList;
namespace node_stock = stringlist::node_stock;

namespace {

using Texts = std::vector<std::string>;

// How many nodes, and buffers of `size` bytes, this thread's stock holds.
std::size_t StockedNodes() {
  return node_stock::stock.nodeCount;
}
std::size_t StockedTexts(std::size_t size) {
  return size - 1 < node_stock::kTextSizes ? node_stock::stock.textCounts[size - 1] : 0;
}

// Each test starts from an empty stock, whatever earlier tests left in it.
class NodeStock : public ::testing::Test {
protected:
  void SetUp() override {
    if (node_stock::UnderMemcheck()) {
      GTEST_SKIP() << "the stock stays off under valgrind's memcheck";
    }
    node_stock::Release();
  }
};

TEST_F(NodeStock, DeletedElementServesTheNextTextOfTheSameSize) {
  StringList list = ListOf({"abc", "d"});
  const char *released = list[1];
  // [B] <-> abc <-> d <-> [B]  ->  [B] <-> d <-> [B]
  ASSERT_EQ(0, list.Delete(1));
  EXPECT_EQ(1u, StockedNodes());
  EXPECT_EQ(1u, StockedTexts(4));

  // [B] <-> d <-> xyz <-> [B]: the node and the buffer of "abc", holding the new text.
  ASSERT_EQ(0, list.AddToTail("xyz"));
  EXPECT_EQ(0u, StockedNodes());
  EXPECT_EQ(0u, StockedTexts(4));
  EXPECT_EQ(released, list[2]);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"d", "xyz"}), TextsOf(list));
}

TEST_F(NodeStock, TextOfAnotherSizeGetsItsOwnBuffer) {
  StringList list = ListOf({"abc"});
  ASSERT_EQ(0, list.Delete(1));
  for (const char *text : {"abcd", "ab", ""}) {
    ASSERT_EQ(0, list.AddToTail(text)) << text;
    EXPECT_EQ(1u, StockedTexts(4)) << "a 4-byte buffer only for a 3-byte text";
  }
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"abcd", "ab", ""}), TextsOf(list));
}

TEST_F(NodeStock, KeepsAtMostItsBoundsAndReleasesTheRest) {
  const std::string longText(node_stock::kTextSizes, 'x'); // one byte over the sizes kept
  const std::int64_t baseline = LiveAllocations();
  {
    StringList list;
    for (int i = 0; i < 100; ++i) {
      list.AddToTail("abc");
      list.AddToTail("");
      list.AddToTail(longText.c_str());
    }
    list.Clean();
    EXPECT_EQ(node_stock::kNodes, StockedNodes());
    EXPECT_EQ(node_stock::kTextsPerSize, StockedTexts(4));
    EXPECT_EQ(node_stock::kTextsPerSize, StockedTexts(1));
    EXPECT_EQ(0u, StockedTexts(longText.size() + 1));
  }
  // Everything beyond the bounds went back to the allocator; the stock goes back here.
  EXPECT_EQ(baseline, LiveAllocations());
  EXPECT_EQ(0u, StockedNodes());
}

TEST_F(NodeStock, EachThreadHasItsOwnStockReleasedAtItsExit) {
  const std::int64_t baseline = LiveAllocations();
  std::size_t stockedThere = 0;
  std::thread([&] {
    StringList list = ListOf({"a", "b"});
    list.Clean();
    stockedThere = StockedNodes();
  }).join();
  EXPECT_EQ(2u, stockedThere);
  EXPECT_EQ(0u, StockedNodes()) << "nothing of the other thread's stock here";
  // LiveAllocations releases this thread's stock only: the other's went when it exited.
  EXPECT_EQ(baseline, LiveAllocations());
}

TEST_F(NodeStock, ListsReleasedByThreadLocalsAtThreadExitAreReleasedWithIt) {
  const std::int64_t baseline = LiveAllocations();
  std::thread([] {
    // Constructed before the stock's release is registered, and destroyed before it runs.
    thread_local StringList late;
    late.AddToTail("a");
    late.AddToTail("b");
    StringList early = ListOf({"c"});
    early.Clean();
    ASSERT_EQ(1u, StockedNodes());
  }).join();
  EXPECT_EQ(baseline, LiveAllocations());
}

TEST_F(NodeStock, IsOffWhileAnAllocationFailureIsArmed) {
  StringList list = ListOf({"abc"});
  ASSERT_EQ(0, list.Delete(1));
  ASSERT_EQ(1u, StockedNodes());
  {
    FailAllocation failure(1);
    EXPECT_EQ(0u, StockedNodes()) << "the stock is released when turned off";
    EXPECT_EQ(-1, list.AddToTail("xyz")) << "the node is a real allocation, and fails";
    EXPECT_TRUE(failure.Triggered());
    EXPECT_EQ(0, list.AddToTail("xyz"));
    EXPECT_EQ(0, list.Delete(1));
    EXPECT_EQ(0u, StockedNodes()) << "nothing is kept while it is off";
  }
  EXPECT_EQ(0, list.AddToTail("xyz"));
  EXPECT_EQ(0, list.Delete(1));
  EXPECT_EQ(1u, StockedNodes()) << "on again after the failure's scope";
  EXPECT_TRUE(CheckInvariants(list));
}

TEST_F(NodeStock, HoldsNodesAloneWhileAFailureIsArmedWithItWarm) {
  StringList list = ListOf({"abc"});
  ASSERT_EQ(0, list.Delete(1));
  ASSERT_EQ(1u, StockedTexts(4));
  {
    FailAllocation failure(1, StockState::kWarm);
    EXPECT_EQ(node_stock::kNodes, StockedNodes());
    EXPECT_EQ(0u, StockedTexts(4)) << "the buffers kept before are released";
    EXPECT_EQ(-2, list.AddToTail("xyz")) << "the node is the stock's, its buffer fails";
    EXPECT_TRUE(failure.Triggered());
    EXPECT_EQ(node_stock::kNodes, StockedNodes()) << "the node is back in the stock";
    EXPECT_EQ(0, list.AddToTail("xyz"));
    EXPECT_EQ(node_stock::kNodes - 1, StockedNodes());
  }
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"xyz"}), TextsOf(list));
}

// Under memcheck the stock stays off, so that a block a list releases is freed for memcheck at
// once and a read of it is reported, as it would be without the stock: the program below reads
// a deleted element's text, or the element itself.
TEST(NodeStockUnderMemcheck, AReadOfWhatAListReleasedIsReported) {
#ifdef STRINGLIST_POISON_STOCK
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer, which reports "
                  "such a read itself (NodeStockDeathTest)";
#endif
  const std::string_view valgrind = STRINGLIST_VALGRIND;
  if (valgrind.empty()) {
    GTEST_SKIP() << "cross-built: valgrind runs only the build machine's programs";
  }
  ASSERT_FALSE(valgrind.ends_with("NOTFOUND"))
      << "valgrind is not installed (scripts/install-deps installs it)";
  for (const char *what : {"text", "element"}) {
    SCOPED_TRACE(what);
    ChildProcess reader(std::string(valgrind),
                        {.arguments = {"--tool=memcheck", "-q", "--error-exitcode=99",
                                       STRINGLIST_RELEASED_MEMORY_READER, what}});
    const ChildProcess::Result result = reader.Finish("", std::chrono::seconds(60));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(99, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Invalid read")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("free'd")) << result.err;
  }
}

#ifdef STRINGLIST_POISON_STOCK
TEST(NodeStockDeathTest, UseOfAStockedTextIsReported) {
  EXPECT_DEATH(
      {
        StringList list = ListOf({"abc"});
        const char *released = list[1];
        list.Delete(1);
        if (StockedTexts(4) == 1) {
          const volatile char byte = released[0];
          static_cast<void>(byte);
        }
      },
      "use-after-poison");
}
#endif

} // namespace
