// A storage file made on a little-endian machine and checked in: every build restores it to the
// same texts and stores them back as the same bytes, whatever the byte order of its target.
#include "invariants.h"
#include "list_helpers.h"
#include "scratch_directory.h"
#include "storage_support.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <stringlist/string_list.h>

namespace {

using storage_test::Texts;

// The texts of data/little_endian.list, head first: every byte value from 1 to 255, and record
// prefixes with a zero low byte and with two bytes that are not zero (a text of 255 bytes gives
// 0x100, one of 300 gives 0x12d). A prefix read or written in the target's own byte order
// cannot pass.
Texts TextsOfTheFixture() {
  std::string everyByte;
  for (int byte = 1; byte <= 0xff; ++byte) {
    everyByte.push_back(static_cast<char>(byte));
  }
  return {"stored on x86-64",
          "",
          everyByte,
          std::string(300, 'b'),
          "\x80\xff gr\xc3\xb6\xc3\x9f",
          "last"};
}

const std::string kFixture = std::string(STRINGLIST_TEST_DATA) + "/little_endian.list";

TEST(StoredFile, FixtureHoldsTheRecordsOfItsTexts) {
  EXPECT_TRUE(storage_test::ImageOf(TextsOfTheFixture()) == ReadFile(kFixture))
      << kFixture << " is not the image of its texts";
}

TEST(StoredFile, FileFromALittleEndianMachineIsRestoredAndStoredByteForByte) {
  const Texts texts = TextsOfTheFixture();
  stringlist::StringList list;
  ASSERT_EQ(0, list.restore(kFixture.c_str()));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_TRUE(texts == TextsOf(list)) << "the texts restored differ";
  EXPECT_EQ(static_cast<int>(texts.size()), list.GetCurIndex());
  for (int i = 1; i <= list.NumOfElements(); ++i) {
    EXPECT_EQ(texts[static_cast<std::size_t>(i - 1)].size(), std::size_t{list.LenOfElm(i)});
  }
  const ScratchDirectory scratch("stored-file");
  ASSERT_EQ(0, list.store((scratch / "again").c_str()));
  EXPECT_TRUE(ReadFile(kFixture) == ReadFile(scratch / "again")) << "the bytes stored differ";
}

} // namespace
