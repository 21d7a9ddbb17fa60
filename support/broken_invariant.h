// Support: the list's invariant check as a one-line description, for tests, fuzz targets and
// any other check that needs to say what broke.
#pragma once

#include <optional>
#include <string>
#include <stringlist/string_list.h>

// Nothing when StringList::CheckInvariants finds every invariant holding (and then nothing is
// allocated); otherwise the broken invariant, the element where it was found and the list's
// count.
std::optional<std::string> BrokenInvariant(const stringlist::StringList &list);
