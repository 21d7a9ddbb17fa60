// Fuzz target: arbitrary bytes as a whole console session, run in-process twice.
//
// The session is fed once as a stream (all input at hand) and once one byte per wait, and
// both runs must write the same bytes; after every command both lists must keep their
// invariants. Store and restore names resolve in a private scratch directory, emptied before
// each run so that both runs see the same files.
#include "command_table.h"
#include "invariants.h"
#include "scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// More elements than this on both lists together end the session: doubling by "1+=2" and
// "2+=1" would otherwise reach any size in a few hundred bytes of input.
constexpr std::int64_t kMaxElements = 4096;
constexpr std::size_t kMaxInput = 1 << 16;

struct SessionTooLarge {};

// Hands the session one byte per wait, so that every read must refill in the middle of
// whatever it is reading.
class ByteSource final : public InputSource {
public:
  ByteSource(std::string_view input, std::ostream &out) : input_(input), out_(out) {}

  void Show(std::string_view prompt) override { out_ << prompt; }

  bool Fill(std::string &buffer, std::string_view prompt, Purpose /*purpose*/) override {
    out_ << prompt;
    if (position_ == input_.size()) {
      return false;
    }
    buffer.push_back(input_[position_++]);
    return true;
  }

private:
  std::string_view input_;
  std::ostream &out_;
  std::size_t position_ = 0;
};

[[noreturn]] void Fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void CheckBothLists(const StringList &list1, const StringList &list2) {
  for (const StringList *list : {&list1, &list2}) {
    if (const ::testing::AssertionResult valid = CheckInvariants(*list); !valid) {
      Fail("broken invariant", valid.message());
    }
  }
  if (std::int64_t{list1.NumOfElements()} + list2.NumOfElements() > kMaxElements) {
    throw SessionTooLarge{};
  }
}

std::string RunWhole(std::string_view input) {
  EmptyScratchDirectory();
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  StreamSource source(in, out);
  try {
    RunSession(source, out, CheckBothLists);
  } catch (const SessionTooLarge &) {
  }
  return std::move(out).str();
}

std::string RunByteByByte(std::string_view input) {
  EmptyScratchDirectory();
  std::ostringstream out;
  ByteSource source(input, out);
  try {
    RunSession(source, out, CheckBothLists);
  } catch (const SessionTooLarge &) {
  }
  return std::move(out).str();
}

// Test01, Test02 and Test04 repeat 300000 times and Test03 builds some 17000 elements: each
// would cost the fuzzer tens of milliseconds or more per input, for code that always starts
// from the same state (the transcript tests run them). A '/' could name a file outside the
// scratch directory.
bool Accepted(std::string_view input) {
  if (input.size() > kMaxInput || input.find('/') != std::string_view::npos) {
    return false;
  }
  for (std::string_view slow : {"Test01", "Test02", "Test03", "Test04"}) {
    if (input.find(slow) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (!Accepted(input)) {
    return -1;
  }
  const InScratchDirectory scratch;
  const std::string whole = RunWhole(input);
  const std::string byteByByte = RunByteByByte(input);
  if (whole != byteByByte) {
    std::size_t at = 0;
    while (at < whole.size() && at < byteByByte.size() && whole[at] == byteByByte[at]) {
      ++at;
    }
    Fail("output differs when fed byte by byte",
         "from byte " + std::to_string(at) + ":\n--- whole\n" + whole.substr(at, 200) +
             "\n--- byte by byte\n" + byteByByte.substr(at, 200));
  }
  return 0;
}
