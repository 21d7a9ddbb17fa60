// The lookup of a command's row, and running one.
#include "command_table.h"

#include "command_interrupt.h"
#include "messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <stringlist/string_list.h>

namespace {

// Row numbers by a hash of the keyword, probed linearly. A walk in table order costs a
// keyword's place in the table, so list 2's commands, in the second half, would cost more than
// list 1's (bench/README.md, beside row (d)). A hash costs every command the same: one hash of
// its first eight bytes and its length and, for a keyword, one comparison. Over three times as
// many slots as rows keep the probe sequences short.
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

constexpr std::size_t NextSlot(std::size_t slot) noexcept {
  return (slot + 1) & (kSlotCount - 1);
}

constexpr std::array<unsigned char, kSlotCount> HashedRows() {
  std::array<unsigned char, kSlotCount> slots{};
  slots.fill(kNoRow);
  for (std::size_t row = 0; row < kCommandCount; ++row) {
    std::size_t slot = SlotOf(kCommandTable[row].keyword);
    while (slots[slot] != kNoRow) {
      slot = NextSlot(slot);
    }
    slots[slot] = static_cast<unsigned char>(row);
  }
  return slots;
}

constexpr std::array<unsigned char, kSlotCount> kSlots = HashedRows();

// The slots a keyword's lookup reads, its own included.
constexpr std::size_t ProbesFor(std::string_view keyword) {
  std::size_t probes = 1;
  for (std::size_t slot = SlotOf(keyword); kCommandTable[kSlots[slot]].keyword != keyword;
       slot = NextSlot(slot)) {
    ++probes;
  }
  return probes;
}

// No keyword waits behind more than two others (one keyword does, today): a row whose keyword
// the hash spreads badly shows here, at compile time.
constexpr std::size_t kMostProbes = 3;
static_assert(std::ranges::all_of(kCommandTable,
                                  [](const CommandRow &row) {
                                    return ProbesFor(row.keyword) <= kMostProbes;
                                  }),
              "every keyword is found within three slots");

} // namespace

const CommandRow *FindRow(std::string_view command) noexcept {
  command = command.substr(0, command.find('\0'));
  for (std::size_t slot = SlotOf(command); kSlots[slot] != kNoRow; slot = NextSlot(slot)) {
    const CommandRow &row = kCommandTable[kSlots[slot]];
    if (row.keyword == command) {
      return &row;
    }
  }
  return nullptr;
}

void RunRow(const CommandRow &row, SessionView &session, const Arguments &arguments) {
  try {
    row.handler(session, arguments);
  } catch (stringlist::ErrorCode) {
    session.out.Print(messages::kError);
  } catch (const std::bad_alloc &) {
    session.out.Print(messages::kError);
  }
  // Ctrl-C came while it ran: it ended at its next safe point, with the failure it has for an
  // interrupt, or ran to its end if it had none left.
  if (command_interrupt::Raised()) {
    session.out.Flush();
    session.errors.Write({messages::kInterrupted});
    command_interrupt::Lower();
  }
}
