// A consumer written in C++17: compiled so, it must see the header's one #error and nothing
// more, however it uses the list.
#include <cstddef>
#include <string_view>
#include <stringlist/string_list.h>

using stringlist::StringList;

int main() {
  StringList list;
  list.AddToTail("a");
  std::size_t length = 0;
  for (const std::string_view text : list) {
    length += text.size();
  }
  return length == 1 && list.NumOfElements() == 1 ? 0 : 1;
}
