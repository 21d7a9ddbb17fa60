# The files that an install puts under its prefix (and the Debian packages under /usr): those of
# the program, and those of the library for development, by the kind of library built. LIBDIR is
# the libraries' directory under the prefix (Debian's multiarch one, lib/x86_64-linux-gnu).
set(INSTALLED_PROGRAM_FILES
  bin/stringlist
  share/man/man1/stringlist.1)
set(INSTALLED_DOCUMENTATION_FILES share/doc/stringlist/LICENSE)
set(INSTALLED_DEVELOPMENT_FILES
  include/stringlist/export.h
  include/stringlist/string_list.h
  include/stringlist/version.h
  ${LIBDIR}/cmake/StringList/StringListConfig.cmake
  ${LIBDIR}/cmake/StringList/StringListConfigVersion.cmake
  ${LIBDIR}/cmake/StringList/StringListTargets.cmake
  ${LIBDIR}/pkgconfig/stringlist.pc)
set(INSTALLED_STATIC_LIBRARY_FILES ${LIBDIR}/libstringlist.a)
set(INSTALLED_SHARED_LIBRARY_FILES ${LIBDIR}/libstringlist.so ${LIBDIR}/libstringlist.so.1
  ${LIBDIR}/libstringlist.so.${VERSION})
