// StringList: comparing two lists text by text.
#include <algorithm>
#include <compare>
#include <stringlist/string_list.h>

namespace stringlist {

bool StringList::operator==(const StringList &other) const noexcept {
  return count == other.count && std::equal(begin(), end(), other.begin(), other.end());
}

// A std::string_view compares its bytes as unsigned char, then the shorter first, which for
// texts without a zero byte before their end is strcmp's order.
std::strong_ordering operator<=>(const StringList &left, const StringList &right) noexcept {
  return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(),
                                                right.end());
}

} // namespace stringlist
