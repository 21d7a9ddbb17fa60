// The session file (-s FILE): both lists kept in a file of the program's own format, so that a
// later run with the same file resumes them however this one ends. One program at a time keeps
// a file. What it records comes from the session loop (session_recorder.h); the format is
// session_format.h's.
#pragma once

#include "error_lines.h"
#include "session_format.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <stringlist/string_list.h>
#include <sys/types.h>

class SessionFile {
public:
  // The clock syncs at most this long after a change was written (the file is synced within a
  // second of any change: half of it for the write, half for a slow sync).
  static constexpr long kClockPeriodMilliseconds = 500;
  // A file is rewritten as a snapshot once it holds more than twice one plus this.
  static constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  // The longest text of an operation: a line of the console's. Its record fits the buffer, and
  // resuming reads it where it lies.
  static constexpr std::size_t kMaxText = 1023;
  static constexpr std::size_t kMaxOperationRecord =
      session_format::MaxOperationRecordSize(kMaxText);
  static_assert(kMaxOperationRecord <= kBufferSize);
  // ... and once the texts copied by += and = since the last snapshot exceed its texts by this.
  static constexpr std::uint64_t kCopySlack = std::uint64_t{1} << 20;
  // The clock syncs at once when this much was written since the last sync.
  static constexpr std::uint64_t kEarlySync = std::uint64_t{1} << 20;

  // `errors` gets the line about a dropped record and the one about a file no longer kept.
  SessionFile(std::string name, ErrorLines &errors);
  ~SessionFile(); // finishes, if the session did not
  SessionFile(const SessionFile &) = delete;
  SessionFile &operator=(const SessionFile &) = delete;

  // Opens the file, or creates it (mode 0600, both lists empty), takes it for this program, and
  // reads both lists from it. False when it cannot be kept: Refusal() says why, and a file that
  // was there is as it was. A last record cut short is dropped with one line on `errors`.
  bool Open();
  const std::string &Refusal() const noexcept { return refusal_; }
  const std::string &Name() const noexcept { return name_; }

  // Whether `name` leads to the file this session keeps (through a link or another name of it
  // too). The session's own thread only.
  bool IsReachedBy(const char *name) const noexcept;

  // Hands over the lists read by Open (into empty lists): from now on the session changes them
  // and records each change here.
  void TakeLists(stringlist::StringList &list1, stringlist::StringList &list2) noexcept;

  // A change, gathered until it is written (at the latest before output is delivered, or by
  // the clock). Allocates nothing. A text longer than kMaxText ends the keeping (EMSGSIZE).
  void Append(const session_format::Operation &operation) noexcept;
  // The texts and current positions of the lists that `which` names.
  void AppendLists(unsigned char which, const stringlist::StringList &list1,
                   const stringlist::StringList &list2) noexcept;

  // Writes every change gathered; syncs them too when `sync`.
  void WritePending(bool sync) noexcept;

  // At the end of each command: rewrites the file as a snapshot of the lists when it holds
  // more than twice one (of `snapshotSize` bytes) plus kSlack, or when more than the snapshot's
  // texts plus 2^20 have been copied since the last one (`copies`, which a resumed session would
  // copy again). True when it did. Says once on `errors` that the file is no longer kept after
  // a write or a sync failed.
  bool CommandEnded(const stringlist::StringList &list1, const stringlist::StringList &list2,
                    std::uint64_t snapshotSize, std::uint64_t copies) noexcept {
    const std::uint64_t texts =
        static_cast<std::uint64_t>(list1.NumOfElements()) + list2.NumOfElements();
    const bool bounded = recorded_ <= 2 * snapshotSize + kSlack && copies <= texts + kCopySlack;
    if (bounded && !WantsEveryCommand()) {
      return false; // after most commands: nothing to do
    }
    return AfterCommand(list1, list2, bounded);
  }

  // Whether CommandEnded has work after a command that recorded nothing: without a clock
  // thread, or with a failure to report.
  bool WantsEveryCommand() const noexcept {
    return !clockRunning_ || (failure_.load(std::memory_order_relaxed) != 0 && !failureReported_);
  }

  // Writes and syncs what is left, stops the clock and lets the file go.
  void Finish() noexcept;

  // Whether the file is still kept: false after a write or sync failed.
  bool Kept() const noexcept { return failure_.load() == 0; }

private:
  bool OpenDescriptor();
  bool ReadLists();
  bool Begin();
  void StartClock() noexcept;
  void StopClock() noexcept;
  static void *Clock(void *self) noexcept;
  void RunClock() noexcept;
  // With the mutex held: writes the buffer's complete records.
  void WriteBufferLocked() noexcept;
  void SyncLocked(std::unique_lock<std::mutex> &lock) noexcept;
  bool WriteBytesLocked(const unsigned char *bytes, std::size_t size) noexcept;
  void DropPartLocked(std::uint64_t start) noexcept;
  void Fail(int error) noexcept;
  void ReportFailure() noexcept;
  bool Compact(const stringlist::StringList &list1, const stringlist::StringList &list2) noexcept;
  bool AfterCommand(const stringlist::StringList &list1, const stringlist::StringList &list2,
                    bool bounded) noexcept;
  void CheckClockWithoutThread() noexcept;

  std::string name_;
  ErrorLines &errors_;
  std::string refusal_;
  stringlist::StringList lists_[2]; // as read, until TakeLists

  std::mutex mutex_;             // the descriptor, the file's end, writing and syncing
  std::condition_variable wake_; // the clock's sleep, and the end of a sync
  int fd_ = -1;                  // under mutex_
  std::uint64_t end_ = 0;        // the file's size: where the next record goes; under mutex_
  // The file's, since it was opened or last rewritten; the session's own thread only.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::atomic<std::size_t> committed_{0}; // complete records gathered in buffer_
  std::size_t written_ = 0;               // of them, what is in the file; under mutex_
  bool unsynced_ = false;                 // under mutex_
  std::uint64_t syncedEnd_ = 0;           // the file's size when the last sync began; under mutex_
  bool syncSoon_ = false;                 // the clock is to sync at once; under mutex_
  int syncing_ = 0;                       // syncs under way without the mutex; under mutex_
  std::atomic<int> failure_{0};           // the errno that ended the keeping, else 0
  bool failureReported_ = false;
  bool open_ = false;
  bool finished_ = false;

  pthread_t clock_{};
  bool clockRunning_ = false;
  bool sizeLimited_ = false; // writes may meet a file size limit (SIGXFSZ)
  bool stopClock_ = false;   // under mutex_
  // Without a clock thread: when the oldest change not synced was gathered (0: none).
  std::int64_t unsyncedSince_ = 0;
  // The file's size once every record gathered is written; the session's own thread only.
  std::uint64_t recorded_ = 0;
  std::uint64_t compactionFloor_ = 0; // a failed rewrite is not tried again below this size
};
