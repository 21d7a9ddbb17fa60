// Long random sequences of element operations, run on a StringList and on a plain model of
// texts and a cursor, compared after every step.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::ErrorCode;
using stringlist::ResultCode;
using stringlist::StringList;

namespace {

// The list as a vector of texts from the head and the index of the current element, 0 when
// the current position is the base element. Written from the operations' contracts, with no
// ring: each operation says where the texts go and where the cursor ends.
struct Model {
  std::vector<std::string> texts;
  int current = 0;

  int Count() const { return static_cast<int>(texts.size()); }
  bool IsIndex(int index) const { return index >= 1 && index <= Count(); }
  // Inserts so that `text` becomes element `index`; the cursor stays on its element.
  void InsertAt(int index, const std::string &text) {
    texts.insert(texts.begin() + (index - 1), text);
    if (current >= index) {
      ++current;
    }
  }
  // Removes element `index`; a current element hands the cursor to its predecessor.
  void RemoveAt(int index) {
    texts.erase(texts.begin() + (index - 1));
    if (current >= index) {
      --current;
    }
  }

  ResultCode AddToHead(const std::string &text) {
    InsertAt(1, text);
    return 0;
  }
  ResultCode AddToTail(const std::string &text) {
    InsertAt(Count() + 1, text);
    return 0;
  }
  ResultCode InsAfter(const std::string &text) {
    InsertAt(current + 1, text);
    current = current + 1;
    return 0;
  }
  ResultCode InsBefore(const std::string &text) {
    const int index = current == 0 ? Count() + 1 : current;
    InsertAt(index, text);
    current = index;
    return 0;
  }
  ResultCode Insert(const std::string &text, int index) {
    if (index < 1 || index > Count() + 1) {
      return -3;
    }
    InsertAt(index, text);
    return 0;
  }
  ResultCode Delete(int index) {
    if (!IsIndex(index)) {
      return -1;
    }
    RemoveAt(index);
    return 0;
  }
  ResultCode DeleteCurrent() {
    if (Count() == 0) {
      return -1;
    }
    if (current == 0) {
      return -2;
    }
    RemoveAt(current);
    return 0;
  }
  ResultCode MoveForward() {
    if (Count() == 0) {
      return -1;
    }
    if (current == 0) {
      return -2;
    }
    if (current < Count()) {
      std::swap(texts[current - 1], texts[current]);
      ++current;
    } else { // the tail passes over base and becomes the head
      std::rotate(texts.begin(), texts.end() - 1, texts.end());
      current = 1;
    }
    return 0;
  }
  ResultCode MoveBackward() {
    if (Count() == 0) {
      return -1;
    }
    if (current == 0) {
      return -2;
    }
    if (current > 1) {
      std::swap(texts[current - 2], texts[current - 1]);
      --current;
    } else { // the head passes over base and becomes the tail
      std::rotate(texts.begin(), texts.begin() + 1, texts.end());
      current = Count();
    }
    return 0;
  }
  ResultCode Swap(int i, int j) {
    if (!IsIndex(i) || !IsIndex(j)) {
      return -1;
    }
    std::swap(texts[i - 1], texts[j - 1]);
    if (current == i) {
      current = j;
    } else if (current == j) {
      current = i;
    }
    return 0;
  }
  ResultCode Clean() {
    if (Count() == 0) {
      return -1;
    }
    texts.clear();
    current = 0;
    return 0;
  }
  ResultCode GoToHead() {
    if (Count() == 0) {
      return -1;
    }
    current = 1;
    return 0;
  }
  ResultCode GoToTail() {
    if (Count() == 0) {
      return -1;
    }
    current = Count();
    return 0;
  }
  // Base is one of the Count() + 1 positions of the ring.
  ResultCode GoToNext() {
    current = (current + 1) % (Count() + 1);
    return 0;
  }
  ResultCode GoToPrev() {
    current = (current + Count()) % (Count() + 1);
    return 0;
  }
  ResultCode GoToIndex(int index) {
    if (!IsIndex(index)) {
      return -1;
    }
    current = index;
    return 0;
  }

  int AtHead() const { return current == 0 ? -1 : current == 1 ? 1 : 0; }
  int AtTail() const { return current == 0 ? -1 : current == Count() ? 1 : 0; }
  // Query outcomes as text, so that a returned value and a thrown code compare alike.
  std::string CurrentText() const {
    return Count() == 0 || current == 0 ? "null" : "text " + texts[current - 1];
  }
  std::string LenOfCurrent() const {
    if (Count() == 0) {
      return "throws -1";
    }
    if (current == 0) {
      return "throws -2";
    }
    return "len " + std::to_string(texts[current - 1].size());
  }
  std::string Element(int index) const {
    return IsIndex(index) ? "text " + texts[index - 1] : "throws -1";
  }
  std::string LenOfElm(int index) const {
    return IsIndex(index) ? "len " + std::to_string(texts[index - 1].size()) : "throws -1";
  }
  std::string Output() const {
    std::string out;
    for (const std::string &text : texts) {
      out += text + '\n';
    }
    return out;
  }
};

// The list's answers in the model's form.
template <typename Call> std::string Outcome(const std::string &kind, Call call) {
  try {
    return kind + " " + std::to_string(call());
  } catch (const ErrorCode &code) {
    return "throws " + std::to_string(code);
  }
}
std::string CurrentText(const StringList &list) {
  const char *text = list.Current();
  return text == nullptr ? "null" : std::string("text ") + text;
}
std::string LenOfCurrent(const StringList &list) {
  return Outcome("len", [&] { return list.LenOfCurrent(); });
}
std::string Element(const StringList &list, int index) {
  try {
    return std::string("text ") + list[index];
  } catch (const ErrorCode &code) {
    return "throws " + std::to_string(code);
  }
}
std::string LenOfElm(const StringList &list, int index) {
  return Outcome("len", [&] { return list.LenOfElm(index); });
}

// Every query of the list against the model; by index at both ends and at one random index,
// which is out of range often enough (throwing is slow under the sanitizers).
::testing::AssertionResult SameState(const StringList &list, const Model &model, int randomIndex) {
  if (::testing::AssertionResult invariants = CheckInvariants(list); !invariants) {
    return invariants;
  }
  const auto differ = [](const char *what, const auto &expected, const auto &actual) {
    return ::testing::AssertionFailure()
           << what << ": model gives " << ::testing::PrintToString(expected) << ", list gives "
           << ::testing::PrintToString(actual);
  };
  if (TextsOf(list) != model.texts) {
    return differ("texts", model.texts, TextsOf(list));
  }
  if (list.NumOfElements() != model.Count()) {
    return differ("NumOfElements", model.Count(), list.NumOfElements());
  }
  if (list.IsEmpty() != (model.Count() == 0 ? 1 : 0)) {
    return differ("IsEmpty", model.Count() == 0 ? 1 : 0, list.IsEmpty());
  }
  if (list.GetCurIndex() != model.current) {
    return differ("GetCurIndex", model.current, list.GetCurIndex());
  }
  if (list.AtBase() != (model.current == 0 ? 1 : 0)) {
    return differ("AtBase", model.current == 0 ? 1 : 0, list.AtBase());
  }
  if (list.AtHead() != model.AtHead()) {
    return differ("AtHead", model.AtHead(), list.AtHead());
  }
  if (list.AtTail() != model.AtTail()) {
    return differ("AtTail", model.AtTail(), list.AtTail());
  }
  if (CurrentText(list) != model.CurrentText()) {
    return differ("Current", model.CurrentText(), CurrentText(list));
  }
  if (LenOfCurrent(list) != model.LenOfCurrent()) {
    return differ("LenOfCurrent", model.LenOfCurrent(), LenOfCurrent(list));
  }
  for (const int index : {1, model.Count(), randomIndex}) {
    if (Element(list, index) != model.Element(index)) {
      return differ(("[" + std::to_string(index) + "]").c_str(), model.Element(index),
                    Element(list, index));
    }
    if (LenOfElm(list, index) != model.LenOfElm(index)) {
      return differ(("LenOfElm(" + std::to_string(index) + ")").c_str(), model.LenOfElm(index),
                    LenOfElm(list, index));
    }
  }
  return ::testing::AssertionSuccess();
}

enum class Op {
  AddToHead,
  AddToTail,
  InsAfter,
  InsBefore,
  Insert,
  InsertAtIterator,
  Delete,
  DeleteCurrent,
  EraseAtIterator,
  EraseRange,
  MoveForward,
  MoveBackward,
  Swap,
  GoToHead,
  GoToTail,
  GoToNext,
  GoToPrev,
  GoToIndex,
  Clean,
  Output,
};

struct Sequence {
  unsigned seed;
  int steps;
  double cleanWeight; // rarer Clean lets the lists grow longer
};

void PrintTo(const Sequence &run, std::ostream *out) {
  *out << "seed " << run.seed;
}

class RandomSequence : public ::testing::TestWithParam<Sequence> {
protected:
  std::mt19937 random_{GetParam().seed};
  int serial_ = 0;

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Mostly distinct texts, so that a misplaced element shows; now and then an empty one, one
  // with high bytes, or a repeat.
  std::string Text() {
    switch (Uniform(0, 9)) {
    case 0:
      return "";
    case 1:
      return std::string("\xC3\xA9 \xFF\t").append(std::to_string(serial_++));
    case 2:
      return "same";
    default:
      return std::string("t").append(std::to_string(serial_++));
    }
  }

  // Mostly near the valid range, now and then an extreme.
  int Index(int count) {
    switch (Uniform(0, 19)) {
    case 0:
      return INT_MIN;
    case 1:
      return INT_MAX;
    default:
      return Uniform(-1, count + 2);
    }
  }

  // Fails the node (1) or the text buffer (2) allocation of some additions.
  int FailureToInject() {
    const int roll = Uniform(0, 15);
    return roll <= 2 ? roll : 0;
  }
};

// One step: what it does to the list and to the model, and whether it allocates (an
// addition, unless Insert rejects its index first).
struct Step {
  std::function<ResultCode()> onList;
  std::function<ResultCode()> onModel;
  bool allocates = false;
};

TEST_P(RandomSequence, ListMatchesModel) {
  const Sequence &run = GetParam();
  // In the order of Op. Deletions weigh about as much as additions, so that the lists stay
  // short and pass through the empty, one- and two-element states often.
  const double weights[] = {// AddToHead, AddToTail, InsAfter, InsBefore, Insert, insert
                            2, 2, 2, 2, 3, 2,
                            // Delete, DeleteCurrent, erase, erase of a range
                            4, 3, 2, 0.5,
                            // MoveForward, MoveBackward, swap
                            3, 3, 2,
                            // GoToHead, GoToTail, GoToNext, GoToPrev, GoToIndex, Clean, output
                            1, 1, 3, 3, 2, run.cleanWeight, 0.3};
  static_assert(sizeof weights / sizeof weights[0] == static_cast<std::size_t>(Op::Output) + 1);
  std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));

  StringList list;
  Model model;
  std::ostringstream call; // one stream for every step's description: making one is slow
  for (int step = 0; step < run.steps; ++step) {
    const auto op = static_cast<Op>(pick(random_));
    const int count = model.Count();
    const std::string text = Text();
    // The adding operations take the text as a C string or, now and then, as a view of it
    // inside a longer buffer, with no zero after it.
    const std::string padded = text + "#";
    const bool asView = Uniform(0, 2) == 0;
    const std::string_view view = std::string_view(padded).substr(0, text.size());
    const int i = Index(count);
    const int j = Index(count);
    call.str("");
    Step s;
    switch (op) {
    case Op::AddToHead:
      call << "AddToHead(\"" << text << "\")" << (asView ? " of a view" : "");
      s.onList = [&] { return asView ? list.AddToHead(view) : list.AddToHead(text.c_str()); };
      s.onModel = [&] { return model.AddToHead(text); };
      s.allocates = true;
      break;
    case Op::AddToTail:
      call << "AddToTail(\"" << text << "\")" << (asView ? " of a view" : "");
      s.onList = [&] { return asView ? list.AddToTail(view) : list.AddToTail(text.c_str()); };
      s.onModel = [&] { return model.AddToTail(text); };
      s.allocates = true;
      break;
    case Op::InsAfter:
      call << "InsAfter(\"" << text << "\")" << (asView ? " of a view" : "");
      s.onList = [&] { return asView ? list.InsAfter(view) : list.InsAfter(text.c_str()); };
      s.onModel = [&] { return model.InsAfter(text); };
      s.allocates = true;
      break;
    case Op::InsBefore:
      call << "InsBefore(\"" << text << "\")" << (asView ? " of a view" : "");
      s.onList = [&] { return asView ? list.InsBefore(view) : list.InsBefore(text.c_str()); };
      s.onModel = [&] { return model.InsBefore(text); };
      s.allocates = true;
      break;
    case Op::Insert:
      call << "Insert(\"" << text << "\", " << i << ")" << (asView ? " of a view" : "");
      s.onList = [&] { return asView ? list.Insert(view, i) : list.Insert(text.c_str(), i); };
      s.onModel = [&] { return model.Insert(text, i); };
      s.allocates = i >= 1 && i <= count + 1;
      break;
    case Op::InsertAtIterator: {
      const int before = Uniform(0, count); // the offset of the position; count is end()
      call << "insert(begin() + " << before << ", \"" << text << "\")";
      s.onList = [&list, &view, before] {
        try {
          const auto inserted = list.insert(std::next(list.begin(), before), view);
          return std::distance(list.begin(), inserted) == before ? 0 : 1;
        } catch (const ErrorCode code) {
          return code;
        }
      };
      s.onModel = [&model, &text, before] {
        model.InsertAt(before + 1, text);
        return 0;
      };
      s.allocates = true;
      break;
    }
    case Op::Delete:
      call << "Delete(" << i << ")";
      s.onList = [&] { return list.Delete(i); };
      s.onModel = [&] { return model.Delete(i); };
      break;
    case Op::DeleteCurrent:
      call << "DeleteCurrent()";
      s.onList = [&] { return list.DeleteCurrent(); };
      s.onModel = [&] { return model.DeleteCurrent(); };
      break;
    case Op::EraseAtIterator:
    case Op::EraseRange: {
      // One element (none on an empty list, where begin() is end()) or a range of them.
      const int first = count == 0 ? 0 : Uniform(0, count - 1);
      const int last = op == Op::EraseRange ? Uniform(first, count) : std::min(first + 1, count);
      call << "erase(begin() + " << first << ", begin() + " << last << ")";
      // 0 when erase returns the iterator after the erased ones.
      s.onList = [&list, first, last] {
        if (first == last) {
          return 0;
        }
        const auto after = last == first + 1 ? list.erase(std::next(list.begin(), first))
                                             : list.erase(std::next(list.begin(), first),
                                                          std::next(list.begin(), last));
        return std::distance(list.begin(), after) == first ? 0 : 1;
      };
      s.onModel = [&model, first, last] {
        for (int erased = first; erased < last; ++erased) {
          model.RemoveAt(first + 1);
        }
        return 0;
      };
      break;
    }
    case Op::MoveForward:
      call << "MoveForward()";
      s.onList = [&] { return list.MoveForward(); };
      s.onModel = [&] { return model.MoveForward(); };
      break;
    case Op::MoveBackward:
      call << "MoveBackward()";
      s.onList = [&] { return list.MoveBackward(); };
      s.onModel = [&] { return model.MoveBackward(); };
      break;
    case Op::Swap: {
      // Valid pairs more often than the index spread alone would give.
      const int first = Uniform(0, 1) == 0 && count > 0 ? Uniform(1, count) : i;
      const int second = Uniform(0, 1) == 0 && count > 0 ? Uniform(1, count) : j;
      call << "swap(" << first << ", " << second << ")";
      s.onList = [&list, first, second] { return list.swap(first, second); };
      s.onModel = [&model, first, second] { return model.Swap(first, second); };
      break;
    }
    case Op::GoToHead:
      call << "GoToHead()";
      s.onList = [&] { return list.GoToHead(); };
      s.onModel = [&] { return model.GoToHead(); };
      break;
    case Op::GoToTail:
      call << "GoToTail()";
      s.onList = [&] { return list.GoToTail(); };
      s.onModel = [&] { return model.GoToTail(); };
      break;
    case Op::GoToNext:
      call << "GoToNext()";
      s.onList = [&] { return list.GoToNext(); };
      s.onModel = [&] { return model.GoToNext(); };
      break;
    case Op::GoToPrev:
      call << "GoToPrev()";
      s.onList = [&] { return list.GoToPrev(); };
      s.onModel = [&] { return model.GoToPrev(); };
      break;
    case Op::GoToIndex:
      call << "GoToIndex(" << i << ")";
      s.onList = [&] { return list.GoToIndex(i); };
      s.onModel = [&] { return model.GoToIndex(i); };
      break;
    case Op::Clean:
      call << "Clean()";
      s.onList = [&] { return list.Clean(); };
      s.onModel = [&] { return model.Clean(); };
      break;
    case Op::Output:
      call << "operator<<";
      // 0 when the list writes what the model holds.
      s.onList = [&] {
        std::ostringstream out;
        out << list;
        return out.str() == model.Output() ? 0 : 1;
      };
      s.onModel = [] { return 0; };
      break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + call.str());

    // Some additions get their node (1) or text buffer (2) allocation failed; they must
    // change nothing, and a rejected Insert index must not get as far as allocating.
    const int failing = op <= Op::InsertAtIterator ? FailureToInject() : 0;
    const std::int64_t liveBefore = LiveAllocations();
    ResultCode actual = 0;
    bool reached = false;
    if (failing != 0) {
      FailAllocation failure(failing);
      actual = s.onList();
      reached = failure.Triggered();
    } else {
      actual = s.onList();
    }
    const std::int64_t kept = LiveAllocations() - liveBefore;
    ASSERT_EQ(failing != 0 && s.allocates, reached) << "allocation " << failing << " failing";
    const ResultCode expected = reached ? -failing : s.onModel();

    ASSERT_EQ(expected, actual);
    // Each element costs exactly a node and a text buffer.
    ASSERT_EQ(2 * (model.Count() - count), kept);
    ASSERT_TRUE(SameState(list, model, Index(model.Count())));
  }
}

INSTANTIATE_TEST_SUITE_P(Model, RandomSequence,
                         ::testing::Values(Sequence{.seed = 1, .steps = 6000, .cleanWeight = 0.5},
                                           Sequence{.seed = 2, .steps = 6000, .cleanWeight = 0.5},
                                           Sequence{.seed = 3, .steps = 6000, .cleanWeight = 0.5},
                                           Sequence{.seed = 4, .steps = 6000, .cleanWeight = 0.5},
                                           Sequence{.seed = 5, .steps = 6000, .cleanWeight = 0.1},
                                           Sequence{.seed = 6, .steps = 6000, .cleanWeight = 0.1},
                                           Sequence{.seed = 7, .steps = 6000, .cleanWeight = 0.1},
                                           Sequence{.seed = 8, .steps = 6000, .cleanWeight = 0.1}),
                         [](const auto &info) { return "Seed" + std::to_string(info.param.seed); });

} // namespace
