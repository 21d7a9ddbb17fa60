# clang 19 with LLVM's C++ library, libc++ 19 (Debian's clang-19 and libc++-19-dev), in place of
# g++ and libstdc++: the C++ library that macOS builds use, which brings in fewer headers from
# one another, so that a missing include shows. CMake passes the C++ flags to C++ links too.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
