// Fuzz target: arbitrary bytes as a whole console session, run in-process, without and with
// the echo of -x.
//
// The session is fed once in whole chunks and once one byte per wait into a tiny output
// buffer, and both runs must write the same bytes, with the echo too; after every command both
// lists must keep their invariants. Store and restore names resolve in a private scratch
// directory, emptied before each run so that both runs see the same files.
#include "broken_invariant.h"
#include "console_output.h"
#include "console_reader.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

// More elements than this on both lists together end the session: doubling by "1+=2" and
// "2+=1" would otherwise reach any size in a few hundred bytes of input.
constexpr std::int64_t kMaxElements = 4096;
constexpr std::size_t kMaxInput = 1 << 16;

struct SessionTooLarge {};

[[noreturn]] void Fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void CheckBothLists(const StringList &list1, const StringList &list2) {
  for (const StringList *list : {&list1, &list2}) {
    if (const std::optional<std::string> broken = BrokenInvariant(*list)) {
      Fail("broken invariant", *broken);
    }
  }
  if (std::int64_t{list1.NumOfElements()} + list2.NumOfElements() > kMaxElements) {
    throw SessionTooLarge{};
  }
}

// Where store and restore find their files: made on first use, removed at exit.
const ScratchDirectory &Scratch() {
  static const ScratchDirectory scratch("fuzz");
  return scratch;
}

// Runs the session with its input handed over in `chunk` bytes per wait, through an output
// buffer of `outputBuffer` bytes.
std::string Run(std::string_view input, std::size_t chunk, std::size_t outputBuffer, bool echo) {
  Scratch().Empty();
  StringOutput out(outputBuffer);
  scripted::ScriptedSource source(input, chunk);
  try {
    RunSession(source, out, {.echo = echo, .afterEachCommand = CheckBothLists});
  } catch (const SessionTooLarge &) {
  }
  return out.Text();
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
  // libFuzzer's own relative paths keep their meaning outside the run.
  const InDirectory scratch(Scratch().path());
  for (const bool echo : {false, true}) {
    const std::string whole =
        Run(input, ConsoleReader::kChunk, ConsoleOutput::kDefaultBufferSize, echo);
    // One byte per wait, so that every read must refill in the middle of whatever it is
    // reading, and a few bytes of output buffer, so that every print meets its end.
    const std::string byteByByte = Run(input, 1, 3, echo);
    if (whole != byteByByte) {
      std::size_t at = 0;
      while (at < whole.size() && at < byteByByte.size() && whole[at] == byteByByte[at]) {
        ++at;
      }
      Fail(echo ? "output with the echo differs when fed byte by byte"
                : "output differs when fed byte by byte",
           "from byte " + std::to_string(at) + ":\n--- whole\n" + whole.substr(at, 200) +
               "\n--- byte by byte\n" + byteByByte.substr(at, 200));
    }
  }
  return 0;
}
