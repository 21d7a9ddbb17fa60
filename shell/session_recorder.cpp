// The records of the rows' changes.
#include "session_recorder.h"

#include "command_table.h"
#include "console_output.h"
#include "console_reader.h"
#include "session_file.h"
#include "session_format.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <stringlist/string_list.h>

using session_format::Kind;
using session_recording::Change;
using stringlist::StringList;

namespace {

// The side is the index into lists_, before_ and texts_ alike: 0 when the row acts on the first
// list, 1 otherwise.
std::size_t SideOf(const CommandRow &row) noexcept {
  return row.actsOn == WhichList::kFirst ? 0 : 1;
}

unsigned char ListBit(std::size_t side) noexcept {
  return side == 0 ? session_format::kList1 : session_format::kList2;
}

// Indices count from 1, so an empty list has no valid one: index 1 with count 0 fails the second
// test.
bool ValidIndex(std::int32_t index, std::int32_t count) noexcept {
  return index >= 1 && index <= count;
}

} // namespace

SessionRecorder::SessionRecorder(SessionFile &file, StringList &list1, StringList &list2,
                                 const InputSource &source, ConsoleOutput &out) noexcept
    : file_(file), lists_{&list1, &list2}, source_(source), out_(out) {
  out_.Watch(this);
}

// The output outlives the recorder, and must stop calling it before it is gone.
SessionRecorder::~SessionRecorder() {
  out_.Watch(nullptr);
}

// Must run before the row touches its lists: Capture judges the change by comparing them with what
// is kept here.
void SessionRecorder::Begin(const CommandRow &row, const session_recording::RowRecord &record,
                            const Arguments &arguments) noexcept {
  row_ = &row;
  record_ = &record;
  arguments_ = &arguments;
  captured_ = false;
  for (std::size_t side = 0; side < 2; ++side) {
    before_.count[side] = List(side).NumOfElements();
    before_.atBase[side] = List(side).AtBase() != 0;
  }
  before_.removed = 0;
  const std::size_t side = SideOf(row);
  const StringList &list = List(side);
  // Measured now, since the text is gone once the row has run. An index out of range leaves 0.
  if (record.kind == Kind::kDelete && ValidIndex(arguments.index, before_.count[side])) {
    before_.removed = session_format::TextSize(list.LenOfElm(arguments.index));
  } else if (record.kind == Kind::kDeleteCurrent && before_.count[side] > 0 &&
             !before_.atBase[side]) {
    before_.removed = session_format::TextSize(list.LenOfCurrent());
  }
}

// A delivery during the row may have captured it already; captured_ keeps the change from being
// recorded twice. A null row_ then tells BeforeDelivery that no row is left to capture.
void SessionRecorder::End() noexcept {
  if (!captured_) {
    Capture();
  }
  row_ = nullptr;
  arguments_ = nullptr;
}

// Assigns whole sizes, so adjustments that Capture made to texts_ before the first measurement are
// replaced, not counted twice.
void SessionRecorder::MeasureTexts() noexcept {
  texts_[0] = session_format::TextsSize(List(0));
  texts_[1] = session_format::TextsSize(List(1));
  textsKnown_ = true;
}

void SessionRecorder::BeforeDelivery() noexcept {
  // The record is made first, so that WritePending below takes it along before the output goes
  // out. Capturing happens once per row: a change made after this delivery would go unrecorded.
  if (row_ != nullptr && !captured_) {
    Capture();
  }
  // Synced when a person may be waiting: what was typed is answered, or the next wait is the
  // keyboard's (the first one after files, say), whose prompt the source shows.
  file_.WritePending(source_.Typed() || source_.ShowsPrompt());
}

// Decides from the lists before and after the row what it changed.
void SessionRecorder::Capture() noexcept {
  captured_ = true;
  const session_recording::RowRecord &record = *record_;
  const std::size_t side = SideOf(*row_);
  const std::int32_t before = before_.count[side];
  const std::int32_t now = List(side).NumOfElements();
  switch (record.change) {
  case Change::kNothing:
    return;
  case Change::kWhenGrown:
    // With 3 texts before, 4 now means the text was added; still 3 means it was not, and nothing
    // is recorded.
    if (now == before + 1) {
      const std::string_view text = arguments_->text;
      RecordOperation(side, record.kind, text);
      texts_[side] += session_format::TextSize(text.size());
    }
    return;
  case Change::kWhenShrunk:
    if (now == before - 1) {
      RecordOperation(side, record.kind);
      // Before the first measurement this may wrap below zero; MeasureTexts overwrites it before
      // CommandEnded uses it.
      texts_[side] -= before_.removed;
    }
    return;
  case Change::kOnElement:
    // The state before the row decides, as the move itself may change whether the list is at base.
    if (before > 0 && !before_.atBase[side]) {
      RecordOperation(side, record.kind);
    }
    return;
  case Change::kWhenNotEmpty:
    if (before > 0) {
      RecordOperation(side, record.kind);
      if (record.kind == Kind::kClean) {
        texts_[side] = 0;
      }
    }
    return;
  case Change::kAtValidIndex:
    if (ValidIndex(arguments_->index, before)) {
      RecordOperation(side, record.kind);
    }
    return;
  case Change::kAtValidIndices:
    if (ValidIndex(arguments_->index, before) && ValidIndex(arguments_->secondIndex, before)) {
      RecordOperation(side, record.kind);
    }
    return;
  case Change::kCopy: {
    const std::size_t other = 1 - side;
    const std::int32_t copied = before_.count[other];
    // With 3 texts in the row's list and 2 in the other, a whole += leaves 5 and a whole = leaves
    // 2.
    const bool whole = record.kind == Kind::kAppend ? now == before + copied : now == copied;
    if (!whole) {
      RecordTexts(ListBit(side)); // memory ran out part of the way
      return;
    }
    RecordOperation(side, record.kind);
    // Appending adds the other list's size to this one's; assigning replaces it.
    texts_[side] = record.kind == Kind::kAppend ? texts_[side] + texts_[other] : texts_[other];
    copies_ += static_cast<std::uint64_t>(copied);
    return;
  }
  case Change::kTexts:
    RecordTexts(ListBit(side));
    return;
  case Change::kBothTexts:
    RecordTexts(session_format::kBothLists);
    return;
  }
}

void SessionRecorder::RecordOperation(std::size_t side, Kind kind, std::string_view text) noexcept {
  recorded_ = true;
  file_.Append({.kind = kind,
                .list = ListBit(side),
                .text = text,
                .index = arguments_->index,
                .secondIndex = arguments_->secondIndex});
}

// The sizes of the lists named in `which` are measured anew, since a change recorded as texts
// gives no difference to add or subtract.
void SessionRecorder::RecordTexts(unsigned char which) noexcept {
  recorded_ = true;
  file_.AppendLists(which, List(0), List(1));
  for (std::size_t side = 0; side < 2; ++side) {
    if ((which & ListBit(side)) != 0) {
      texts_[side] = session_format::TextsSize(List(side));
    }
  }
}
