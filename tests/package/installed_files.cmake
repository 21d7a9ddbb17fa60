# The files that an install puts under its prefix (and the Debian packages under /usr): those of
# the program, and those of the library for development, by the kind of library built.
set(INSTALLED_PROGRAM_FILES
  bin/stringlist
  share/man/man1/stringlist.1)
set(INSTALLED_DOCUMENTATION_FILES share/doc/stringlist/LICENSE)
set(INSTALLED_DEVELOPMENT_FILES
  include/stringlist/export.h
  include/stringlist/string_list.h
  include/stringlist/version.h
  lib/cmake/StringList/StringListConfig.cmake
  lib/cmake/StringList/StringListConfigVersion.cmake
  lib/cmake/StringList/StringListTargets.cmake
  lib/pkgconfig/stringlist.pc)
set(INSTALLED_STATIC_LIBRARY_FILES lib/libstringlist.a)
set(INSTALLED_SHARED_LIBRARY_FILES lib/libstringlist.so lib/libstringlist.so.1
  lib/libstringlist.so.${VERSION})
