// Support: building lists from data and reading them back as data.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

// A list holding `texts` from the head, its current position at base.
inline stringlist::StringList ListOf(std::initializer_list<const char *> texts) {
  stringlist::StringList list;
  for (const char *text : texts) {
    list.AddToTail(text);
  }
  return list;
}

inline stringlist::StringList ListOf(const std::vector<std::string> &texts) {
  stringlist::StringList list;
  for (const std::string &text : texts) {
    list.AddToTail(text.c_str());
  }
  return list;
}

// A list holding `texts` from the head, its current position on element `current` (0: base).
// A `current` that names no element is a mistake in the caller: it throws std::out_of_range,
// which fails the test that made it.
inline stringlist::StringList ListAt(const std::vector<std::string> &texts, int current) {
  stringlist::StringList list = ListOf(texts);
  if (current != 0 && list.GoToIndex(current) != 0) {
    throw std::out_of_range("ListAt: no element " + std::to_string(current) + " in a list of " +
                            std::to_string(texts.size()));
  }
  return list;
}

// The texts from head to tail. On a broken ring that does not come back to base it stops after
// one text more than the list's count, so that a comparison fails instead of the walk going on
// for ever.
inline std::vector<std::string> TextsOf(const stringlist::StringList &list) {
  std::vector<std::string> texts;
  const auto limit = static_cast<std::size_t>(list.NumOfElements()) + 1;
  for (auto text = list.begin(); text != list.end() && texts.size() < limit; ++text) {
    texts.emplace_back(*text);
  }
  return texts;
}

// Both lists of a session as data: each one's texts and its current index (0: base).
struct ListsState {
  std::vector<std::string> texts1;
  int current1 = 0;
  std::vector<std::string> texts2;
  int current2 = 0;
  bool operator==(const ListsState &) const = default;
};

inline ListsState StateOf(const stringlist::StringList &list1,
                          const stringlist::StringList &list2) {
  return {TextsOf(list1), list1.GetCurIndex(), TextsOf(list2), list2.GetCurIndex()};
}

// A short description for a failure message: each list's count, current index and first text.
inline std::string Describe(const ListsState &state) {
  std::string text;
  const auto describe = [&text](const std::vector<std::string> &texts, int current) {
    text.append("[").append(std::to_string(texts.size())).append(" texts, current ");
    text.append(std::to_string(current));
    if (!texts.empty()) {
      text.append(", first \"").append(texts.front().substr(0, 20)).append("\", last \"");
      text.append(texts.back().substr(0, 20)).append("\"");
    }
    text.append("] ");
  };
  describe(state.texts1, state.current1);
  describe(state.texts2, state.current2);
  return text;
}
