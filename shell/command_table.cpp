// The command table as data, and the lookup of a command's row.
#include "command_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr ListSide k1 = ListSide::kList1;
constexpr ListSide k2 = ListSide::kList2;

} // namespace

const std::array<CommandRow, kCommandCount> kCommandTable{{
    {"1AddToHead", rows::AddToHead, k1},
    {"1AddToTail", rows::AddToTail, k1},
    {"1AtBase", rows::AtBase, k1},
    {"1AtHead", rows::AtHead, k1},
    {"1AtTail", rows::AtTail, k1},
    {"1Clean", rows::Clean, k1},
    {"1Current", rows::Current, k1},
    {"1Delete", rows::Delete, k1},
    {"1DeleteCurrent", rows::DeleteCurrent, k1},
    {"1GetCurIndex", rows::GetCurIndex, k1},
    {"1GoToHead", rows::GoToHead, k1},
    {"1GoToIndex", rows::GoToIndex, k1},
    {"1GoToNext", rows::GoToNext, k1},
    {"1GoToPrev", rows::GoToPrev, k1},
    {"1GoToTail", rows::GoToTail, k1},
    {"1InsAfter", rows::InsAfter, k1},
    {"1InsBefore", rows::InsBefore, k1},
    {"1Insert", rows::Insert, k1},
    {"1IsEmpty", rows::IsEmpty, k1},
    {"1LenOfCurrent", rows::LenOfCurrent, k1},
    {"1LenOfElm", rows::LenOfElm, k1},
    {"1MoveBackward", rows::MoveBackward, k1},
    {"1MoveForward", rows::MoveForward, k1},
    {"1NumOfElements", rows::NumOfElements, k1},
    {"1[]", rows::Element, k1},
    {"1+=2", rows::Append, k1},
    {"1=2", rows::Assign, k1},
    {"1qsort", rows::Sort, k1},
    {"1restore", rows::Restore, k1},
    {"1store", rows::Store, k1},
    {"1swap", rows::Swap, k1},
    {"1PrintState", rows::PrintState, k1},

    {"2AddToHead", rows::AddToHead, k2},
    {"2AddToTail", rows::AddToTail, k2},
    {"2AtBase", rows::AtBase, k2},
    {"2AtHead", rows::AtHead, k2},
    {"2AtTail", rows::AtTail, k2},
    {"2Clean", rows::Clean, k2},
    {"2Current", rows::Current, k2},
    {"2Delete", rows::Delete, k2},
    {"2DeleteCurrent", rows::DeleteCurrent, k2},
    {"2GetCurIndex", rows::GetCurIndex, k2},
    {"2GoToHead", rows::GoToHead, k2},
    {"2GoToIndex", rows::GoToIndex, k2},
    {"2GoToNext", rows::GoToNext, k2},
    {"2GoToPrev", rows::GoToPrev, k2},
    {"2GoToTail", rows::GoToTail, k2},
    {"2InsAfter", rows::InsAfter, k2},
    {"2InsBefore", rows::InsBefore, k2},
    {"2Insert", rows::Insert, k2},
    {"2IsEmpty", rows::IsEmpty, k2},
    {"2LenOfCurrent", rows::LenOfCurrent, k2},
    {"2LenOfElm", rows::LenOfElm, k2},
    {"2MoveBackward", rows::MoveBackward, k2},
    {"2MoveForward", rows::MoveForward, k2},
    {"2NumOfElements", rows::NumOfElements, k2},
    {"2[]", rows::Element, k2},
    {"2+=1", rows::Append, k2},
    {"2=1", rows::Assign, k2},
    {"2qsort", rows::Sort, k2},
    {"2restore", rows::Restore, k2},
    {"2store", rows::Store, k2},
    {"2swap", rows::Swap, k2},
    {"2PrintState", rows::PrintState, k2},

    {"1Test01", rows::Test01, k1},
    {"2Test01", rows::Test01, k2},
    {"1Test02", rows::Test02, k1},
    {"2Test02", rows::Test02, k2},
    {"1Test03", rows::Test03, k1},
    {"2Test03", rows::Test03, k2},
    {"1Test04", rows::Test04, k1},
    {"2Test04", rows::Test04, k2},
    {"1Test05", rows::Test05, k1},
    {"2Test05", rows::Test05, k2},

    {"Exit", rows::Exit, k1},
    {"help", rows::Help, k1},
}};

namespace {

// Row numbers by keyword hash, probed linearly: a command costs one hash of its first eight
// bytes and its length and, for a keyword, one comparison, where a search in keyword order
// costs seven. Over three times as many slots as rows keep the probe sequences short.
constexpr std::size_t kSlotCount = 256;
constexpr unsigned char kNoRow = 0xFF;
static_assert(kCommandCount < kNoRow && kCommandCount * 3 < kSlotCount);

std::size_t SlotOf(std::string_view text) noexcept {
  std::uint64_t head = 0;
  std::memcpy(&head, text.data(), std::min(text.size(), sizeof head));
  const std::uint64_t mixed = (head ^ text.size()) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> 56); // the top eight bits: 0..255
}

std::array<unsigned char, kSlotCount> HashedRows() {
  std::array<unsigned char, kSlotCount> slots{};
  slots.fill(kNoRow);
  for (std::size_t row = 0; row < kCommandCount; ++row) {
    std::size_t slot = SlotOf(kCommandTable[row].keyword);
    while (slots[slot] != kNoRow) {
      slot = (slot + 1) & (kSlotCount - 1);
    }
    slots[slot] = static_cast<unsigned char>(row);
  }
  return slots;
}

} // namespace

const CommandRow *FindRow(std::string_view command) noexcept {
  // A command is a C string to the rows: bytes after a zero byte are not part of it.
  command = command.substr(0, command.find('\0'));
  static const std::array<unsigned char, kSlotCount> slots = HashedRows();
  for (std::size_t slot = SlotOf(command); slots[slot] != kNoRow;
       slot = (slot + 1) & (kSlotCount - 1)) {
    const CommandRow &row = kCommandTable[slots[slot]];
    if (row.keyword == command) {
      return &row;
    }
  }
  return nullptr;
}
