// Support: the consistency check's description.
#include "consistency.h"

using stringlist::StringList;

// Turns a list's consistency check into text: nothing when it holds, otherwise the fault with its
// element index and the element count.
std::optional<std::string> BrokenInvariant(const StringList &list) {
  const StringList::Consistency found = list.CheckConsistency();
  if (found.Holds()) {
    return std::nullopt;
  }
  return std::string(found.fault) + " (element " + std::to_string(found.index) + ", count " +
         std::to_string(list.NumOfElements()) + ")";
}
