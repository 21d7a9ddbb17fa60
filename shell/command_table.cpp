// The lookup of a command's row.
#include "command_table.h"

#include <cstdint>

namespace {

// Row numbers by keyword hash, probed linearly: a command costs one hash of its first eight
// bytes and its length and, for a keyword, one comparison, where a search in keyword order
// costs seven. Over three times as many slots as rows keep the probe sequences short.
constexpr std::size_t kSlotCount = 256;
constexpr unsigned char kNoRow = 0xFF;
static_assert(kCommandCount < kNoRow && kCommandCount * 3 < kSlotCount);

constexpr std::size_t SlotOf(std::string_view text) noexcept {
  std::uint64_t head = 0;
  const std::size_t bytes = std::min(text.size(), sizeof head);
  for (std::size_t i = 0; i < bytes; ++i) {
    head |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  const std::uint64_t mixed = (head ^ text.size()) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> 56); // the top eight bits: 0..255
}

constexpr std::array<unsigned char, kSlotCount> HashedRows() {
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

constexpr std::array<unsigned char, kSlotCount> kSlots = HashedRows();

} // namespace

const CommandRow *FindRow(std::string_view command) noexcept {
  command = command.substr(0, command.find('\0'));
  for (std::size_t slot = SlotOf(command); kSlots[slot] != kNoRow;
       slot = (slot + 1) & (kSlotCount - 1)) {
    const CommandRow &row = kCommandTable[kSlots[slot]];
    if (row.keyword == command) {
      return &row;
    }
  }
  return nullptr;
}
