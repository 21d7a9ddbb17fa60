// Fuzz target: arbitrary bytes as a storage file for restore, then a store of the result.
//
// The harness reads the records itself: the list must hold exactly the well-formed records
// before the first incomplete or malformed one, keep its invariants, and store back exactly
// the bytes of those records.
#include "broken_invariant.h"
#include "list_helpers.h"
#include "scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

struct ExpectedRestore {
  std::vector<std::string> texts;
  std::size_t recordBytes = 0; // the bytes of the well-formed records from the start
  ResultCode result = 0;       // 0 at the end of the data, -4 at a malformed record
};

std::int32_t PrefixAt(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

ExpectedRestore ReadRecords(std::string_view bytes) {
  ExpectedRestore expected;
  std::size_t at = 0;
  while (bytes.size() - at >= 4) {
    const std::int32_t prefix = PrefixAt(bytes, at);
    if (prefix < 1) {
      expected.result = -4;
      break;
    }
    const auto size = static_cast<std::size_t>(prefix);
    if (bytes.size() - at - 4 < size) {
      break; // an incomplete last record is dropped
    }
    const std::string_view text = bytes.substr(at + 4, size - 1);
    if (bytes[at + 4 + size - 1] != '\0' || text.find('\0') != std::string_view::npos) {
      expected.result = -4;
      break;
    }
    expected.texts.emplace_back(text);
    at += 4 + size;
    expected.recordBytes = at;
  }
  return expected;
}

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "restore fuzzer: %s\n", what);
    std::abort();
  }
}

void RequireInvariants(const StringList &list, const char *when) {
  if (const std::optional<std::string> broken = BrokenInvariant(list)) {
    std::fprintf(stderr, "restore fuzzer: broken invariant %s: %s\n", when, broken->c_str());
    std::abort();
  }
}

constexpr const char *kInput = "input";
constexpr const char *kOutput = "output";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  static const ScratchDirectory directory("fuzz");
  // libFuzzer's own relative paths keep their meaning outside the run.
  const InDirectory scratch(directory.path());
  Require(WriteFile(kInput, bytes), "cannot write the input file");
  const ExpectedRestore expected = ReadRecords(bytes);

  StringList list = ListOf({"left over", ""}); // restore must discard these
  list.GoToHead();
  const ResultCode result = list.restore(kInput);
  RequireInvariants(list, "after restore");
  Require(result == expected.result, "unexpected result code");
  Require(TextsOf(list) == expected.texts, "texts differ from the well-formed records");
  const bool onTail = result == 0 && !expected.texts.empty();
  Require(onTail ? list.AtTail() == 1 : list.AtBase() == 1, "wrong current position");

  std::filesystem::remove(kOutput);
  const ResultCode stored = list.store(kOutput);
  if (expected.texts.empty()) {
    Require(stored == -1 && !std::filesystem::exists(kOutput), "an empty list was stored");
  } else {
    Require(stored == 0, "store failed");
    Require(ReadFile(kOutput) == bytes.substr(0, expected.recordBytes),
            "stored bytes differ from the well-formed records");
  }
  RequireInvariants(list, "after store");
  return 0;
}
