# Every file that an install puts under its prefix (and the Debian package under /usr).
set(INSTALLED_FILES
  bin/stringlist
  share/man/man1/stringlist.1
  include/stringlist/string_list.h
  include/stringlist/version.h
  lib/libstringlist.a
  lib/cmake/StringList/StringListConfig.cmake
  lib/cmake/StringList/StringListConfigVersion.cmake
  lib/cmake/StringList/StringListTargets.cmake
  lib/pkgconfig/stringlist.pc)
