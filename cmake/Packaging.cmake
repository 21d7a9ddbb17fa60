# `cpack -G DEB` in the build tree makes two Debian packages under /usr: stringlist, the program
# with its man page, and libstringlist-dev, the library with its headers, CMake package and
# pkg-config file. A shared build (BUILD_SHARED_LIBS) makes a third, libstringlist1, the library
# that programs load. Each carries Debian's copyright file (the licence) and a changelog; the
# compressed files they hold are made in the build tree, so packaging writes nothing into the
# sources. Two runs for one commit make the same bytes: every time in them is the last commit's
# (cmake/debian/cpack_project.cmake.in).
set(STRINGLIST_PACKAGE_MAINTAINER "the stringlist developers <stringlist@stringlist.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages")
# The version's release, the date of its changelog entry: 2026-12-26 00:00 UTC.
set(STRINGLIST_RELEASE_EPOCH 1798243200)
set(epoch_before "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${STRINGLIST_RELEASE_EPOCH})
string(TIMESTAMP STRINGLIST_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(epoch_before STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch_before}")
endif()

# The copyright file holds the licence text as a field's continuation lines: each indented by
# one blank, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " STRINGLIST_LICENSE_PARAGRAPHS " ${licence}")
set(packaging_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${packaging_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${packaging_dir}/changelog @ONLY)

# Compressed as Debian keeps them: gzip -9 without a name or a time in the header.
find_program(STRINGLIST_GZIP gzip REQUIRED)
set(compressed)
foreach(source ${PROJECT_SOURCE_DIR}/doc/stringlist.1 ${packaging_dir}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
    COMMAND ${STRINGLIST_GZIP} -9nc ${source} > ${packaging_dir}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${packaging_dir}/${name}.gz)
endforeach()
add_custom_target(stringlist_debian_files ALL DEPENDS ${compressed})

# Only in a component's install, as cpack makes one package of each component: a plain install
# keeps the licence as LICENSE and the man page uncompressed.
set(package_program stringlist)
set(package_development libstringlist-dev)
set(package_library libstringlist${PROJECT_VERSION_MAJOR})
set(packaged_components program development)
if(BUILD_SHARED_LIBS)
  list(APPEND packaged_components library)
endif()
foreach(component ${packaged_components})
  install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
if(STRINGLIST_PROGRAM)
  install(FILES ${packaging_dir}/stringlist.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT program EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME stringlist)
set(CPACK_PACKAGE_VENDOR "the stringlist developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packaged_components})
if(NOT STRINGLIST_PROGRAM)
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL program)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${STRINGLIST_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${package_program})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${package_development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The first line is the synopsis, the rest the long description.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "console over two lists of texts
stringlist keeps two lists of texts, MyList1 and MyList2, and reads one
command per line, typed at a terminal (with line editing, history and
completion of the commands) or piped in: it adds, inserts, deletes, moves,
swaps, copies, appends, sorts, stores and restores texts, and runs built-in
self tests.
.
This package holds the program and its manual page.")
set(library_description "StringList is a circular doubly linked list of owned texts with a current
position: index and position operations, sorting, iteration as
std::string_view for the standard algorithms, and storing to and restoring
from a file.")
if(BUILD_SHARED_LIBS)
  set(development_holds "This package holds the link to the shared library (libstringlist.so, to
the library in libstringlist${PROJECT_VERSION_MAJOR}), the headers, a CMake package
(find_package(StringList), target StringList::list) and a pkg-config file
(stringlist).")
else()
  set(development_holds "This package holds the static library (libstringlist.a), the headers, a
CMake package (find_package(StringList), target StringList::list) and a
pkg-config file (stringlist).")
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "list of texts for C++20 - development files
${library_description}
.
${development_holds}")
# A shared build adds the package of the library alone, named after its SONAME, which the
# development package depends on. Its shlibs file gives the packages of programs built with it
# their dependency on it, and ldconfig runs by its trigger, once for all the libraries that one
# dpkg run installs. Not through cpack: cpack's shlibs file comes with maintainer scripts that
# call ldconfig themselves, so the library package's dependencies are found at packaging time
# (cmake/debian/cpack_project.cmake.in).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${package_library})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
file(WRITE ${packaging_dir}/triggers "activate-noawait ldconfig\n")
file(WRITE ${packaging_dir}/shlibs "libstringlist ${PROJECT_VERSION_MAJOR} ${package_library} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${packaging_dir}/shlibs ${packaging_dir}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "list of texts for C++20 - shared library
${library_description}
.
This package holds the shared library (libstringlist.so.${PROJECT_VERSION_MAJOR}).")
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
endif()
# The shared libraries that the program loads (the C and C++ libraries, libedit, the allocator)
# become its package's dependencies wherever Debian's tool for finding them (and the file
# utility, which cpack needs for it) is installed.
find_program(STRINGLIST_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(STRINGLIST_FILE file)
if(STRINGLIST_DPKG_SHLIBDEPS AND STRINGLIST_FILE)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
endif()
find_program(STRINGLIST_GIT git)
set(project_config ${packaging_dir}/cpack_project.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/cpack_project.cmake.in ${project_config}.in @ONLY)
file(GENERATE OUTPUT ${project_config} INPUT ${project_config}.in)
set(CPACK_PROJECT_CONFIG_FILE ${project_config})
include(CPack)
