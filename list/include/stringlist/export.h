// What leaves the library. It is compiled with hidden visibility; of what the header declares,
// a shared build exports its API and nothing else, and whatever links a static build exports
// none of it.
//
// - The class StringList is STRINGLIST_EXPORT: each public member that the library defines
//   is exported with no mark of its own.
// - A free function that the library defines, a friend too, is STRINGLIST_EXPORT.
// - STRINGLIST_LOCAL marks the rest: a private member that the library defines, and every
//   function that the header defines itself (inline, defaulted or a template), which each user
//   compiles into its own code. Without it a user's shared library would export those of them
//   that it compiled, even from a static build.
#pragma once

#if defined(__GNUC__)
#define STRINGLIST_LOCAL __attribute__((visibility("hidden")))
#else
#define STRINGLIST_LOCAL
#endif

#if defined(STRINGLIST_STATIC_BUILD) || !defined(__GNUC__)
// A static build keeps even its API hidden, so that a user's shared library that links it in
// does not export the container as part of its own interface.
#define STRINGLIST_EXPORT
#else
#define STRINGLIST_EXPORT __attribute__((visibility("default")))
#endif
