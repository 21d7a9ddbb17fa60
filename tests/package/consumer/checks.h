// The consumer's shared library: checks of the container made from inside a shared library, as
// a plug-in or a user's own library would use it.
#pragma once

// Runs every check, storing the sorted list into `scratchFile`; prints each failed check and
// returns how many failed. `version` is the version the package was built with.
int RunChecks(const char *scratchFile, const char *version);
