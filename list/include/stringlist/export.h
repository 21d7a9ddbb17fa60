// STRINGLIST_EXPORT marks the library's public API. The library is compiled with hidden
// visibility, so a shared build exports these names and nothing of its internals.
#pragma once

#if defined(STRINGLIST_STATIC_BUILD) || !defined(__GNUC__)
// A static build keeps even the API hidden: a shared library that links it in then does not
// export the container as part of its own interface.
#define STRINGLIST_EXPORT
#else
#define STRINGLIST_EXPORT __attribute__((visibility("default")))
#endif
