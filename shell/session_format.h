// The session file's format: a header, then one record per change of the lists. Every number is
// little-endian and every byte is written and read one by one, so that a file is the same on
// every machine. Nothing here opens a file or knows the console: the session file (session_file.h)
// brings the bytes, the session loop the changes.
//
//   header   8 bytes magic (89 53 4C 53 0D 0A 1A 0A), 4 bytes version (1), 4 bytes CRC-32C of
//            those 12
//   record   4 bytes the content's size S (for S of 2^32 - 1 and more: FF FF FF FF and 8 bytes
//            S), 1 byte CRC-8 of those size bytes, S bytes of content, 4 bytes CRC-32C of the
//            content
//   content  1 byte kind, 1 byte list (1 or 2; for kLists which lists: 1, 2 or 3), then the
//            kind's arguments: its indexes, 4 bytes each, signed, then its text, the rest of the
//            content: the text's bytes, none of them zero, and a zero byte. kLists holds for
//            each list it names (list 1 first) 4 bytes count, 4 bytes current index (0: the
//            base element) and the texts, each as a record of a stored file (4 bytes L + 1, the
//            L bytes, a zero byte).
// The size has a check of its own, so that a damaged size is never taken for a record that a
// kill or a power cut cut short at the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <stringlist/string_list.h>

namespace session_format {

inline constexpr std::array<unsigned char, 8> kMagic{0x89, 'S', 'L', 'S', '\r', '\n', 0x1a, '\n'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
// What a record adds to its content: the size, its check, the content's CRC; at most.
inline constexpr std::size_t kLongFrameSize = 4 + 8 + 1 + 4;

// A record's first content byte. The operations are the list's own, replayed with the recorded
// arguments; kAppend and kAssign take the other list as their source.
enum class Kind : unsigned char {
  kAddToHead = 1, // text
  kAddToTail,     // text
  kInsAfter,      // text
  kInsBefore,     // text
  kInsert,        // index, text
  kDelete,        // index
  kDeleteCurrent,
  kMoveForward,
  kMoveBackward,
  kSwap, // index, index
  kClean,
  kGoToHead,
  kGoToTail,
  kGoToIndex, // index
  kGoToNext,
  kGoToPrev,
  kAppend, // += the other list
  kAssign, // = the other list
  kLists = 64,
};

inline constexpr unsigned char kList1 = 1;
inline constexpr unsigned char kList2 = 2;
inline constexpr unsigned char kBothLists = kList1 | kList2;

// One operation on one list, as a record holds it. `text` must be zero-free.
struct Operation {
  Kind kind = Kind::kGoToNext;
  unsigned char list = kList1;
  std::string_view text{};
  std::int32_t index = 0;
  std::int32_t secondIndex = 0;
};

// The header of a new file.
std::array<unsigned char, kHeaderSize> Header() noexcept;

// The bytes of the record of `operation`, whole: no more than MaxOperationRecordSize of its
// text's length. Returns how many.
constexpr std::size_t MaxOperationRecordSize(std::size_t textLength) noexcept {
  return kLongFrameSize + std::size_t{2 + 4 + 1 + 8} + textLength;
}
std::size_t EncodeOperation(const Operation &operation, unsigned char *record) noexcept;

// What one text adds to a kLists record, and what a record of both lists adds to them: a
// header and a record of both lists is what a fresh snapshot of a session takes.
constexpr std::uint64_t TextSize(std::size_t length) noexcept {
  return 4 + std::uint64_t{length} + 1;
}
inline constexpr std::uint64_t kSnapshotOverhead = kHeaderSize + kLongFrameSize + 2 + 16;
// The texts of `list` as a kLists record counts them.
std::uint64_t TextsSize(const stringlist::StringList &list) noexcept;

// Where encoded bytes go, in order.
class Sink {
public:
  Sink() = default;
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;
  // False when the bytes could not be taken; nothing more is written then.
  virtual bool Put(const unsigned char *bytes, std::size_t size) noexcept = 0;

protected:
  ~Sink() = default;
};

// Writes the kLists record of the lists that `which` names (kList1, kList2 or kBothLists),
// gathering it in `block` (of `blockSize` bytes, at least 64) and handing it to `sink` piece by
// piece. Allocates nothing. False when the sink refused.
bool WriteLists(Sink &sink, unsigned char which, const stringlist::StringList &list1,
                const stringlist::StringList &list2, unsigned char *block,
                std::size_t blockSize) noexcept;

// Where the bytes of a file come from, from its start.
class Source {
public:
  Source() = default;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  // Reads up to `size` bytes into `into`; fewer only at the end or on an error (errno then).
  // Returns how many, or -1 on an error.
  virtual long Read(unsigned char *into, std::size_t size) noexcept = 0;

protected:
  ~Source() = default;
};

// What reading a file gave.
struct Resumed {
  enum class Status {
    kResumed,    // every record applied
    kEmpty,      // no byte at all: a file to begin
    kTorn,       // applied up to `offset`, where the last record (or the header) was cut short
    kForeign,    // not a session file
    kVersion,    // a session file of a version this program does not read (`version`)
    kDamaged,    // a check failed for the record (or header) at `offset`
    kMalformed,  // the record at `offset` is checked but not what this program writes
    kNotApplied, // the record at `offset` does not apply to the lists as the earlier ones left
                 // them
    kNoMemory,   // memory ran out for the lists
    kReadError,  // the file could not be read (`error`)
  };
  Status status = Status::kResumed;
  std::uint64_t offset = 0; // where the records end (kResumed, kTorn) or where the fault is
  std::uint32_t version = 0;
  int error = 0;
};

// Reads a file of `size` bytes from `source` and applies its records to the two lists, which
// must be empty. Allocates no more than the file holds; never fails without saying where.
// Unless kResumed, kEmpty or kTorn, the lists hold whatever the reading left.
Resumed Resume(Source &source, std::uint64_t size, stringlist::StringList &list1,
               stringlist::StringList &list2);

} // namespace session_format
