# `cpack -G DEB` in the build tree makes a Debian package of everything installed: the program,
# its man page, the library, its headers, the CMake package and the pkg-config file, under /usr.
set(CPACK_PACKAGE_NAME stringlist)
set(CPACK_PACKAGE_VENDOR "The stringlist developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "console over two lists of texts, and the StringList C++20 library")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The stringlist developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The program's shared libraries (libedit, an allocator) become the package's dependencies
# wherever Debian's tool for finding them is installed.
find_program(STRINGLIST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STRINGLIST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
