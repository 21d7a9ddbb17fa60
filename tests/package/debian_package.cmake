# Makes the Debian packages of the build tree with cpack, run in the build directory as a user
# would, and checks them. There are two packages, the program's and the development one (and
# the shared library's of a shared build), with the project's name and version, a maintainer and
# a long description that names the libraries the package holds. They hold exactly their files
# under /usr, with the libraries in the multiarch directory, Debian's copyright file with the
# licence, a compressed man page and stripped binaries. The program is on the system's shared
# C++ library and libedit, with the packages of what it loads as dependencies; a shared
# library's package runs ldconfig by its trigger alone. A second run makes the same bytes, with
# the last commit's time on every file, and nothing is new in the source tree.
# Run with cmake -P and: CPACK, SOURCE_DIR, BUILD_DIR, CONFIG, WORK_DIR, VERSION, LIBRARY_KIND,
# LIBDIR, LINE_EDITING, NM, OBJDUMP.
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

# The libraries in Debian's multiarch directory, as dpkg names it.
find_program(DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
run_step(multiarch "dpkg-architecture" ${DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH)
string(STRIP "${multiarch}" multiarch)
if(NOT LIBDIR STREQUAL "lib/${multiarch}")
  message(FATAL_ERROR "the libraries go to ${LIBDIR}, not to lib/${multiarch}")
endif()

# Reproducible: a second run gives the same bytes, and every time in a package is the last
# commit's.
file(GLOB made_first ${WORK_DIR}/*.deb)
run_step(again "cpack again" ${CPACK} -G DEB ${config_option} -B ${WORK_DIR}/again)
foreach(deb IN LISTS made_first)
  get_filename_component(name ${deb} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${deb} ${WORK_DIR}/again/${name}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "a second cpack run made another ${name}")
  endif()
endforeach()
find_program(GIT git)
if(GIT AND EXISTS ${SOURCE_DIR}/.git AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{TZ} UTC)
  run_step(committed "git log" ${GIT} -C ${SOURCE_DIR} log -1 --format=%cd
    --date=format-local:%Y-%m-%d\ %H:%M)
  string(STRIP "${committed}" committed)
  foreach(deb IN LISTS made_first)
    run_step(listing "dpkg-deb -c" ${DPKG_DEB} -c ${deb})
    string(REGEX MATCHALL "[0-9]+-[0-9]+-[0-9]+ [0-9]+:[0-9]+" times "${listing}")
    list(REMOVE_DUPLICATES times)
    if(NOT times STREQUAL committed)
      message(FATAL_ERROR "${deb} holds files of ${times}, not of the last commit (${committed})")
    endif()
  endforeach()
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
  ${LIBDIR}/cmake/StringList/StringListTargets-${configuration}.cmake
  share/doc/libstringlist-dev/copyright share/doc/libstringlist-dev/changelog.gz)
# A shared library has a package of its own; the development package keeps the link to it.
if(LIBRARY_KIND STREQUAL "shared")
  list(APPEND packages libstringlist1)
  set(libstringlist1_files ${INSTALLED_SHARED_LIBRARY_FILES} share/doc/libstringlist1/copyright
    share/doc/libstringlist1/changelog.gz)
  list(REMOVE_ITEM libstringlist1_files ${LIBDIR}/libstringlist.so)
  list(APPEND libstringlist-dev_files ${LIBDIR}/libstringlist.so)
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
  # The description says which library the package holds, and holds no other.
  string(REGEX REPLACE "\n " " " description "${fields}")
  string(REGEX MATCHALL "libstringlist\\.(a|so[.0-9]*)" named "${description}")
  set(held ${${package}_files})
  list(FILTER held INCLUDE REGEX "/libstringlist\\.(a|so(\\.[0-9]+)?)$")
  list(TRANSFORM held REPLACE "^.*/" "")
  list(REMOVE_DUPLICATES named)
  list(SORT named)
  list(SORT held)
  if(NOT named STREQUAL held)
    message(FATAL_ERROR "${package} holds [${held}], its description names [${named}]:\n${fields}")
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

# The program loads the system's C++ library and libedit, so that their security updates reach
# it (no copy of them is linked in), and its package depends on the package of each library it
# loads.
run_step(dynamic "objdump -p" ${OBJDUMP} -p ${unpacked}/bin/stringlist)
file(GLOB deb ${WORK_DIR}/stringlist_${VERSION}_*.deb)
run_step(depends "dpkg-deb -f" ${DPKG_DEB} -f ${deb} Depends)
string(STRIP "${depends}" depends)
set(wanted "lib(std)?c\\+\\+\\.so\\.[0-9]+")
if(LINE_EDITING)
  list(APPEND wanted "libedit\\.so\\.2")
endif()
foreach(library IN LISTS wanted)
  if(NOT dynamic MATCHES "NEEDED +${library}\n")
    message(FATAL_ERROR "the packaged program loads nothing named ${library}: a copy of it is "
      "linked in, or none is used:\n${dynamic}")
  endif()
endforeach()
find_program(DPKG_QUERY dpkg-query REQUIRED)
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
list(TRANSFORM needed REPLACE "^NEEDED +" "")
foreach(soname IN LISTS needed)
  run_step(owners "dpkg-query -S ${soname}" ${DPKG_QUERY} -S "*/${soname}")
  string(REGEX MATCHALL "[^\n]+: /[^\n]*" owner_lines "${owners}")
  set(packages_of)
  foreach(line IN LISTS owner_lines)
    string(REGEX REPLACE ": /.*$" "" names "${line}")
    string(REPLACE ", " ";" names "${names}")
    list(TRANSFORM names REPLACE ":[^:]*$" "")
    list(APPEND packages_of ${names})
  endforeach()
  set(depended FALSE)
  foreach(package IN LISTS packages_of)
    string(REPLACE "+" "\\+" package_regex "${package}")
    if(depends MATCHES "(^|, )${package_regex}( |,|$)")
      set(depended TRUE)
    endif()
  endforeach()
  if(NOT depended)
    message(FATAL_ERROR "the program's package does not depend on ${soname}'s package "
      "(${packages_of}): Depends: ${depends}")
  endif()
endforeach()

# The shared library's package runs ldconfig by its trigger alone, names its library in a
# shlibs file for the packages of programs built with it, and depends on what the library loads.
if(LIBRARY_KIND STREQUAL "shared")
  file(GLOB deb ${WORK_DIR}/libstringlist1_${VERSION}_*.deb)
  run_step(control "dpkg-deb -e" ${DPKG_DEB} -e ${deb} ${WORK_DIR}/libstringlist1-control)
  file(GLOB members RELATIVE ${WORK_DIR}/libstringlist1-control ${WORK_DIR}/libstringlist1-control/*)
  list(SORT members)
  file(READ ${WORK_DIR}/libstringlist1-control/control control)
  if(NOT members STREQUAL "control;md5sums;shlibs;triggers")
    message(FATAL_ERROR "libstringlist1's control files are [${members}]")
  endif()
  file(READ ${WORK_DIR}/libstringlist1-control/triggers triggers)
  file(READ ${WORK_DIR}/libstringlist1-control/shlibs shlibs)
  if(NOT triggers STREQUAL "activate-noawait ldconfig\n" OR
      NOT shlibs STREQUAL "libstringlist 1 libstringlist1 (>= ${VERSION})\n" OR
      NOT control MATCHES "\nDepends: [^\n]*libc6 [^\n]*libstdc\\+\\+6 ")
    message(FATAL_ERROR "libstringlist1's control files:\n${control}\n${shlibs}\n${triggers}")
  endif()
endif()
