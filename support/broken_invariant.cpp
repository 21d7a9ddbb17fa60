// Support: the invariant check's description.
#include "broken_invariant.h"

#include <optional>
#include <string>
#include <stringlist/string_list.h>

using stringlist::StringList;

// CheckInvariants runs once and its result supplies fault and index; the count is asked of the
// list afterwards, giving text such as "FAULT (element 3, count 5)".
std::optional<std::string> BrokenInvariant(const StringList &list) {
  const StringList::InvariantCheck found = list.CheckInvariants();
  if (found.Holds()) {
    return std::nullopt;
  }
  return std::string(found.fault) + " (element " + std::to_string(found.index) + ", count " +
         std::to_string(list.NumOfElements()) + ")";
}
