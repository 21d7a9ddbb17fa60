// The session file as a killed program or a power cut leaves it. Kills: a session fed command by
// command, killed at a thousand random moments, each time restarted with the same file, which
// must hold the commands whose output the test had read, or one more. Power cuts: the program's
// writes, syncs and renames recorded by an interposed library, the file rebuilt as a power cut at
// every point would leave it (any prefix of what was not synced, the last write torn), read back:
// always a command boundary, never older than the last sync, synced before every wait for the
// keyboard and within a second of every change.
#include "../list/storage_support.h"
#include "child_process.h"
#include "list_helpers.h"
#include "memory_source.h"
#include "program_end.h"
#include "pseudo_terminal.h"
#include "scripted_streams.h"
#include "session.h"
#include "session_format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;
using stringlist::StringList;
using Status = session_format::Resumed::Status;

constexpr auto kDeadline = 60s;
constexpr std::string_view kDump =
    "1NumOfElements\n1PrintState\n1GetCurIndex\n2NumOfElements\n2PrintState\n2GetCurIndex\nExit\n";

// The lists from the output of kDump, whose texts hold neither '>' nor a line feed.
std::optional<ListsState> ReadDump(std::string_view out) {
  ListsState state;
  const auto line = [&out](std::string &into) {
    const std::size_t feed = out.find('\n');
    if (feed == std::string_view::npos) {
      return false;
    }
    into = out.substr(0, feed);
    out.remove_prefix(feed + 1);
    return true;
  };
  const auto prompt = [&out] {
    if (!out.starts_with(">")) {
      return false;
    }
    out.remove_prefix(1);
    return true;
  };
  const auto number = [&](int &value) {
    std::string text;
    if (!prompt() || !line(text) || text.empty()) {
      return false;
    }
    value = std::atoi(text.c_str());
    return true;
  };
  const auto list = [&](std::vector<std::string> &texts, int &current) {
    int count = 0;
    if (!number(count) || !prompt()) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      std::string text;
      if (!line(text)) {
        return false;
      }
      texts.push_back(text);
    }
    return number(current);
  };
  if (!list(state.texts1, state.current1) || !list(state.texts2, state.current2) || out != ">") {
    return std::nullopt;
  }
  return state;
}

// The lists as the session's rows leave them, command by command: the list operations applied
// as the rows apply them, without the program.
class Model {
public:
  Model(std::string big) : big_(std::move(big)) {}

  void Set(const ListsState &state) {
    list1_ = ListAt(state.texts1, state.current1);
    list2_ = ListAt(state.texts2, state.current2);
  }
  ListsState State() const { return StateOf(list1_, list2_); }

  // One command's lines: the keyword, then its arguments.
  void Apply(const std::vector<std::string> &lines) {
    const std::string &keyword = lines[0];
    StringList &list = keyword[0] == '1' ? list1_ : list2_;
    StringList &other = keyword[0] == '1' ? list2_ : list1_;
    const std::string row = keyword.substr(1);
    const auto index = [&lines](std::size_t i) { return std::atoi(lines[i].c_str()); };
    if (row == "AddToTail") {
      list.AddToTail(lines[1].c_str());
    } else if (row == "AddToHead") {
      list.AddToHead(lines[1].c_str());
    } else if (row == "InsAfter") {
      list.InsAfter(lines[1].c_str());
    } else if (row == "Delete") {
      list.Delete(index(1));
    } else if (row == "DeleteCurrent") {
      list.DeleteCurrent();
    } else if (row == "GoToNext") {
      list.GoToNext();
    } else if (row == "GoToPrev") {
      list.GoToPrev();
    } else if (row == "GoToIndex") {
      list.GoToIndex(index(1));
    } else if (row == "MoveForward") {
      list.MoveForward();
    } else if (row == "swap") {
      list.swap(index(1), index(2));
    } else if (row == "Clean") {
      list.Clean();
    } else if (row == "=2" || row == "=1") {
      list = other;
    } else if (row == "+=2" || row == "+=1") {
      list += other;
    } else if (row == "qsort") {
      list.qsort(std::strcmp);
    } else if (row == "restore") {
      list.restore(big_.c_str());
    } else {
      ADD_FAILURE() << "the model has no row " << keyword;
    }
  }

private:
  std::string big_;
  StringList list1_;
  StringList list2_;
};

using Command = std::vector<std::string>;

std::string InputOf(const Command &command) {
  std::string input;
  for (const std::string &line : command) {
    input += line + "\n";
  }
  return input;
}

// Commands of every kind of record, and restores and copies of a few thousand texts, which
// write long records and make the file be rewritten now and then.
Command RandomCommand(std::mt19937 &random, const ListsState &state, const std::string &big,
                      int &serial) {
  const auto text = [&serial] { return std::string("t").append(std::to_string(serial++)); };
  const auto index = [&random](std::size_t count) {
    return std::to_string(static_cast<int>(random() % (count + 3)) - 1);
  };
  const std::size_t count1 = state.texts1.size();
  switch (random() % 17) {
  case 0:
  case 1:
    return {"1AddToTail", text()};
  case 2:
    return {"2AddToHead", text()};
  case 3:
    return {"1InsAfter", text()};
  case 4:
    return {"1Delete", index(count1)};
  case 5:
    return {"1DeleteCurrent"};
  case 6:
    return {"1GoToNext"};
  case 7:
    return {"2GoToPrev"};
  case 8:
    return {"1MoveForward"};
  case 9:
    return {"1swap", index(count1), index(count1)};
  case 10:
    return {"1GoToIndex", index(count1)};
  case 11:
    return {"2qsort"};
  case 12:
    return {"1restore", big};
  case 13:
    return {"1Clean"};
  case 14:
    return state.texts2.size() < 6000 ? Command{"2+=1"} : Command{"2Clean"};
  case 15:
    return {"1=2"};
  default:
    return {"2Clean"};
  }
}

// Reads the program's output onto `seen` until it holds `prompts` command prompts; false when
// the output ends first.
bool ReadUntilPrompts(ChildProcess &child, std::string &seen, std::ptrdiff_t prompts) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::count(seen.begin(), seen.end(), '>') < prompts) {
    if (child.OutputEnded() || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    seen += child.ReadAvailableOutput(100ms);
  }
  return true;
}

class SessionCrash : public StorageDirectory {
protected:
  void SetUp() override {
    // 3000 texts of about 100 bytes: a restore of them is a long record, and a few make the file
    // be rewritten.
    Texts texts;
    for (int i = 0; i < 3000; ++i) {
      texts.push_back("big" + std::to_string(i) + std::string(90, 'b'));
    }
    Write(Path("big"), ImageOf(texts));
  }

  std::string File() const { return Path("session"); }

  // A new start with the file, and what it says on standard error.
  std::optional<ListsState> Restart(std::string &err) const {
    ChildProcess child(STRINGLIST_BINARY, {.arguments = {"-s", File()}});
    const ChildProcess::Result result = child.Finish(kDump, kDeadline);
    err = result.err;
    EXPECT_EQ(0, result.exitCode) << result.err;
    return ReadDump(result.out);
  }
};

#if defined(__SANITIZE_ADDRESS__)
// A program built with the sanitizers starts several times slower: fewer trials keep the
// sanitizer build's run of the suite within bounds.
constexpr int kKillTrials = 300;
#else
constexpr int kKillTrials = 1000;
#endif

TEST_F(SessionCrash, KilledAtAThousandMomentsEachRestartFindsTheCommandsShownOrOneMore) {
  constexpr int kTrials = kKillTrials;
  constexpr int kCommandsPerTrial = 12;
  std::mt19937 random(30);
  Model model(Path("big"));
  ListsState state;
  int serial = 0;
  // One trial without a kill gives the span over which the kills are spread.
  std::chrono::microseconds span{};
  int torn = 0;
  int rewritten = 0;
  int afterTheLast = 0;
  int beforeTheFirst = 0;
  std::vector<std::string> broken;
  // A loaded machine can spread the kills so that none lands in a write or after a rewrite:
  // trials go on, up to as many again, until both have been seen.
  const auto moreTrials = [&](int next) {
    return next <= kTrials || ((torn == 0 || rewritten == 0) && next <= 2 * kTrials);
  };
  int trial = 0;
  for (; moreTrials(trial) && broken.empty(); ++trial) {
    std::vector<Command> commands;
    {
      Model ahead(Path("big"));
      ahead.Set(state);
      for (int i = 0; i < kCommandsPerTrial; ++i) {
        commands.push_back(RandomCommand(random, ahead.State(), Path("big"), serial));
        ahead.Apply(commands.back());
      }
    }
    std::vector<ListsState> expected{state};
    model.Set(state);
    for (const Command &command : commands) {
      model.Apply(command);
      expected.push_back(model.State());
    }
    const ino_t inodeBefore = std::filesystem::exists(File()) ? Status(File()).st_ino : 0;
    ChildProcess child(STRINGLIST_BINARY, {.arguments = {"-s", File()}});
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::thread killer;
    // Kills come at random moments while the commands run, spread over the time they took
    // before; one in ten while the program starts and reads its file; three in ten as soon as
    // the file has changed size a few times, which is most likely while it is written.
    if (trial > 0) {
      const unsigned mode = random() % 10;
      const auto moment = std::chrono::microseconds(random() % (span.count() + 1));
      const int changes = 1 + static_cast<int>(random() % 8);
      const std::string file = File();
      killer = std::thread([&child, &done, &started, moment, mode, changes, file] {
        const auto size = [&file] {
          struct stat info {};
          return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
        };
        while (mode != 0 && !done.load() && !started.load()) {
          std::this_thread::sleep_for(10us);
        }
        if (mode <= 3 && mode != 0) {
          off_t last = size();
          for (int seen = 0; seen < changes && !done.load();) {
            const off_t now = size();
            seen += now != last ? 1 : 0;
            last = now;
          }
        } else {
          const auto until = std::chrono::steady_clock::now() + moment / (mode == 0 ? 4 : 1);
          while (!done.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10us);
          }
        }
        ::kill(child.Pid(), SIGKILL);
      });
    }
    std::string seen;
    int sent = 0;
    bool alive = ReadUntilPrompts(child, seen, 1);
    started = true;
    const auto start = std::chrono::steady_clock::now();
    for (const Command &command : commands) {
      if (!alive) {
        break;
      }
      child.Send(InputOf(command));
      ++sent;
      alive = ReadUntilPrompts(child, seen, sent + 1);
    }
    if (alive) {
      // The time the commands took, as it moves with the lists' size.
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      span = trial == 0 ? took : (span * 3 + took) / 4;
    }
    if (trial == 0) {
      ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
      std::string err;
      state = Restart(err).value_or(ListsState{});
      ASSERT_EQ(expected.back(), state) << "a whole session was not resumed";
      continue;
    }
    if (alive) {
      ++afterTheLast;
    }
    done = true;
    killer.join();
    const ChildProcess::Result end = child.Finish("", kDeadline);
    seen += end.out;
    // The prompt before the first command, then one after each command that was done and shown.
    const auto shown = std::count(seen.begin(), seen.end(), '>') - 1;
    beforeTheFirst += shown < 0 ? 1 : 0;
    const int read = static_cast<int>(std::max<std::ptrdiff_t>(shown, 0));
    std::string err;
    const std::optional<ListsState> resumed = Restart(err);
    if (!resumed) {
      broken.push_back("trial " + std::to_string(trial) + ": no lists: " + err);
      break;
    }
    torn += err.find("was cut short") != std::string::npos ? 1 : 0;
    rewritten += Status(File()).st_ino != inodeBefore ? 1 : 0;
    const bool asShown = *resumed == expected[static_cast<std::size_t>(read)];
    const bool oneMore = read < sent && *resumed == expected[static_cast<std::size_t>(read) + 1];
    if (!asShown && !oneMore) {
      broken.push_back("trial " + std::to_string(trial) + ": " + std::to_string(read) +
                       " commands shown of " + std::to_string(sent) + " sent, resumed " +
                       Describe(*resumed) + ", expected " +
                       Describe(expected[static_cast<std::size_t>(read)]));
    }
    state = *resumed;
  }
  std::printf("kill trials: %d over %lld us each; restarts that dropped a record cut short: %d; "
              "files rewritten: %d; killed before the first prompt: %d, after the last command: "
              "%d\n",
              trial - 1, static_cast<long long>(span.count()), torn, rewritten, beforeTheFirst,
              afterTheLast);
  EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
  EXPECT_GT(torn, 0) << "no kill landed inside a write";
  EXPECT_GT(rewritten, 0) << "the file was never rewritten";
}

// ---- Power cuts ----

// One line of the recorder's log (write_recorder.cpp).
struct Event {
  char kind = 0;
  std::int64_t time = 0; // nanoseconds
  std::uint64_t inode = 0;
  std::uint64_t offset = 0; // a write's; a truncation's length; a read's byte count
  std::string bytes;
};

std::vector<Event> ReadLog(const std::string &path) {
  std::vector<Event> events;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    Event event;
    fields >> event.kind >> event.time;
    if (event.kind == 'W') {
      std::string hex;
      fields >> event.inode >> event.offset >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        event.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
    } else if (event.kind == 'T') {
      fields >> event.inode >> event.offset;
    } else if (event.kind == 'S' || event.kind == 'N') {
      fields >> event.inode;
    } else if (event.kind == 'R') {
      fields >> event.offset;
    }
    events.push_back(std::move(event));
  }
  return events;
}

void ApplyTo(std::string &content, const Event &event, std::size_t torn) {
  if (event.kind == 'T') {
    content.resize(event.offset);
    return;
  }
  const std::size_t size = std::min(torn, event.bytes.size());
  if (content.size() < event.offset + size) {
    content.resize(event.offset + size);
  }
  std::copy_n(event.bytes.begin(), size,
              content.begin() + static_cast<std::ptrdiff_t>(event.offset));
}

// What a file's bytes resume to; none when a start would refuse them.
std::optional<ListsState> Decode(const std::string &bytes) {
  MemorySource source(bytes);
  StringList list1;
  StringList list2;
  const auto resumed = session_format::Resume(source, bytes.size(), list1, list2);
  if (resumed.status != Status::kResumed && resumed.status != Status::kTorn &&
      resumed.status != Status::kEmpty) {
    return std::nullopt;
  }
  return StateOf(list1, list2);
}

// The files as a power cut leaves them: for each file, what its last sync made durable and the
// writes since; for the name, the file a directory sync made durable and those renamed to it
// since.
class PowerCuts {
public:
  PowerCuts(const std::vector<ListsState> &states, const std::vector<std::size_t> &inputEnds)
      : states_(states), inputEnds_(inputEnds) {}

  // Replays the log; false with `why` at the first image that breaks a promise.
  bool Replay(const std::vector<Event> &events, bool typed, std::string &why) {
    for (std::size_t at = 0; at < events.size(); ++at) {
      const Event &event = events[at];
      switch (event.kind) {
      case 'W':
      case 'T':
        ApplyTo(current_[event.inode], event, event.bytes.size());
        pending_[event.inode].push_back(&event);
        if (event.kind == 'W' && !CheckWrite(event, why)) {
          return false;
        }
        break;
      case 'S':
        synced_[event.inode] = current_[event.inode];
        pending_[event.inode].clear();
        NoteDurable(event.time);
        break;
      case 'N':
        names_.push_back(event.inode);
        break;
      case 'D':
        if (!names_.empty()) {
          durable_ = names_.back();
        }
        names_.clear();
        NoteDurable(event.time);
        break;
      case 'R':
        // The commands whose input was read before this read have run: a line is handled
        // before the next one is read.
        if (typed && !CheckWait(why)) {
          return false;
        }
        consumed_ += event.offset;
        break;
      default:
        break;
      }
      if (!why.empty()) {
        return false;
      }
      ++checked_;
    }
    return true;
  }

  std::size_t Images() const { return images_; }

  // When the first `commands` commands were first all durable; -1: never.
  std::int64_t DurableAt(std::size_t commands) const {
    for (const auto &[time, index] : durablePoints_) {
      if (index >= commands) {
        return time;
      }
    }
    return -1;
  }

private:
  void NoteDurable(std::int64_t time) {
    if (const std::optional<std::size_t> index = DurableIndex()) {
      durablePoints_.emplace_back(time, *index);
    }
  }

  // Commands whose input has all been read: those that can have run.
  std::size_t Completed() const {
    return static_cast<std::size_t>(
        std::upper_bound(inputEnds_.begin(), inputEnds_.end(), consumed_) - inputEnds_.begin());
  }

  std::optional<std::size_t> IndexOf(const ListsState &state) const {
    const auto found = std::find(states_.begin(), states_.end(), state);
    if (found == states_.end()) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(found - states_.begin());
  }

  // The state the durable file resumes to: what no power cut can take away.
  std::optional<std::size_t> DurableIndex() const {
    if (durable_ == 0) {
      return 0;
    }
    const auto found = synced_.find(durable_);
    const std::optional<ListsState> state = Decode(found == synced_.end() ? "" : found->second);
    return state ? IndexOf(*state) : std::nullopt;
  }

  // Every image a power cut right after `write` can leave: each file the name may lead to,
  // with its durable bytes, the writes up to this one, and this one torn at some bytes.
  bool CheckWrite(const Event &write, std::string &why) {
    const std::optional<std::size_t> lower = DurableIndex();
    if (!lower) {
      why = "the durable file is not a state of the session";
      return false;
    }
    const std::size_t upper = Completed();
    std::vector<std::uint64_t> names = names_;
    names.push_back(durable_);
    for (const std::uint64_t inode : names) {
      if (inode != write.inode) {
        continue;
      }
      std::string base = synced_.count(inode) != 0 ? synced_.at(inode) : std::string();
      const std::vector<const Event *> &ops = pending_[inode];
      for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
        ApplyTo(base, *ops[i], ops[i]->bytes.size());
      }
      std::vector<std::size_t> cuts = {0, 1, write.bytes.size() / 2, write.bytes.size()};
      for (std::size_t cut = 4; cut < write.bytes.size(); cut += 1 + write.bytes.size() / 24) {
        cuts.push_back(cut);
      }
      for (const std::size_t cut : cuts) {
        std::string image = base;
        ApplyTo(image, write, cut);
        ++images_;
        const std::optional<ListsState> state = Decode(image);
        const std::optional<std::size_t> index = state ? IndexOf(*state) : std::nullopt;
        if (!index || *index < *lower || *index > upper) {
          why = "a power cut after " + std::to_string(checked_) + " events, the write of " +
                std::to_string(write.bytes.size()) + " bytes at " + std::to_string(write.offset) +
                " cut at " + std::to_string(cut) + ": " +
                (!state   ? "refused"
                 : !index ? "not a state of the session"
                          : "command " + std::to_string(*index) + " outside " +
                                std::to_string(*lower) + ".." + std::to_string(upper));
          return false;
        }
      }
    }
    return true;
  }

  // Before a wait for the keyboard everything done is durable.
  bool CheckWait(std::string &why) {
    const std::optional<std::size_t> durable = DurableIndex();
    ++images_;
    if (!durable || *durable != Completed()) {
      why = "at a wait for the keyboard after " + std::to_string(checked_) + " events, " +
            std::to_string(Completed()) + " commands were done but the durable file holds " +
            (durable ? std::to_string(*durable) : std::string("no state of the session"));
      return false;
    }
    return true;
  }

  const std::vector<ListsState> &states_;
  const std::vector<std::size_t> &inputEnds_;
  std::map<std::uint64_t, std::string> current_;
  std::map<std::uint64_t, std::string> synced_;
  std::map<std::uint64_t, std::vector<const Event *>> pending_;
  std::uint64_t durable_ = 0;
  std::vector<std::uint64_t> names_;
  std::uint64_t consumed_ = 0;
  std::size_t checked_ = 0;
  std::size_t images_ = 0;
  std::vector<std::pair<std::int64_t, std::size_t>> durablePoints_;
};

// When the first event of `kind` (for 'S', of `inode`) after `at` came; -1: none did.
std::int64_t NextTime(const std::vector<Event> &events, std::size_t at, char kind,
                      std::uint64_t inode = 0) {
  for (std::size_t next = at + 1; next < events.size(); ++next) {
    const Event &later = events[next];
    if (later.kind == kind && (kind != 'S' || later.inode == inode)) {
      return later.time;
    }
  }
  return -1;
}

std::string Late(std::int64_t done, std::int64_t since) {
  return done < 0 ? std::string("never") : std::to_string((done - since) / 1000000) + " ms later";
}

// Every write reaches the disk within a second: a sync of its file follows, or a directory
// sync that made a rewrite of it durable; and a name that leads to another file than it did
// (a new one, a rewrite) is made durable by a directory sync within a second too.
std::string LateSync(const std::vector<Event> &events) {
  constexpr std::int64_t kSecond = 1000000000;
  std::uint64_t durableName = 0;
  std::uint64_t named = 0;
  for (std::size_t at = 0; at < events.size(); ++at) {
    const Event &event = events[at];
    if (event.kind == 'D') {
      durableName = named;
    } else if (event.kind == 'N') {
      named = event.inode;
      const std::int64_t synced = NextTime(events, at, 'D');
      if (named != 0 && named != durableName && (synced < 0 || synced - event.time > kSecond)) {
        return "the name of a new file was made durable " + Late(synced, event.time);
      }
    } else if (event.kind == 'W') {
      const std::int64_t fileSync = NextTime(events, at, 'S', event.inode);
      const std::int64_t directorySync = NextTime(events, at, 'D');
      const std::int64_t synced = fileSync < 0 || directorySync < 0
                                      ? std::max(fileSync, directorySync)
                                      : std::min(fileSync, directorySync);
      if (synced < 0 || synced - event.time > kSecond) {
        return "a write of " + std::to_string(event.bytes.size()) + " bytes was synced " +
               Late(synced, event.time);
      }
    }
  }
  return "";
}

// The list that Test04 takes a second or more for, in the build at hand.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLongTest04 = 600;
#else
constexpr int kLongTest04 = 5000;
#endif

class SessionPowerCut : public SessionCrash {
protected:
  // Restores a long list and assigns a short one over it, so that the file is rewritten; then
  // commands that each leave the lists as they never were before, some of them after a pause longer
  // than the second in which a change must be synced.
  void SetUp() override {
    SessionCrash::SetUp();
    Texts texts;
    for (int i = 0; i < 90000; ++i) {
      texts.push_back("long" + std::to_string(i));
    }
    Write(Path("long"), ImageOf(texts));
    commands_ = {{"2AddToTail", "kept"}, {"1restore", Path("long")}, {"1=2"}};
    std::mt19937 random(3);
    int serial = 0;
    static const char *const kMoves[] = {"1GoToNext", "1GoToPrev", "2GoToNext"};
    for (int i = 0; i < 60; ++i) {
      commands_.push_back(
          {i % 3 == 0 ? "2AddToHead" : "1AddToTail", "p" + std::to_string(serial++)});
      commands_.push_back({kMoves[random() % std::size(kMoves)]});
    }
    commands_.push_back({"1swap", "1", "3"});
    commands_.push_back({"2qsort"});
    commands_.push_back({"1Delete", "2"});
    // Last, a change and then a command that runs for a second or more (Test04 moves a text
    // 300000 times round the list): the change must be synced meanwhile.
    Texts medium;
    for (int i = 0; i < kLongTest04; ++i) {
      medium.push_back("m" + std::to_string(i));
    }
    Write(Path("medium"), ImageOf(medium));
    commands_.push_back({"1restore", Path("medium")});
    commands_.push_back({"2AddToTail", "batch"});
    commands_.push_back({"1Test04"});
    // The reference: the lists after each command, run in-process without a file.
    std::string script;
    for (const Command &command : commands_) {
      script += InputOf(command);
      inputEnds_.push_back(script.size());
    }
    StringOutput out;
    scripted::ScriptedSource source(script);
    states_ = {ListsState{}};
    RunSession(source, out,
               {.afterEachCommand = [this](const StringList &list1, const StringList &list2) {
                 states_.push_back(StateOf(list1, list2));
               }});
    ASSERT_EQ(commands_.size() + 1, states_.size());
    for (std::size_t i = 1; i < states_.size(); ++i) {
      ASSERT_TRUE(std::find(states_.begin(), states_.begin() + static_cast<std::ptrdiff_t>(i),
                            states_[i]) == states_.begin() + static_cast<std::ptrdiff_t>(i))
          << "command " << i << " leaves the lists as an earlier one did";
    }
  }

  std::vector<std::string> Recording() const {
    return {"LD_PRELOAD=" + std::string(STRINGLIST_WRITE_RECORDER),
            "STRINGLIST_RECORD_LOG=" + Path("log"), "STRINGLIST_RECORD_NAME=" + File(),
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  }

  // `changed`: when the commands before the last two were sent, whose records then wait in
  // the program while the last one runs; 0: not so.
  void ExpectEveryPowerCutResumesAsPromised(bool typed, std::int64_t changed = 0) {
    const std::vector<Event> events = ReadLog(Path("log"));
    ASSERT_GT(events.size(), commands_.size());
    PowerCuts cuts(states_, inputEnds_);
    std::string why;
    EXPECT_TRUE(cuts.Replay(events, typed, why)) << why;
    if (changed != 0) {
      const std::int64_t durable = cuts.DurableAt(commands_.size() - 1);
      EXPECT_GT(durable, 0) << "the change before the long command was never synced";
      EXPECT_LE(durable - changed, 1000000000) << "synced " << (durable - changed) / 1000000
                                               << " ms after the change, while a command ran";
    }
    EXPECT_GT(cuts.Images(), 500u);
    EXPECT_EQ("", LateSync(events));
    std::string err;
    EXPECT_EQ(states_.back(), Restart(err).value_or(ListsState{}));
  }

  // A session killed right after its changes were shown: their records may be in the page
  // cache alone. Returns what the file resumes to.
  std::optional<ListsState> LeaveAKilledSession() const {
    ChildProcess first(STRINGLIST_BINARY, {.arguments = {"-s", File()}});
    std::string seen;
    first.Send("1AddToTail\nfirst\n1restore\n" + Path("big") + "\n2AddToTail\nlast\n");
    EXPECT_TRUE(ReadUntilPrompts(first, seen, 4));
    ::kill(first.Pid(), SIGKILL);
    EXPECT_EQ(SIGKILL, first.Finish("", kDeadline).signal);
    std::optional<ListsState> left = Decode(Read(File()));
    EXPECT_TRUE(left.has_value() && left->texts2 == std::vector<std::string>{"last"});
    return left;
  }

  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The file of `inode`, resumed by a session that started no later than `started` and changed
  // nothing, was synced within a second of the start before anything else was written to it,
  // and before `shown` (when not 0), when its first prompt was seen at the terminal.
  void ExpectTheResumedFileSyncedInTime(std::uint64_t inode, std::int64_t started,
                                        std::int64_t shown) {
    const std::vector<Event> events = ReadLog(Path("log"));
    const auto synced = std::find_if(events.begin(), events.end(), [&](const Event &event) {
      return event.kind == 'S' && event.inode == inode;
    });
    ASSERT_NE(events.end(), synced) << "the resumed file was never synced";
    EXPECT_LE(synced->time - started, 1000000000)
        << "synced " << (synced->time - started) / 1000000 << " ms after the start";
    EXPECT_TRUE(std::none_of(events.begin(), synced, [&](const Event &event) {
      return (event.kind == 'W' || event.kind == 'T') && event.inode == inode;
    })) << "the file changed before its sync, which then covered more than was resumed";
    if (shown != 0) {
      EXPECT_LE(synced->time, shown) << "the prompt was shown " << (synced->time - shown) / 1000000
                                     << " ms before the resumed file was synced";
    }
  }

  std::vector<Command> commands_;
  std::vector<std::size_t> inputEnds_; // where each command's input ends
  std::vector<ListsState> states_;
};

// Piped: the clock syncs, at least once in every second after a change.
TEST_F(SessionPowerCut, PipedEveryPowerCutResumesAtACommandBoundaryNoOlderThanTheLastSync) {
  ChildProcess child(STRINGLIST_BINARY, {.arguments = {"-s", File()}, .environment = Recording()});
  std::string seen;
  ASSERT_TRUE(ReadUntilPrompts(child, seen, 1));
  const std::size_t last = commands_.size() - 2;
  for (std::size_t i = 0; i < last; ++i) {
    child.Send(InputOf(commands_[i]));
    ASSERT_TRUE(ReadUntilPrompts(child, seen, static_cast<std::ptrdiff_t>(i) + 2));
    if (i == 10 || i == 60) {
      std::this_thread::sleep_for(1200ms); // a change waits for the clock
    }
  }
  // The change and the long command at once: the change's record waits in the program, as
  // no output is delivered until the command has run.
  const std::int64_t changed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
  child.Send(InputOf(commands_[last]) + InputOf(commands_[last + 1]));
  ASSERT_TRUE(ReadUntilPrompts(child, seen, static_cast<std::ptrdiff_t>(commands_.size()) + 1));
  ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
  ExpectEveryPowerCutResumesAsPromised(false, changed);
}

// Piped, without a rewrite: the name of the new file is made durable within a second too, while
// the session waits for more input.
TEST_F(SessionPowerCut, PipedANewFilesNameIsDurableWithinASecond) {
  ChildProcess child(STRINGLIST_BINARY, {.arguments = {"-s", File()}, .environment = Recording()});
  std::string seen;
  child.Send("1AddToTail\nfirst\n");
  ASSERT_TRUE(ReadUntilPrompts(child, seen, 2));
  std::this_thread::sleep_for(1500ms);
  ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
  EXPECT_EQ("", LateSync(ReadLog(Path("log"))));
  std::string err;
  EXPECT_EQ((ListsState{{"first"}, 0, {}, 0}), Restart(err).value_or(ListsState{}));
}

// The next start after a kill shows the lists as resumed: they are durable within a second of
// it, though it changes nothing.
TEST_F(SessionPowerCut, PipedAResumedFileIsDurableWithinASecondOfTheStart) {
  const std::optional<ListsState> left = LeaveAKilledSession();
  ASSERT_TRUE(left.has_value());
  const std::uint64_t inode = Status(File()).st_ino;
  const std::int64_t started = Now();
  ChildProcess child(STRINGLIST_BINARY, {.arguments = {"-s", File()}, .environment = Recording()});
  std::string seen;
  ASSERT_TRUE(ReadUntilPrompts(child, seen, 1));
  std::this_thread::sleep_for(1500ms);
  ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
  ExpectTheResumedFileSyncedInTime(inode, started, 0);
  std::string err;
  EXPECT_EQ(*left, Restart(err).value_or(ListsState{}));
}

// At a terminal the resumed lists are durable before the first wait for the keyboard.
TEST_F(SessionPowerCut, TypedAResumedFileIsDurableBeforeTheFirstWaitForTheKeyboard) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  const std::optional<ListsState> left = LeaveAKilledSession();
  ASSERT_TRUE(left.has_value());
  const std::uint64_t inode = Status(File()).st_ino;
  const std::int64_t started = Now();
  std::int64_t shown = 0;
  {
    pseudo_terminal::Home home;
    pseudo_terminal::Terminal terminal(home,
                                       {.arguments = {"-s", File()}, .environment = Recording()});
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    shown = Now();
    std::this_thread::sleep_for(1500ms);
    terminal.Type("Exit\r");
    EXPECT_EQ(0, terminal.ExitStatus());
  }
  ExpectTheResumedFileSyncedInTime(inode, started, shown);
  std::string err;
  EXPECT_EQ(*left, Restart(err).value_or(ListsState{}));
}

// At a terminal: synced before every wait for the keyboard too.
TEST_F(SessionPowerCut, TypedEveryWaitForTheKeyboardFindsEverythingDoneDurable) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  pseudo_terminal::Home home;
  pseudo_terminal::Terminal terminal(home,
                                     {.arguments = {"-s", File()}, .environment = Recording()});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntilText(">"));
  for (const Command &command : commands_) {
    for (const std::string &line : command) {
      ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
      const std::size_t start = terminal.Text().size();
      terminal.Type(line + "\r");
      ASSERT_TRUE(terminal.ReadUntil([&] {
        const std::string text = terminal.Text();
        const std::size_t feed = text.find('\n', start);
        return feed != std::string::npos &&
               pseudo_terminal::EndsAtPrompt(std::string_view(text).substr(feed + 1));
      })) << terminal.Text();
    }
  }
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
  terminal.Type("Exit\r");
  EXPECT_EQ(0, terminal.ExitStatus());
  ExpectEveryPowerCutResumesAsPromised(true);
}
} // namespace
