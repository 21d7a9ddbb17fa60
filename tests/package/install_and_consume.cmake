# Installs a build tree into a scratch prefix and checks the installed files. Then it builds
# and runs the consumer (a shared library and a program, both on the container) against that
# prefix alone with one compiler. It does so through the CMake package, through the pkg-config
# file, and below C++20, where the header's #error must stand alone. A shared library must carry its SONAME and
# export exactly the installed header's API; a static one must leave the consumer's shared
# library exporting none of the container's names, not even the header's inline ones.
# Run with cmake -P and: BUILD_DIR, CONFIG, CONSUMER_DIR, BELOW_CXX20_SOURCE, WORK_DIR,
# GENERATOR, CXX_COMPILER, VERSION, LIBRARY_KIND (static or shared), WITH_PROGRAM, LIBDIR, NM,
# OBJDUMP.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/exported_api.cmake)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step out_var name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Runs a built consumer, which prints its own failed checks.
function(run_consumer name program)
  execute_process(COMMAND ${program} ${WORK_DIR}/${name}.sl ${VERSION}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} consumer failed (${status}):\n${out}${err}")
  endif()
  message(STATUS "${name}: ${out}")
endfunction()

# The consumer's shared library loads the shared library, or holds the container's code from
# the static one as its own, hidden: then it exports none of the container's names, neither the
# library's functions nor the header's inline ones that the consumer compiled itself.
function(check_consumer_library name library)
  run_step(needed "objdump -p ${name}" ${OBJDUMP} -p ${library})
  string(FIND "${needed}" "NEEDED               libstringlist.so.1\n" needs_shared)
  if(LIBRARY_KIND STREQUAL "shared" AND needs_shared EQUAL -1)
    message(FATAL_ERROR "${name} does not need libstringlist.so.1:\n${needed}")
  elseif(LIBRARY_KIND STREQUAL "static")
    if(NOT needs_shared EQUAL -1)
      message(FATAL_ERROR "${name} needs the shared library:\n${needed}")
    endif()
    stringlist_check_exports_none(${NM} ${library})
  endif()
endfunction()

set(config_option)
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()

run_step(installed "install" ${CMAKE_COMMAND} --install ${BUILD_DIR} ${config_option}
  --prefix ${prefix})

string(TOUPPER ${LIBRARY_KIND} kind)
set(expected_files ${INSTALLED_DEVELOPMENT_FILES} ${INSTALLED_${kind}_LIBRARY_FILES}
  ${INSTALLED_DOCUMENTATION_FILES})
if(WITH_PROGRAM)
  list(APPEND expected_files ${INSTALLED_PROGRAM_FILES})
endif()
foreach(installed IN LISTS expected_files)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(READ ${prefix}/share/doc/stringlist/LICENSE licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) 2026 the stringlist developers\n")
  message(FATAL_ERROR "the installed licence is not the project's:\n${licence}")
endif()

if(LIBRARY_KIND STREQUAL "shared")
  set(shared_library ${prefix}/${LIBDIR}/libstringlist.so.${VERSION})
  run_step(dynamic "objdump -p" ${OBJDUMP} -p ${shared_library})
  if(NOT dynamic MATCHES "\n  SONAME +libstringlist\\.so\\.1\n")
    message(FATAL_ERROR "libstringlist.so has not the SONAME libstringlist.so.1:\n${dynamic}")
  endif()
  stringlist_check_exports_the_api(${NM} ${shared_library}
    ${prefix}/include/stringlist/string_list.h)
endif()

# The installed program runs on its own.
if(WITH_PROGRAM)
  file(WRITE ${WORK_DIR}/session.txt "1AddToTail\ninstalled\n1PrintState\nExit\n")
  execute_process(COMMAND ${prefix}/bin/stringlist INPUT_FILE ${WORK_DIR}/session.txt
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(expected ">? Input the string:\n>installed\n>")
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
    message(FATAL_ERROR "installed stringlist: status ${status}, output [${out}], errors [${err}]")
  endif()
endif()

# Through the CMake package, found in the scratch prefix only. The consumer project asks for no
# language standard: C++20 must come with the imported target.
run_step(configured "consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
  -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer_build}/CMakeCache.txt found_at REGEX "^StringList_DIR:")
if(NOT found_at STREQUAL "StringList_DIR:PATH=${prefix}/${LIBDIR}/cmake/StringList")
  message(FATAL_ERROR "package found elsewhere: ${found_at}")
endif()
run_step(built "consumer build" ${CMAKE_COMMAND} --build ${consumer_build} ${config_option})
check_consumer_library("the CMake consumer's library" ${consumer_build}/libconsumer_checks.so)
run_consumer(cmake-package ${consumer_build}/consumer)

# Through the pkg-config file, as a build without CMake would use it: the shared library, then
# the program linked with it and the container.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
function(pkg_config out_var)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} stringlist RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} stringlist failed (${status}): ${err}")
  endif()
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
pkg_config(pc_dir --variable=pcfiledir)
pkg_config(pc_version --modversion)
if(NOT pc_dir STREQUAL "${prefix}/${LIBDIR}/pkgconfig" OR NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config found stringlist ${pc_version} in ${pc_dir}")
endif()
pkg_config(pc_flags --cflags --libs)
separate_arguments(pc_flags UNIX_COMMAND ${pc_flags})
set(pc_build ${WORK_DIR}/pkg-config-consumer)
file(MAKE_DIRECTORY ${pc_build})
run_step(built "pkg-config consumer library" ${CXX_COMPILER} -std=c++20 -shared -fPIC
  ${CONSUMER_DIR}/checks.cpp ${pc_flags} -o ${pc_build}/libconsumer_checks.so)
check_consumer_library("the pkg-config consumer's library" ${pc_build}/libconsumer_checks.so)
run_step(built "pkg-config consumer program" ${CXX_COMPILER} -std=c++20 ${CONSUMER_DIR}/main.cpp
  -L${pc_build} -lconsumer_checks ${pc_flags} -o ${pc_build}/consumer)
# pkg-config gives no run path: the loader looks where the environment says.
set(ENV{LD_LIBRARY_PATH} "${pc_build}:${prefix}/${LIBDIR}")
run_consumer(pkg-config ${pc_build}/consumer)

# Every function that the header defines, compiled into a user's shared library beside the
# static library, stays hidden there too, used or not: g++ emits each of them with
# -fkeep-inline-functions (clang has no such option, and emits only what is used).
execute_process(COMMAND ${CXX_COMPILER} --version OUTPUT_VARIABLE compiler_version)
if(LIBRARY_KIND STREQUAL "static" AND NOT compiler_version MATCHES "clang")
  file(WRITE ${pc_build}/every_inline.cpp "#include <stringlist/string_list.h>\n")
  run_step(built "the library of every inline function" ${CXX_COMPILER} -std=c++20 -O0
    -fkeep-inline-functions -shared -fPIC ${pc_build}/every_inline.cpp ${pc_flags}
    -o ${pc_build}/libevery_inline.so)
  run_step(emitted "nm every_inline" ${NM} -C ${pc_build}/libevery_inline.so)
  if(NOT emitted MATCHES " stringlist::StringList::const_iterator::operator\\+\\+\\(\\)")
    message(FATAL_ERROR "g++ did not emit the header's inline functions:\n${emitted}")
  endif()
  stringlist_check_exports_none(${NM} ${pc_build}/libevery_inline.so)
endif()

# Below C++20: exactly one error, the header's, and nothing from the rest of the header.
pkg_config(pc_cflags --cflags)
separate_arguments(pc_cflags UNIX_COMMAND ${pc_cflags})
execute_process(COMMAND ${CXX_COMPILER} -std=c++17 -fsyntax-only ${pc_cflags} ${BELOW_CXX20_SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${out}${err}")
list(LENGTH errors error_count)
if(status EQUAL 0 OR NOT error_count EQUAL 1 OR NOT errors MATCHES "needs C\\+\\+20 or later")
  message(FATAL_ERROR "a C++17 consumer saw ${error_count} errors, not the header's one:\n${err}")
endif()
