# Makes the Debian packages of the build tree with cpack, run in the build directory as a user
# would, and checks them: two packages, the program's and the development one (and the shared
# library's of a shared build), with the
# project's name and version, a maintainer and a long description, exactly their files under
# /usr, Debian's copyright file with the licence, a compressed man page, stripped binaries, and
# nothing new in the source tree.
# Run with cmake -P and: CPACK, SOURCE_DIR, BUILD_DIR, CONFIG, WORK_DIR, VERSION, LIBRARY_KIND, NM.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step out_var name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${BUILD_DIR})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The source tree's files, but for the build trees in it (which hold a CMakeCache.txt) and git's.
function(source_files out_var)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
  set(files)
  foreach(entry IN LISTS entries)
    if(entry STREQUAL ".git" OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
      continue()
    endif()
    list(APPEND files ${entry})
    if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
      file(GLOB_RECURSE inside LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${entry}/*)
      list(APPEND files ${inside})
    endif()
  endforeach()
  list(SORT files)
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(GZIP gzip REQUIRED)
set(config_option)
if(CONFIG)
  set(config_option -C ${CONFIG})
endif()
source_files(sources_before)
run_step(made "cpack" ${CPACK} -G DEB ${config_option} -B ${WORK_DIR})
source_files(sources_after)
if(NOT sources_after STREQUAL sources_before)
  list(REMOVE_ITEM sources_after ${sources_before})
  message(FATAL_ERROR "cpack changed the source tree; new there: ${sources_after}")
endif()

string(TOUPPER ${LIBRARY_KIND} kind)
set(program_files ${INSTALLED_PROGRAM_FILES})
list(TRANSFORM program_files REPLACE "^(share/man/.*)$" "\\1.gz")
set(packages stringlist libstringlist-dev)
set(stringlist_files ${program_files} share/doc/stringlist/copyright
  share/doc/stringlist/changelog.gz)
# The CMake package's file for the build's configuration.
set(configuration noconfig)
if(CONFIG)
  string(TOLOWER ${CONFIG} configuration)
endif()
set(libstringlist-dev_files ${INSTALLED_DEVELOPMENT_FILES}
  lib/cmake/StringList/StringListTargets-${configuration}.cmake
  share/doc/libstringlist-dev/copyright share/doc/libstringlist-dev/changelog.gz)
# A shared library has a package of its own; the development package keeps the link to it.
if(LIBRARY_KIND STREQUAL "shared")
  list(APPEND packages libstringlist1)
  set(libstringlist1_files ${INSTALLED_SHARED_LIBRARY_FILES} share/doc/libstringlist1/copyright
    share/doc/libstringlist1/changelog.gz)
  list(REMOVE_ITEM libstringlist1_files lib/libstringlist.so)
  list(APPEND libstringlist-dev_files lib/libstringlist.so)
else()
  list(APPEND libstringlist-dev_files ${INSTALLED_STATIC_LIBRARY_FILES})
endif()

file(GLOB made_packages RELATIVE ${WORK_DIR} ${WORK_DIR}/*.deb)
list(SORT made_packages)
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Permission is hereby granted[^\n]*" licence_line "${licence}")
foreach(package IN LISTS packages)
  file(GLOB deb ${WORK_DIR}/${package}_${VERSION}_*.deb)
  list(LENGTH deb found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "no package ${package} ${VERSION} among: ${made_packages}\n${made}")
  endif()

  run_step(fields "dpkg-deb -f" ${DPKG_DEB} -f ${deb} Package Version Maintainer Description)
  if(NOT fields MATCHES "^Package: ${package}\nVersion: ${VERSION}\nMaintainer: [^\n<]+ <[^@\n]+@[^>\n]+>\nDescription: [^\n]+\n [^\n]+")
    message(FATAL_ERROR "${package}'s fields, without a maintainer or a long description?\n${fields}")
  endif()

  # Exactly its files, as the listing's entries that are not directories.
  run_step(listing "dpkg-deb -c" ${DPKG_DEB} -c ${deb})
  string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n](\n|$)" packaged "${listing}")
  list(TRANSFORM packaged REPLACE "^\\./usr/([^ \n]*).*$" "\\1")
  list(SORT packaged)
  set(expected ${${package}_files})
  list(SORT expected)
  if(NOT packaged STREQUAL expected)
    message(FATAL_ERROR "${package} holds:\n${packaged}\nnot:\n${expected}")
  endif()

  set(unpacked ${WORK_DIR}/${package})
  run_step(out "dpkg-deb -x" ${DPKG_DEB} -x ${deb} ${unpacked})
  file(READ ${unpacked}/usr/share/doc/${package}/copyright copyright)
  if(NOT copyright MATCHES "\nLicense: Expat\n" OR NOT copyright MATCHES " ${licence_line}\n")
    message(FATAL_ERROR "${package}'s copyright file does not hold the licence:\n${copyright}")
  endif()
endforeach()

# The man page as written, compressed; the program without its symbols.
set(unpacked ${WORK_DIR}/stringlist/usr)
run_step(page "gzip -dc" ${GZIP} -dc ${unpacked}/share/man/man1/stringlist.1.gz)
file(READ ${SOURCE_DIR}/doc/stringlist.1 source_page)
if(NOT page STREQUAL source_page)
  message(FATAL_ERROR "the packaged man page is not doc/stringlist.1")
endif()
execute_process(COMMAND ${NM} ${unpacked}/bin/stringlist OUTPUT_VARIABLE symbols
  ERROR_VARIABLE nm_said)
if(NOT nm_said MATCHES "no symbols")
  message(FATAL_ERROR "the packaged program is not stripped:\n${symbols}")
endif()
