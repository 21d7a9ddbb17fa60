// What each row changed, kept in the session file: the session loop says which row runs with
// which arguments, and the recorder makes the row's record once it has run, or as soon as
// output is about to be delivered while it runs (a row prints its outcome after its operation).
#pragma once

#include "command_table.h"
#include "console_output.h"
#include "console_reader.h"
#include "session_file.h"
#include "session_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <stringlist/string_list.h>

namespace session_recording {

// When a row's run changed the lists, and how the change is recorded.
enum class Change : unsigned char {
  kNothing,        // a query, store, help, Test05
  kWhenGrown,      // adding a text: the operation, when the list grew (memory may have run out)
  kWhenShrunk,     // deleting a text: the operation, when the list shrank
  kOnElement,      // moving the current element: the operation, unless empty or at base
  kWhenNotEmpty,   // Clean and the moves to an end or a neighbour
  kAtValidIndex,   // GoToIndex
  kAtValidIndices, // swap
  kCopy,           // += and =: the operation when the copy is whole, else the list's texts
  kTexts,          // the row's list, as texts: restore, qsort, the self tests of one list
  kBothTexts,      // both lists, as texts: Test03
};

// A row's record, by the row's keyword without the digit of the list it acts on.
struct RowRecord {
  std::string_view name;
  Change change = Change::kNothing;
  session_format::Kind kind = session_format::Kind::kLists;
};

// The texts that rows add are lines of the console's, which the session file takes.
static_assert(ConsoleReader::kMaxText <= SessionFile::kMaxText);

// Each row's record; a row not listed here fails the build.
inline constexpr auto kRowRecords = [] {
  using enum Change;
  using K = session_format::Kind;
  return std::to_array<RowRecord>({
      {"AddToHead", kWhenGrown, K::kAddToHead},
      {"AddToTail", kWhenGrown, K::kAddToTail},
      {"InsAfter", kWhenGrown, K::kInsAfter},
      {"InsBefore", kWhenGrown, K::kInsBefore},
      {"Insert", kWhenGrown, K::kInsert},
      {"Delete", kWhenShrunk, K::kDelete},
      {"DeleteCurrent", kWhenShrunk, K::kDeleteCurrent},
      {"MoveForward", kOnElement, K::kMoveForward},
      {"MoveBackward", kOnElement, K::kMoveBackward},
      {"swap", kAtValidIndices, K::kSwap},
      {"Clean", kWhenNotEmpty, K::kClean},
      {"GoToHead", kWhenNotEmpty, K::kGoToHead},
      {"GoToTail", kWhenNotEmpty, K::kGoToTail},
      {"GoToIndex", kAtValidIndex, K::kGoToIndex},
      {"GoToNext", kWhenNotEmpty, K::kGoToNext},
      {"GoToPrev", kWhenNotEmpty, K::kGoToPrev},
      {"+=2", kCopy, K::kAppend},
      {"+=1", kCopy, K::kAppend},
      {"=2", kCopy, K::kAssign},
      {"=1", kCopy, K::kAssign},
      {"restore", kTexts},
      {"qsort", kTexts},
      {"Test01", kTexts},
      {"Test02", kTexts},
      {"Test03", kBothTexts},
      {"Test04", kTexts},
      {"IsEmpty", kNothing},
      {"NumOfElements", kNothing},
      {"PrintState", kNothing},
      {"help", kNothing},
      {"AtBase", kNothing},
      {"AtHead", kNothing},
      {"AtTail", kNothing},
      {"Current", kNothing},
      {"GetCurIndex", kNothing},
      {"LenOfCurrent", kNothing},
      {"LenOfElm", kNothing},
      {"[]", kNothing},
      {"store", kNothing},
      {"Test05", kNothing},
  });
}();

constexpr std::string_view NameOf(std::string_view keyword) {
  return keyword.starts_with('1') || keyword.starts_with('2') ? keyword.substr(1) : keyword;
}

// The record of each row of the command table, by its place there.
inline constexpr auto kRecordOfRow = [] {
  std::array<RowRecord, kCommandTable.size()> records{};
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    for (const RowRecord &record : kRowRecords) {
      if (record.name == NameOf(kCommandTable[i].keyword)) {
        records[i] = record;
      }
    }
  }
  return records;
}();

constexpr bool EveryRowHasItsRecord() {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    if (!kCommandTable[i].endsSession && kRecordOfRow[i].name.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(EveryRowHasItsRecord(), "every row's change is known to the session file");

} // namespace session_recording

class SessionRecorder final : public ConsoleOutput::DeliveryWatch {
public:
  // Watches `out` while it lives; `source` says when the next wait is for the keyboard.
  SessionRecorder(SessionFile &file, stringlist::StringList &list1, stringlist::StringList &list2,
                  const InputSource &source, ConsoleOutput &out) noexcept;
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder &) = delete;
  SessionRecorder &operator=(const SessionRecorder &) = delete;

  // Around a row's run, with the arguments it is given (which must live until RowEnded). A
  // row that changes nothing, most of a long script, costs a look at its record alone.
  void RowBegins(const CommandRow &row, const Arguments &arguments) noexcept {
    const session_recording::RowRecord &record =
        session_recording::kRecordOfRow[static_cast<std::size_t>(&row - kCommandTable.data())];
    if (record.change != session_recording::Change::kNothing) {
      Begin(row, record, arguments);
    }
  }
  void RowEnded() noexcept {
    if (row_ != nullptr) {
      End();
    }
  }
  // After every command, run or not.
  void CommandEnded() noexcept {
    if (!recorded_ && !file_.WantsEveryCommand()) {
      return;
    }
    recorded_ = false;
    if (!textsKnown_) {
      MeasureTexts();
    }
    const std::uint64_t snapshot = session_format::kSnapshotOverhead + texts_[0] + texts_[1];
    if (file_.CommandEnded(List(0), List(1), snapshot, copies_)) {
      copies_ = 0;
    }
  }

  // Writes what is pending, and syncs it before a wait for the keyboard.
  void BeforeDelivery() noexcept override;

private:
  struct Before {
    std::int32_t count[2] = {0, 0};
    bool atBase[2] = {true, true};
    std::uint64_t removed = 0; // what the text a deletion takes adds to a snapshot
  };

  void Begin(const CommandRow &row, const session_recording::RowRecord &record,
             const Arguments &arguments) noexcept;
  void End() noexcept;
  // Measured when first needed: a session that only reads its lists never walks them.
  void MeasureTexts() noexcept;
  void Capture() noexcept;
  // `text` only for the operations that add one.
  void RecordOperation(std::size_t side, session_format::Kind kind,
                       std::string_view text = {}) noexcept;
  void RecordTexts(unsigned char which) noexcept;
  stringlist::StringList &List(std::size_t side) const noexcept { return *lists_[side]; }

  SessionFile &file_;
  stringlist::StringList *lists_[2];
  const InputSource &source_;
  ConsoleOutput &out_;
  // What each list's texts add to a snapshot, once known (the changes before are in them).
  std::uint64_t texts_[2] = {0, 0};
  bool textsKnown_ = false;
  std::uint64_t copies_ = 0; // texts copied by += and = since the last snapshot
  bool recorded_ = false;    // a record was made since the last command ended

  // The row that runs.
  const CommandRow *row_ = nullptr; // none: no row runs, or one that changes nothing
  const session_recording::RowRecord *record_ = nullptr;
  const Arguments *arguments_ = nullptr;
  Before before_{};
  bool captured_ = false;
};
