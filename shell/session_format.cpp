// The session file's records: encoding a change, and reading a file back into the lists.
#include "session_format.h"

#include "crc32c.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>

namespace session_format {

namespace {

using stringlist::StringList;
using Status = Resumed::Status;

void PutU32(unsigned char *bytes, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void PutU64(unsigned char *bytes, std::uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

std::uint32_t GetU32(const unsigned char *bytes) noexcept {
  std::uint32_t value = 0;
  for (int i = 4; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

std::uint64_t GetU64(const unsigned char *bytes) noexcept {
  std::uint64_t value = 0;
  for (int i = 8; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

// The size of a record's content: 4 bytes below kLongSize, else kLongSize and 8 bytes; then
// the CRC-8 of those bytes.
constexpr std::uint32_t kLongSize = 0xffffffff;
constexpr std::size_t kCrcSize = 4;
constexpr std::size_t kTextPrefixSize = 4;
constexpr std::size_t kIndexSize = 4;

// CRC-8 with the polynomial x^8 + x^2 + x + 1, which finds any one damaged byte of a size, its
// bits inverted so that a size of zeros (what a power cut can leave) does not check.
// kCrc8Tables[k][b]: the CRC of byte b followed by k zero bytes, so that the CRC of the four
// bytes of a size is four lookups that need not wait for each other.
constexpr std::array<std::array<unsigned char, 256>, 4> kCrc8Tables = [] {
  std::array<std::array<unsigned char, 256>, 4> tables{};
  const auto step = [](unsigned crc) {
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return crc;
  };
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = step(byte);
    for (std::size_t k = 0; k < tables.size(); ++k) {
      tables[k][byte] = static_cast<unsigned char>(crc);
      crc = step(crc);
    }
  }
  return tables;
}();

unsigned char Crc8(const unsigned char *bytes, std::size_t size) noexcept {
  if (size == 4) {
    return static_cast<unsigned char>(~(kCrc8Tables[3][bytes[0]] ^ kCrc8Tables[2][bytes[1]] ^
                                        kCrc8Tables[1][bytes[2]] ^ kCrc8Tables[0][bytes[3]]));
  }
  unsigned char crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc = kCrc8Tables[0][crc ^ bytes[i]];
  }
  return static_cast<unsigned char>(~crc);
}

std::size_t SizeFieldSize(std::uint64_t contentSize) noexcept {
  return contentSize < kLongSize ? 5 : 13;
}

// Writes the size field and its check; returns what they take.
std::size_t PutSizeField(unsigned char *bytes, std::uint64_t contentSize) noexcept {
  std::size_t length = 4;
  if (contentSize < kLongSize) {
    PutU32(bytes, static_cast<std::uint32_t>(contentSize));
  } else {
    PutU32(bytes, kLongSize);
    PutU64(bytes + 4, contentSize);
    length = 12;
  }
  bytes[length] = Crc8(bytes, length);
  return length + 1;
}

bool HasText(Kind kind) noexcept {
  return kind == Kind::kAddToHead || kind == Kind::kAddToTail || kind == Kind::kInsAfter ||
         kind == Kind::kInsBefore || kind == Kind::kInsert;
}

// How many index arguments an operation has.
int IndexCount(Kind kind) noexcept {
  switch (kind) {
  case Kind::kInsert:
  case Kind::kDelete:
  case Kind::kGoToIndex:
    return 1;
  case Kind::kSwap:
    return 2;
  default:
    return 0;
  }
}

bool IsOperation(unsigned char kind) noexcept {
  return kind >= static_cast<unsigned char>(Kind::kAddToHead) &&
         kind <= static_cast<unsigned char>(Kind::kAssign);
}

std::size_t OperationContentSize(const Operation &operation) noexcept {
  std::size_t size = 2 + kIndexSize * static_cast<std::size_t>(IndexCount(operation.kind));
  if (HasText(operation.kind)) {
    size += operation.text.size() + 1;
  }
  return size;
}

unsigned char *PutText(unsigned char *at, std::string_view text) noexcept {
  PutU32(at, static_cast<std::uint32_t>(text.size() + 1));
  if (!text.empty()) {
    std::memcpy(at + kTextPrefixSize, text.data(), text.size());
  }
  at[kTextPrefixSize + text.size()] = 0;
  return at + kTextPrefixSize + text.size() + 1;
}

// The current position of a list as an index, 0 at base; linear in that index.
std::uint32_t CurrentIndex(const StringList &list) noexcept {
  return static_cast<std::uint32_t>(list.GetCurIndex());
}

// Gathers a record in a block and hands the block on when it is full. The CRC of the content
// is taken over the block before it goes, so that it costs one pass over the bytes.
class BlockWriter {
public:
  BlockWriter(Sink &sink, unsigned char *block, std::size_t size) noexcept
      : sink_(sink), block_(block), size_(size) {}

  // Bytes outside the content (the size field): reserved, and written once they are known.
  unsigned char *Reserve(std::size_t size) noexcept {
    if (size_ - used_ < size && !Flush()) {
      return nullptr;
    }
    unsigned char *at = block_ + used_;
    used_ += size;
    checkedFrom_ = used_;
    return at;
  }

  // Room for `size` bytes of content, or null when the block cannot hold them.
  unsigned char *Room(std::size_t size) noexcept {
    if (size > size_) {
      return nullptr;
    }
    if (size_ - used_ < size && !Flush()) {
      return nullptr;
    }
    unsigned char *at = block_ + used_;
    used_ += size;
    return at;
  }

  // Content too large for the block: what is gathered goes first, then these bytes directly.
  bool PutLarge(const void *bytes, std::size_t size) noexcept {
    if (!Flush()) {
      return false;
    }
    crc_ = crc32c::Extend(crc_, bytes, size);
    return ok_ = sink_.Put(static_cast<const unsigned char *>(bytes), size);
  }

  bool Flush() noexcept {
    if (!ok_) {
      return false;
    }
    crc_ = crc32c::Extend(crc_, block_ + checkedFrom_, used_ - checkedFrom_);
    ok_ = used_ == 0 || sink_.Put(block_, used_);
    used_ = checkedFrom_ = 0;
    return ok_;
  }

  std::uint32_t Crc() const noexcept { return crc_; }

  // Ends the content: its CRC follows it.
  bool End() noexcept {
    if (!Flush()) {
      return false;
    }
    unsigned char crc[kCrcSize];
    PutU32(crc, crc_);
    return ok_ = sink_.Put(crc, sizeof crc);
  }

private:
  Sink &sink_;
  unsigned char *block_;
  std::size_t size_;
  std::size_t used_ = 0;
  std::size_t checkedFrom_ = 0; // the content starts here in the block
  std::uint32_t crc_ = 0;
  bool ok_ = true;
};

bool WriteTexts(BlockWriter &writer, const StringList &list) noexcept {
  unsigned char *head = writer.Room(8);
  if (head == nullptr) {
    return false;
  }
  PutU32(head, static_cast<std::uint32_t>(list.NumOfElements()));
  PutU32(head + 4, CurrentIndex(list));
  for (const std::string_view text : list) {
    if (unsigned char *at = writer.Room(static_cast<std::size_t>(TextSize(text.size())))) {
      PutText(at, text);
      continue;
    }
    unsigned char *prefix = writer.Room(kTextPrefixSize);
    if (prefix == nullptr) {
      return false;
    }
    PutU32(prefix, static_cast<std::uint32_t>(text.size() + 1));
    // The text's own zero follows it in the list's buffer.
    if (!writer.PutLarge(text.data(), text.size() + 1)) {
      return false;
    }
  }
  return true;
}

// ---- Reading ----

constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// The file's bytes through a block of its own, each byte counted from the file's start.
class Reader {
public:
  Reader(Source &source, std::uint64_t size) noexcept : source_(source), size_(size) {}

  bool Allocate() noexcept {
    block_.reset(new (std::nothrow) unsigned char[kReadBlock]);
    return block_ != nullptr;
  }

  std::uint64_t Offset() const noexcept { return offset_; }
  std::uint64_t Remaining() const noexcept { return size_ - offset_; }
  int Error() const noexcept { return error_; }

  // Makes `count` bytes (at most a block, and no more than remain) available at At().
  bool Ensure(std::size_t count) noexcept {
    if (end_ - begin_ >= count) {
      return true;
    }
    std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < count) {
      const std::uint64_t unread = Remaining() - end_;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock - end_, unread));
      const long got = wanted == 0 ? 0 : source_.Read(block_.get() + end_, wanted);
      if (got <= 0) {
        // The file is shorter than it was when its size was taken, or cannot be read.
        error_ = got < 0 ? (errno != 0 ? errno : EIO) : EIO;
        return false;
      }
      end_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  const unsigned char *At() const noexcept { return block_.get() + begin_; }
  std::size_t Available() const noexcept { return end_ - begin_; }

  void Skip(std::size_t count) noexcept {
    begin_ += count;
    offset_ += count;
  }

private:
  Source &source_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0; // of At()
  std::unique_ptr<unsigned char[]> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

// Whether every byte from here to the end is zero, as a power cut can leave the end of a file
// whose size was made durable before its last blocks were.
bool RestIsZero(Reader &reader) noexcept {
  while (reader.Remaining() > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(reader.Remaining(), kReadBlock));
    if (!reader.Ensure(piece)) {
      return false;
    }
    const unsigned char *bytes = reader.At();
    if (std::any_of(bytes, bytes + piece, [](unsigned char byte) { return byte != 0; })) {
      return false;
    }
    reader.Skip(piece);
  }
  return true;
}

// One record's content, read piece by piece. A record that fits in the read block has had its
// CRC checked before it is read (`checked`); a longer one is checked as it goes, the CRC taken
// over the bytes read whenever the block moves on, and compared at its end.
class Content {
public:
  Content(Reader &reader, std::uint64_t size, bool checked) noexcept
      : reader_(reader), left_(size), checked_(checked), crcFrom_(reader.At()) {}

  std::uint64_t Left() const noexcept { return left_; }

  bool Bytes(unsigned char *into, std::size_t count) noexcept {
    if (count > left_ || !Need(count)) {
      return false;
    }
    std::memcpy(into, reader_.At(), count);
    Consume(count);
    return true;
  }

  bool Byte(unsigned char &value) noexcept { return Bytes(&value, 1); }

  bool U32(std::uint32_t &value) noexcept {
    if (left_ < 4 || !Need(4)) {
      return false;
    }
    value = GetU32(reader_.At());
    Consume(4);
    return true;
  }

  // A text, as a record of a stored file holds it: the pointer is into the read block when the
  // whole text lies there, else into `scratch`. False for a text that does not fit in what is
  // left or does not end with its zero; one with a zero before that is found by its length.
  bool Text(std::string &scratch, const char *&text, std::size_t &length) noexcept {
    if (left_ < kTextPrefixSize || !Need(kTextPrefixSize)) {
      return false;
    }
    const std::uint32_t withZero = GetU32(reader_.At());
    if (withZero == 0 || withZero > left_ - kTextPrefixSize) {
      return false;
    }
    length = withZero - 1;
    if (kTextPrefixSize + withZero <= kReadBlock) {
      if (!Need(kTextPrefixSize + withZero)) {
        return false;
      }
      const char *bytes = reinterpret_cast<const char *>(reader_.At()) + kTextPrefixSize;
      if (bytes[length] != '\0') {
        return false;
      }
      Consume(kTextPrefixSize + withZero);
      text = bytes;
      return true;
    }
    Consume(kTextPrefixSize);
    // Bounded by the file: a record cannot be larger than what remains of it.
    try {
      scratch.resize(withZero);
    } catch (const std::bad_alloc &) {
      noMemory_ = true;
      return false;
    }
    if (!Bytes(reinterpret_cast<unsigned char *>(scratch.data()), withZero) ||
        scratch[length] != '\0') {
      return false;
    }
    text = scratch.c_str();
    return true;
  }

  // Consumes what is left without looking at it, for the CRC of a record that is not
  // well-formed.
  bool SkipRest() noexcept {
    while (left_ > 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_, kReadBlock / 2));
      if (!Need(piece)) {
        return false;
      }
      Consume(piece);
    }
    return true;
  }

  // Whether the content's CRC follows it and matches; the reader stands after the record then.
  bool CrcMatches() noexcept {
    TakeCrc();
    if (!reader_.Ensure(kCrcSize)) {
      return false;
    }
    const bool matches = checked_ || GetU32(reader_.At()) == crc_;
    reader_.Skip(kCrcSize);
    return matches;
  }

  bool NoMemory() const noexcept { return noMemory_; }

private:
  // Makes `count` bytes available, taking the CRC of what was read before the block moves.
  bool Need(std::size_t count) noexcept {
    if (reader_.Available() >= count) {
      return true;
    }
    TakeCrc();
    const bool available = reader_.Ensure(count);
    crcFrom_ = reader_.At();
    return available;
  }

  void TakeCrc() noexcept {
    if (!checked_) {
      crc_ = crc32c::Extend(crc_, crcFrom_, static_cast<std::size_t>(reader_.At() - crcFrom_));
    }
    crcFrom_ = reader_.At();
  }

  void Consume(std::size_t count) noexcept {
    reader_.Skip(count);
    left_ -= count;
  }

  Reader &reader_;
  std::uint64_t left_;
  bool checked_;
  const unsigned char *crcFrom_; // the bytes from here to the reader's place are not in crc_
  std::uint32_t crc_ = 0;
  bool noMemory_ = false;
};

// What reading or applying one record found.
enum class Applied { kDone, kMalformed, kNotApplied, kNoMemory, kReadError };

Applied ApplyOperation(Kind kind, const char *text, const std::int32_t *indexes, StringList &list,
                       StringList &other) noexcept {
  // The adding operations fail only when memory runs out.
  const auto added = [](stringlist::ResultCode result) {
    return result == 0 ? Applied::kDone : Applied::kNoMemory;
  };
  const auto applied = [](stringlist::ResultCode result) {
    return result == 0 ? Applied::kDone : Applied::kNotApplied;
  };
  switch (kind) {
  case Kind::kAddToHead:
    return added(list.AddToHead(text));
  case Kind::kAddToTail:
    return added(list.AddToTail(text));
  case Kind::kInsAfter:
    return added(list.InsAfter(text));
  case Kind::kInsBefore:
    return added(list.InsBefore(text));
  case Kind::kInsert: {
    const stringlist::ResultCode result = list.Insert(text, indexes[0]);
    return result == stringlist::add_result::kIndexOutside ? Applied::kNotApplied : added(result);
  }
  case Kind::kDelete:
    return applied(list.Delete(indexes[0]));
  case Kind::kDeleteCurrent:
    return applied(list.DeleteCurrent());
  case Kind::kMoveForward:
    return applied(list.MoveForward());
  case Kind::kMoveBackward:
    return applied(list.MoveBackward());
  case Kind::kSwap:
    return applied(list.swap(indexes[0], indexes[1]));
  case Kind::kClean:
    return applied(list.Clean());
  case Kind::kGoToHead:
    return applied(list.GoToHead());
  case Kind::kGoToTail:
    return applied(list.GoToTail());
  case Kind::kGoToIndex:
    return applied(list.GoToIndex(indexes[0]));
  case Kind::kGoToNext:
    return applied(list.GoToNext());
  case Kind::kGoToPrev:
    return applied(list.GoToPrev());
  case Kind::kAppend:
  case Kind::kAssign:
    try {
      if (kind == Kind::kAppend) {
        list += other;
      } else {
        list = other;
      }
    } catch (...) {
      return Applied::kNoMemory;
    }
    return Applied::kDone;
  case Kind::kLists:
    break;
  }
  return Applied::kMalformed;
}

// An operation's record that lies whole in the read block, its CRC checked: read in place.
Applied ApplyOperationInPlace(const unsigned char *content, std::size_t size, StringList &list1,
                              StringList &list2) noexcept {
  const auto kind = static_cast<Kind>(content[0]);
  const unsigned char list = content[1];
  if (list != kList1 && list != kList2) {
    return Applied::kMalformed;
  }
  std::size_t at = 2;
  std::array<std::int32_t, 2> indexes{};
  for (int i = 0; i < IndexCount(kind); ++i) {
    if (size - at < kIndexSize) {
      return Applied::kMalformed;
    }
    indexes[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(GetU32(content + at));
    at += kIndexSize;
  }
  const char *text = "";
  if (HasText(kind)) {
    // The rest is the text and its zero; a zero inside would make the list keep less of it.
    text = reinterpret_cast<const char *>(content + at);
    if (at == size || text[size - at - 1] != '\0' || std::strlen(text) != size - at - 1) {
      return Applied::kMalformed;
    }
  } else if (at != size) {
    return Applied::kMalformed;
  }
  return list == kList1 ? ApplyOperation(kind, text, indexes.data(), list1, list2)
                        : ApplyOperation(kind, text, indexes.data(), list2, list1);
}

// Builds one list of a kLists record in place of what it held.
Applied ReadList(Content &content, StringList &list, std::string &scratch) noexcept {
  std::uint32_t count = 0;
  std::uint32_t current = 0;
  if (!content.U32(count) || !content.U32(current) || current > count ||
      count > static_cast<std::uint32_t>(INT32_MAX)) {
    return Applied::kMalformed;
  }
  list.Clean();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char *text = nullptr;
    std::size_t length = 0;
    if (!content.Text(scratch, text, length)) {
      return content.NoMemory() ? Applied::kNoMemory : Applied::kMalformed;
    }
    if (list.AddToTail(text) != 0) {
      return Applied::kNoMemory;
    }
    if ((*--list.end()).size() != length) {
      return Applied::kMalformed; // a zero byte inside the text
    }
  }
  // A list built by adding at the tail has its current position at base.
  if (current > 0 && list.GoToIndex(static_cast<int>(current)) != 0) {
    return Applied::kMalformed;
  }
  return Applied::kDone;
}

Applied ReadLists(Content &content, unsigned char which, StringList &list1, StringList &list2,
                  std::string &scratch, bool &crcMatches) noexcept {
  Applied applied = which == 0 || (which & ~kBothLists) != 0 ? Applied::kMalformed : Applied::kDone;
  if (applied == Applied::kDone && (which & kList1) != 0) {
    applied = ReadList(content, list1, scratch);
  }
  if (applied == Applied::kDone && (which & kList2) != 0) {
    applied = ReadList(content, list2, scratch);
  }
  if (applied == Applied::kDone && content.Left() != 0) {
    applied = Applied::kMalformed;
  }
  if (applied == Applied::kNoMemory) {
    return applied;
  }
  if (!content.SkipRest()) {
    return Applied::kReadError;
  }
  crcMatches = content.CrcMatches();
  return crcMatches ? applied : Applied::kMalformed;
}

Resumed Fault(Status status, std::uint64_t offset, int error = 0) noexcept {
  return {.status = status, .offset = offset, .error = error};
}

Resumed ReadHeader(Reader &reader, std::uint64_t size) noexcept {
  const std::array<unsigned char, kHeaderSize> expected = Header();
  if (size < kHeaderSize) {
    // A file whose header a power cut or a kill interrupted, or some other short file.
    if (!reader.Ensure(static_cast<std::size_t>(size))) {
      return Fault(Status::kReadError, 0, reader.Error());
    }
    return std::equal(reader.At(), reader.At() + size, expected.begin())
               ? Fault(Status::kTorn, 0)
               : Fault(Status::kForeign, 0);
  }
  if (!reader.Ensure(kHeaderSize)) {
    return Fault(Status::kReadError, 0, reader.Error());
  }
  const unsigned char *header = reader.At();
  if (!std::equal(kMagic.begin(), kMagic.end(), header)) {
    return Fault(Status::kForeign, 0);
  }
  if (GetU32(header + 12) != crc32c::Of(header, 12)) {
    return Fault(Status::kDamaged, 0);
  }
  const std::uint32_t version = GetU32(header + 8);
  if (version != kVersion) {
    Resumed other = Fault(Status::kVersion, 0);
    other.version = version;
    return other;
  }
  reader.Skip(kHeaderSize);
  return Fault(Status::kResumed, kHeaderSize);
}

} // namespace

std::array<unsigned char, kHeaderSize> Header() noexcept {
  std::array<unsigned char, kHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  PutU32(header.data() + 8, kVersion);
  PutU32(header.data() + 12, crc32c::Of(header.data(), 12));
  return header;
}

std::size_t EncodeOperation(const Operation &operation, unsigned char *record) noexcept {
  const std::size_t contentSize = OperationContentSize(operation);
  unsigned char *const content = record + PutSizeField(record, contentSize);
  unsigned char *at = content;
  *at++ = static_cast<unsigned char>(operation.kind);
  *at++ = operation.list;
  const std::int32_t indexes[] = {operation.index, operation.secondIndex};
  for (int i = 0; i < IndexCount(operation.kind); ++i) {
    PutU32(at, static_cast<std::uint32_t>(indexes[i]));
    at += kIndexSize;
  }
  if (HasText(operation.kind)) {
    // The rest of the content: its length is what the record's size leaves.
    if (!operation.text.empty()) {
      std::memcpy(at, operation.text.data(), operation.text.size());
    }
    at += operation.text.size();
    *at++ = 0;
  }
  PutU32(at, crc32c::Of(content, contentSize));
  return static_cast<std::size_t>(at + kCrcSize - record);
}

std::uint64_t TextsSize(const StringList &list) noexcept {
  std::uint64_t size = 0;
  for (const std::string_view text : list) {
    size += TextSize(text.size());
  }
  return size;
}

bool WriteLists(Sink &sink, unsigned char which, const StringList &list1, const StringList &list2,
                unsigned char *block, std::size_t blockSize) noexcept {
  std::uint64_t contentSize = 2;
  if ((which & kList1) != 0) {
    contentSize += 8 + TextsSize(list1);
  }
  if ((which & kList2) != 0) {
    contentSize += 8 + TextsSize(list2);
  }
  BlockWriter writer(sink, block, blockSize);
  unsigned char *sizeField = writer.Reserve(SizeFieldSize(contentSize));
  unsigned char *head = writer.Room(2);
  if (sizeField == nullptr || head == nullptr) {
    return false;
  }
  PutSizeField(sizeField, contentSize);
  head[0] = static_cast<unsigned char>(Kind::kLists);
  head[1] = which;
  if ((which & kList1) != 0 && !WriteTexts(writer, list1)) {
    return false;
  }
  if ((which & kList2) != 0 && !WriteTexts(writer, list2)) {
    return false;
  }
  return writer.End();
}

Resumed Resume(Source &source, std::uint64_t size, StringList &list1, StringList &list2) {
  if (size == 0) {
    return Fault(Status::kEmpty, 0);
  }
  Reader reader(source, size);
  if (!reader.Allocate()) {
    return Fault(Status::kNoMemory, 0, ENOMEM);
  }
  if (const Resumed header = ReadHeader(reader, size); header.status != Status::kResumed) {
    return header;
  }
  std::string scratch;
  for (;;) {
    const std::uint64_t offset = reader.Offset();
    if (reader.Remaining() == 0) {
      return Fault(Status::kResumed, offset);
    }
    if (reader.Remaining() < 5) {
      return Fault(Status::kTorn, offset);
    }
    if (!reader.Ensure(4)) {
      return Fault(Status::kReadError, offset, reader.Error());
    }
    const std::size_t sizeLength = GetU32(reader.At()) == kLongSize ? 12 : 4;
    if (reader.Remaining() < sizeLength + 1) {
      return Fault(Status::kTorn, offset);
    }
    if (!reader.Ensure(sizeLength + 1)) {
      return Fault(Status::kReadError, offset, reader.Error());
    }
    const std::uint64_t contentSize =
        sizeLength == 4 ? GetU32(reader.At()) : GetU64(reader.At() + 4);
    if (reader.At()[sizeLength] != Crc8(reader.At(), sizeLength)) {
      return RestIsZero(reader) ? Fault(Status::kTorn, offset) : Fault(Status::kDamaged, offset);
    }
    // The record goes past the end of the file: the write that a kill or a power cut cut short.
    const std::uint64_t room = reader.Remaining() - (sizeLength + 1);
    if (room < kCrcSize || contentSize > room - kCrcSize) {
      return Fault(Status::kTorn, offset);
    }
    reader.Skip(sizeLength + 1);
    // A record that fits in the read block is checked before anything of it is applied.
    const bool fits = contentSize + kCrcSize <= kReadBlock;
    if (fits) {
      const auto whole = static_cast<std::size_t>(contentSize);
      if (!reader.Ensure(whole + kCrcSize)) {
        return Fault(Status::kReadError, offset, reader.Error());
      }
      if (GetU32(reader.At() + whole) != crc32c::Of(reader.At(), whole)) {
        return Fault(Status::kDamaged, offset);
      }
      // Most records: one operation, read where it lies.
      if (whole >= 2 && IsOperation(reader.At()[0])) {
        const Applied applied = ApplyOperationInPlace(reader.At(), whole, list1, list2);
        reader.Skip(whole + kCrcSize);
        if (applied != Applied::kDone) {
          return Fault(applied == Applied::kNotApplied ? Status::kNotApplied
                       : applied == Applied::kNoMemory ? Status::kNoMemory
                                                       : Status::kMalformed,
                       offset, applied == Applied::kNoMemory ? ENOMEM : 0);
        }
        continue;
      }
    }
    Content content(reader, contentSize, fits);
    unsigned char kind = 0;
    unsigned char list = 0;
    Applied applied = Applied::kMalformed;
    bool crcMatches = false;
    const bool headed = contentSize >= 2 && content.Byte(kind) && content.Byte(list);
    if (headed && kind == static_cast<unsigned char>(Kind::kLists)) {
      applied = ReadLists(content, list, list1, list2, scratch, crcMatches);
    } else {
      // Not a record this program writes (nor an operation larger than the read block: its text
      // is a line of the console's); its CRC tells damage from another program's record.
      applied = content.SkipRest() ? Applied::kMalformed : Applied::kReadError;
      crcMatches = applied == Applied::kMalformed && content.CrcMatches();
    }
    switch (applied) {
    case Applied::kDone:
      continue;
    case Applied::kMalformed:
      return Fault(crcMatches ? Status::kMalformed : Status::kDamaged, offset);
    case Applied::kNotApplied:
      return Fault(Status::kNotApplied, offset);
    case Applied::kNoMemory:
      return Fault(Status::kNoMemory, offset, ENOMEM);
    case Applied::kReadError:
      return Fault(Status::kReadError, offset, reader.Error());
    }
  }
}

} // namespace session_format
