// The session file's format, without the program, so that every target builds and runs it (the
// big-endian one under an emulator too): the CRC, a session's records encoded byte for byte as
// the checked-in file data/session.bin holds them, and every file read back: whole, cut at every
// byte, damaged at every byte, followed by zeros, of another kind, and with memory running out.
#include "alloc_failure.h"
#include "crc32c.h"
#include "invariants.h"
#include "list_helpers.h"
#include "memory_source.h"
#include "scratch_directory.h"
#include "session_format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

namespace {

using session_format::Kind;
using session_format::Operation;
using session_format::Resumed;
using Status = session_format::Resumed::Status;
using stringlist::StringList;
using Texts = std::vector<std::string>;

const std::string kFixture = std::string(STRINGLIST_SESSION_DATA) + "/session.bin";

class StringSink final : public session_format::Sink {
public:
  bool Put(const unsigned char *bytes, std::size_t size) noexcept override {
    bytes_.append(reinterpret_cast<const char *>(bytes), size);
    return true;
  }
  std::string bytes_;
};

using State = ListsState;

struct Read {
  Resumed resumed;
  State state;
};

Read ResumeBytes(std::string_view bytes) {
  StringList list1;
  StringList list2;
  MemorySource source(bytes);
  const Resumed resumed = session_format::Resume(source, bytes.size(), list1, list2);
  EXPECT_TRUE(CheckInvariants(list1));
  EXPECT_TRUE(CheckInvariants(list2));
  return {resumed, StateOf(list1, list2)};
}

std::string EveryByte() {
  std::string bytes;
  for (int byte = 1; byte <= 0xff; ++byte) {
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// One record of the fixture's session: an operation, or the lists that `which` names set to
// `texts` (list 1's, then list 2's) with their current positions.
struct Step {
  std::optional<Operation> operation;
  unsigned char which = 0;
  std::vector<std::pair<Texts, int>> lists{};
};

Step Op(Kind kind, unsigned char list, std::string_view text = {}, std::int32_t index = 0,
        std::int32_t second = 0) {
  return {Operation{kind, list, text, index, second}};
}

Texts Numbered(std::size_t count) {
  Texts texts;
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back("t" + std::to_string(i));
  }
  return texts;
}

// Every kind of record on both lists; numbers with two bytes that are not zero (300 texts, a
// text of 300 bytes, indexes past 255), so that a number read in the machine's own byte order
// cannot pass; every byte value in a text.
const std::vector<Step> &FixtureSession() {
  static const std::string everyByte = EveryByte();
  static const std::string longText(300, 'L');
  static const std::vector<Step> steps = [] {
    using enum Kind;
    constexpr unsigned char k1 = session_format::kList1;
    constexpr unsigned char k2 = session_format::kList2;
    return std::vector<Step>{
        Op(kAddToTail, k1, "written on s390x"),
        Op(kAddToHead, k1, ""),
        Op(kInsAfter, k1, everyByte),
        Op(kInsBefore, k1, longText),
        Op(kInsert, k1, "\x80\xff gr\xc3\xb6\xc3\x9f", 2),
        Op(kGoToNext, k1),
        Op(kGoToPrev, k1),
        Op(kGoToTail, k1),
        Op(kMoveBackward, k1),
        Op(kGoToHead, k1),
        Op(kMoveForward, k1),
        Op(kSwap, k1, {}, 1, 5),
        Op(kDeleteCurrent, k1),
        Op(kDelete, k1, {}, 1),
        Op(kAssign, k2),
        Op(kAppend, k2),
        Op(kGoToIndex, k2, {}, 6),
        Step{.operation = std::nullopt, .which = k1, .lists = {{Numbered(300), 299}}},
        Op(kGoToIndex, k1, {}, 0x123),
        Op(kSwap, k1, {}, 1, 0x102),
        Op(kInsert, k1, "at 257", 0x101),
        Op(kDelete, k1, {}, 0x100),
        Op(kClean, k2),
        Step{.operation = std::nullopt, .which = k2, .lists = {{{"sorted", "texts"}, 0}}},
        Step{.operation = std::nullopt,
             .which = session_format::kBothLists,
             .lists = {{{"a", "", "c"}, 2}, {{}, 0}}},
        Op(kAddToTail, k2, "last"),
    };
  }();
  return steps;
}

// The fixture's bytes as this build encodes them, the record ends and the state after each.
struct Image {
  std::string bytes;
  std::vector<std::size_t> ends;
  std::vector<State> states;
};

void SetList(StringList &list, const Texts &texts, int current) {
  list = ListAt(texts, current);
}

// Applies an operation to the lists as the program did when it recorded it.
void Apply(const Operation &operation, StringList &list1, StringList &list2) {
  StringList &list = operation.list == session_format::kList1 ? list1 : list2;
  StringList &other = operation.list == session_format::kList1 ? list2 : list1;
  const std::string text(operation.text);
  int result = 0;
  switch (operation.kind) {
  case Kind::kAddToHead:
    result = list.AddToHead(text.c_str());
    break;
  case Kind::kAddToTail:
    result = list.AddToTail(text.c_str());
    break;
  case Kind::kInsAfter:
    result = list.InsAfter(text.c_str());
    break;
  case Kind::kInsBefore:
    result = list.InsBefore(text.c_str());
    break;
  case Kind::kInsert:
    result = list.Insert(text.c_str(), operation.index);
    break;
  case Kind::kDelete:
    result = list.Delete(operation.index);
    break;
  case Kind::kDeleteCurrent:
    result = list.DeleteCurrent();
    break;
  case Kind::kMoveForward:
    result = list.MoveForward();
    break;
  case Kind::kMoveBackward:
    result = list.MoveBackward();
    break;
  case Kind::kSwap:
    result = list.swap(operation.index, operation.secondIndex);
    break;
  case Kind::kClean:
    result = list.Clean();
    break;
  case Kind::kGoToHead:
    result = list.GoToHead();
    break;
  case Kind::kGoToTail:
    result = list.GoToTail();
    break;
  case Kind::kGoToIndex:
    result = list.GoToIndex(operation.index);
    break;
  case Kind::kGoToNext:
    result = list.GoToNext();
    break;
  case Kind::kGoToPrev:
    result = list.GoToPrev();
    break;
  case Kind::kAppend:
    list += other;
    break;
  case Kind::kAssign:
    list = other;
    break;
  case Kind::kLists:
    FAIL() << "not an operation";
  }
  ASSERT_EQ(0, result) << "the fixture's session records only what succeeded";
}

Image Encode(const std::vector<Step> &steps) {
  Image image;
  const auto header = session_format::Header();
  image.bytes.assign(reinterpret_cast<const char *>(header.data()), header.size());
  StringList list1;
  StringList list2;
  StringSink sink;
  for (const Step &step : steps) {
    if (step.operation) {
      std::string record(session_format::MaxOperationRecordSize(step.operation->text.size()), '\0');
      record.resize(session_format::EncodeOperation(
          *step.operation, reinterpret_cast<unsigned char *>(record.data())));
      image.bytes += record;
      Apply(*step.operation, list1, list2);
    } else {
      std::size_t next = 0;
      for (const unsigned char list : {session_format::kList1, session_format::kList2}) {
        if ((step.which & list) != 0) {
          const auto &[texts, current] = step.lists[next++];
          SetList(list == session_format::kList1 ? list1 : list2, texts, current);
        }
      }
      sink.bytes_.clear();
      unsigned char block[64];
      EXPECT_TRUE(session_format::WriteLists(sink, step.which, list1, list2, block, sizeof block));
      image.bytes += sink.bytes_;
    }
    image.ends.push_back(image.bytes.size());
    image.states.push_back(StateOf(list1, list2));
  }
  return image;
}

const Image &FixtureImage() {
  static const Image image = Encode(FixtureSession());
  return image;
}

// What the file holds after `size` of its bytes: the state after the last record that ends
// there or before.
State StateAt(const Image &image, std::size_t size) {
  State state;
  for (std::size_t i = 0; i < image.ends.size() && image.ends[i] <= size; ++i) {
    state = image.states[i];
  }
  return state;
}

std::size_t RecordEndAtOrBefore(const Image &image, std::size_t size) {
  std::size_t end = session_format::kHeaderSize;
  for (const std::size_t recordEnd : image.ends) {
    if (recordEnd <= size) {
      end = recordEnd;
    }
  }
  return end;
}

// Where the record holding byte `at` starts (0: the header).
std::size_t RecordStartOf(const Image &image, std::size_t at) {
  std::size_t start = at < session_format::kHeaderSize ? 0 : session_format::kHeaderSize;
  for (const std::size_t end : image.ends) {
    if (end <= at) {
      start = end;
    }
  }
  return start;
}

TEST(SessionCrc, KnownValuesAndTheTablesAgreeWithTheInstruction) {
  EXPECT_EQ(0xE3069283u, crc32c::Of("123456789", 9));
  EXPECT_EQ(0u, crc32c::Of("", 0));
  EXPECT_EQ(0x8A9136AAu, crc32c::Of(std::string(32, '\0').data(), 32));
  std::mt19937 random(7);
  std::string bytes(200, '\0');
  for (char &byte : bytes) {
    byte = static_cast<char>(random());
  }
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    const std::uint32_t whole = crc32c::ExtendByTables(0, bytes.data(), size);
    ASSERT_EQ(whole, crc32c::Of(bytes.data(), size)) << size << " bytes";
    const std::size_t cut = size / 3;
    ASSERT_EQ(whole,
              crc32c::Extend(crc32c::Extend(0, bytes.data(), cut), bytes.data() + cut, size - cut))
        << size << " bytes in two pieces";
  }
}

// The checked-in file was written by this test's session on s390x, a big-endian machine; every
// build must encode the same bytes (on s390x under qemu in CI's big-endian leg).
TEST(SessionFormat, FixtureIsTheImageOfItsSession) {
  const std::string fixture = ReadFile(kFixture);
  const std::string &image = FixtureImage().bytes;
  ASSERT_FALSE(fixture.empty()) << kFixture;
  EXPECT_EQ(fixture.size(), image.size());
  const auto mismatch = std::mismatch(fixture.begin(), fixture.end(), image.begin(), image.end());
  EXPECT_TRUE(fixture == image) << "first difference at byte "
                                << (mismatch.first - fixture.begin());
}

TEST(SessionFormat, FixtureResumesToItsListsOnEveryMachine) {
  const std::string fixture = ReadFile(kFixture);
  const Read read = ResumeBytes(fixture);
  EXPECT_EQ(Status::kResumed, read.resumed.status);
  EXPECT_EQ(fixture.size(), read.resumed.offset);
  EXPECT_EQ(FixtureImage().states.back(), read.state) << Describe(read.state);
  // Every record's state is a different one, so that a record skipped or applied twice shows.
  const std::vector<State> &states = FixtureImage().states;
  for (std::size_t i = 1; i < states.size(); ++i) {
    EXPECT_FALSE(states[i] == states[i - 1]) << "record " << i << " changes nothing";
  }
}

// A file cut anywhere, as a kill or a power cut in the middle of a write leaves it: resumed
// before the record cut short, never refused, never a different list.
TEST(SessionFormat, CutAtEveryByteResumesBeforeTheRecordCutShort) {
  const Image &image = FixtureImage();
  for (std::size_t size = 0; size <= image.bytes.size(); ++size) {
    const Read read = ResumeBytes(std::string_view(image.bytes).substr(0, size));
    const std::size_t end = RecordEndAtOrBefore(image, size);
    Status expected = Status::kTorn;
    if (size == 0) {
      expected = Status::kEmpty;
    } else if (size >= session_format::kHeaderSize && end == size) {
      expected = Status::kResumed;
    }
    ASSERT_EQ(expected, read.resumed.status) << "cut at " << size;
    ASSERT_EQ(size < session_format::kHeaderSize ? 0 : end, read.resumed.offset)
        << "cut at " << size;
    ASSERT_EQ(StateAt(image, size), read.state)
        << "cut at " << size << ": " << Describe(read.state);
  }
}

// One damaged byte anywhere is found where it is: the header's magic makes another kind of
// file, any other byte a damaged header or record. Nothing is resumed.
TEST(SessionFormat, EveryByteDamagedIsFoundInItsRecord) {
  const Image &image = FixtureImage();
  for (std::size_t at = 0; at < image.bytes.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string damaged = image.bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      const Read read = ResumeBytes(damaged);
      if (at < session_format::kMagic.size()) {
        ASSERT_EQ(Status::kForeign, read.resumed.status) << "byte " << at;
        continue;
      }
      ASSERT_EQ(Status::kDamaged, read.resumed.status) << "byte " << at << " ^ " << int{flip};
      ASSERT_EQ(RecordStartOf(image, at), read.resumed.offset) << "byte " << at;
    }
  }
}

// Several bytes damaged at random places: refused, or (when the damage is only at the end)
// resumed at a state the session had. Never a list it did not have.
TEST(SessionFormat, RandomDamageNeverGivesAListTheSessionDidNotHave) {
  const Image &image = FixtureImage();
  std::mt19937 random(2024);
  for (int trial = 0; trial < 2000; ++trial) {
    std::string damaged = image.bytes;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      const std::size_t at = random() % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    }
    if (random() % 2 == 0) {
      damaged.resize(random() % (damaged.size() + 1));
    }
    const Read read = ResumeBytes(damaged);
    if (read.resumed.status == Status::kResumed || read.resumed.status == Status::kTorn ||
        read.resumed.status == Status::kEmpty) {
      const bool known =
          read.state == State{} ||
          std::find(image.states.begin(), image.states.end(), read.state) != image.states.end();
      ASSERT_TRUE(known) << "trial " << trial << ": " << Describe(read.state);
    }
  }
}

// Blocks a power cut leaves unwritten read as zeros: the end of the file, not damage.
TEST(SessionFormat, ZerosAfterTheLastRecordAreATornEnd) {
  const Image &image = FixtureImage();
  for (const std::size_t zeros :
       {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{4096}}) {
    const Read read = ResumeBytes(image.bytes + std::string(zeros, '\0'));
    EXPECT_EQ(Status::kTorn, read.resumed.status) << zeros << " zeros";
    EXPECT_EQ(image.bytes.size(), read.resumed.offset);
    EXPECT_EQ(image.states.back(), read.state);
  }
  // Zeros followed by anything else are damage.
  EXPECT_EQ(Status::kDamaged, ResumeBytes(image.bytes + std::string(9, '\0') + "x").resumed.status);
}

std::string HeaderBytes(std::uint32_t version) {
  std::string header(reinterpret_cast<const char *>(session_format::kMagic.data()), 8);
  for (int i = 0; i < 4; ++i) {
    header.push_back(static_cast<char>(version >> (8 * i)));
  }
  const std::uint32_t crc = crc32c::Of(header.data(), header.size());
  for (int i = 0; i < 4; ++i) {
    header.push_back(static_cast<char>(crc >> (8 * i)));
  }
  return header;
}

TEST(SessionFormat, OtherFilesAreToldApart) {
  struct Case {
    std::string bytes;
    Status status;
    std::uint32_t version = 0;
  };
  const std::string header = HeaderBytes(1);
  const Case cases[] = {
      {"", Status::kEmpty},
      {std::string("\x03\0\0\0ab\0", 7), Status::kForeign}, // a stored file
      {"1AddToTail\nhello\n", Status::kForeign},
      {header.substr(0, 7), Status::kTorn}, // a new file's header cut short
      {header.substr(0, 15), Status::kTorn},
      {"\x89SLX", Status::kForeign},
      {HeaderBytes(2), Status::kVersion, 2},
      {HeaderBytes(0x01000000), Status::kVersion, 0x01000000},
      {header.substr(0, 12) + "abcd", Status::kDamaged},
  };
  for (const Case &test : cases) {
    const Read read = ResumeBytes(test.bytes);
    EXPECT_EQ(test.status, read.resumed.status) << test.bytes.size() << " bytes";
    EXPECT_EQ(test.version, read.resumed.version);
    EXPECT_EQ(State{}, read.state);
  }
}

// The check of a record's size bytes, recomputed here as the format describes it: CRC-8 with
// the polynomial 0x07, its bits inverted.
unsigned char SizeCheck(std::string_view size) {
  unsigned crc = 0;
  for (const char byte : size) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
  }
  return static_cast<unsigned char>(~crc);
}

// A record as this program frames it, around any content.
std::string Frame(const std::string &content) {
  std::string record;
  const auto size = static_cast<std::uint32_t>(content.size());
  for (int i = 0; i < 4; ++i) {
    record.push_back(static_cast<char>(size >> (8 * i)));
  }
  record.push_back(static_cast<char>(SizeCheck(record)));
  record += content;
  const std::uint32_t check = crc32c::Of(content.data(), content.size());
  for (int i = 0; i < 4; ++i) {
    record.push_back(static_cast<char>(check >> (8 * i)));
  }
  return record;
}

std::string U32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<char>(value >> (8 * i)));
  }
  return bytes;
}

std::string Text(std::string_view text) {
  return U32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(text) +
         std::string(1, '\0');
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string result;
  for (const int byte : bytes) {
    result.push_back(static_cast<char>(byte));
  }
  return result;
}

// Records whose checks hold but that this program never writes, or that do not fit the lists
// the records before them left: refused, with the place of the record.
TEST(SessionFormat, CheckedRecordsThatMakeNoSenseAreRefused) {
  struct Case {
    const char *what;
    std::string content;
    Status status;
  };
  const Case cases[] = {
      {"kind 0", Bytes({0, 1}), Status::kMalformed},
      {"kind 19", Bytes({19, 1}), Status::kMalformed},
      {"kind 65", Bytes({65, 1}), Status::kMalformed},
      {"list 3 for an operation", Bytes({15, 3}), Status::kMalformed},
      {"list 0", Bytes({15, 0}), Status::kMalformed},
      {"lists 0", Bytes({64, 0}), Status::kMalformed},
      {"lists 4", Bytes({64, 4}) + U32(0) + U32(0), Status::kMalformed},
      {"one content byte", Bytes({15}), Status::kMalformed},
      {"an argument too many", Bytes({15, 1}) + U32(1), Status::kMalformed},
      {"a text with a zero inside", Bytes({2, 1}) + std::string("a\0b\0", 4), Status::kMalformed},
      {"a listed text with a zero inside",
       Bytes({64, 1}) + U32(1) + U32(0) + U32(4) + std::string("a\0b\0", 4), Status::kMalformed},
      {"a text without its zero", Bytes({2, 1}) + "abc", Status::kMalformed},
      {"no text at all", Bytes({2, 1}), Status::kMalformed},
      {"a listed text longer than the record",
       Bytes({64, 1}) + U32(1) + U32(0) + U32(0x7fffffff) + "a", Status::kMalformed},
      {"an index cut short", Bytes({14, 1, 1, 0}), Status::kMalformed},
      {"fewer texts than counted", Bytes({64, 1}) + U32(2) + U32(0) + Text("a"),
       Status::kMalformed},
      {"more texts than counted", Bytes({64, 1}) + U32(1) + U32(0) + Text("a") + Text("b"),
       Status::kMalformed},
      {"a current index past the texts", Bytes({64, 1}) + U32(1) + U32(2) + Text("a"),
       Status::kMalformed},
      {"Delete on an empty list", Bytes({6, 1}) + U32(5), Status::kNotApplied},
      {"GoToHead on an empty list", Bytes({12, 1}), Status::kNotApplied},
      {"Clean of an empty list", Bytes({11, 1}), Status::kNotApplied},
      {"DeleteCurrent at base", Bytes({7, 1}), Status::kNotApplied},
      {"Insert past the end", Bytes({5, 1}) + U32(2) + std::string("x\0", 2), Status::kNotApplied},
      {"an operation whose record with its CRC is a byte more than the read block",
       Bytes({2, 1}) + std::string((std::size_t{1} << 20) - 6, 'a') + std::string(1, '\0'),
       Status::kMalformed},
  };
  const std::string header = HeaderBytes(1);
  const std::string first = Frame(Bytes({2, 2}) + std::string("kept\0", 5));
  for (const Case &test : cases) {
    const Read read = ResumeBytes(header + first + Frame(test.content));
    EXPECT_EQ(test.status, read.resumed.status) << test.what;
    EXPECT_EQ(header.size() + first.size(), read.resumed.offset) << test.what;
  }
}

// Sizes are believed only as far as the file goes: a record or a text that claims more is cut
// short or malformed, and nothing is allocated for what is not there.
TEST(SessionFormat, HugeSizesAllocateNothingForBytesThatAreNotThere) {
  const std::string header = HeaderBytes(1);
  ResetLargestAllocation();
  // A record of 2^40 bytes, in the long form, with a size check that holds: cut short.
  std::string huge = U32(0xffffffff);
  for (int i = 0; i < 8; ++i) {
    huge.push_back(static_cast<char>((std::uint64_t{1} << 40) >> (8 * i)));
  }
  huge.push_back(static_cast<char>(SizeCheck(huge)));
  EXPECT_EQ(Status::kTorn, ResumeBytes(header + huge + "some content").resumed.status);
  std::string wrongCheck = huge;
  wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
  EXPECT_EQ(Status::kDamaged, ResumeBytes(header + wrongCheck + "some content").resumed.status);
  // A text of 2^31 bytes in a small record.
  EXPECT_EQ(Status::kMalformed,
            ResumeBytes(header + Frame(Bytes({64, 1}) + U32(1) + U32(0) + U32(0x80000000) + "abc"))
                .resumed.status);
  // A list of 2^31 - 1 texts in a small record.
  EXPECT_EQ(Status::kMalformed,
            ResumeBytes(header + Frame(Bytes({64, 1}) + U32(0x7fffffff) + U32(0) + Text("a")))
                .resumed.status);
  // The read block of a megabyte is the largest allocation.
  EXPECT_LE(LargestAllocation(), std::size_t{1} << 20);
}

// Memory that runs out while the lists are rebuilt: the reading stops and says so, the lists
// stay whole, and nothing is left allocated.
TEST(SessionFormat, MemoryRunningOutWhileResumingIsReportedAndLeaksNothing) {
  const std::string fixture = FixtureImage().bytes;
  const std::int64_t baseline = LiveAllocations();
  std::int64_t failures = 0;
  for (std::int64_t k = 1;; ++k) {
    bool triggered = false;
    Resumed resumed;
    {
      StringList list1;
      StringList list2;
      {
        MemorySource source(fixture);
        const FailAllocation failure(k);
        resumed = session_format::Resume(source, fixture.size(), list1, list2);
        triggered = failure.Triggered();
      }
      ASSERT_TRUE(CheckInvariants(list1));
      ASSERT_TRUE(CheckInvariants(list2));
      if (!triggered) {
        ASSERT_EQ(Status::kResumed, resumed.status);
        EXPECT_EQ(FixtureImage().states.back(), StateOf(list1, list2));
        break;
      }
      ASSERT_EQ(Status::kNoMemory, resumed.status) << "k = " << k;
      ++failures;
    }
    ASSERT_EQ(baseline, LiveAllocations()) << "k = " << k;
  }
  EXPECT_GT(failures, 100);
}

// A record of whole lists is the same whatever the block it is gathered in, also when texts are
// larger than the block.
TEST(SessionFormat, ListsAreEncodedAlikeThroughAnyBlock) {
  const StringList list1 = ListAt({std::string(100, 'x'), "", std::string(5000, 'y'), "z"}, 3);
  const StringList list2 = ListOf({"a", "b"});
  std::string reference;
  for (const std::size_t blockSize :
       {std::size_t{64}, std::size_t{100}, std::size_t{4096}, std::size_t{1} << 15}) {
    StringSink sink;
    std::vector<unsigned char> block(blockSize);
    ASSERT_TRUE(session_format::WriteLists(sink, session_format::kBothLists, list1, list2,
                                           block.data(), block.size()));
    if (reference.empty()) {
      reference = sink.bytes_;
    }
    EXPECT_TRUE(reference == sink.bytes_) << "block of " << blockSize;
  }
  const auto header = session_format::Header();
  const Read read = ResumeBytes(
      std::string(reinterpret_cast<const char *>(header.data()), header.size()) + reference);
  EXPECT_EQ(Status::kResumed, read.resumed.status);
  EXPECT_EQ(StateOf(list1, list2), read.state);
}

} // namespace
