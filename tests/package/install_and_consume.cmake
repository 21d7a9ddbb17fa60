# Installs the build tree into a scratch prefix, checks the installed files, then builds and
# runs the consumer against that prefix alone with one compiler: through the CMake package,
# through the pkg-config file, and below C++20, where the header's #error must stand alone.
# Run with cmake -P and: BUILD_DIR, CONFIG, CONSUMER_DIR, BELOW_CXX20_SOURCE, WORK_DIR,
# GENERATOR, CXX_COMPILER, VERSION.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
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

# A build without a build type has no configuration to name.
set(config_option)
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} ${config_option} --prefix ${prefix})

foreach(installed IN LISTS INSTALLED_FILES)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# The installed program runs on its own.
file(WRITE ${WORK_DIR}/session.txt "1AddToTail\ninstalled\n1PrintState\nExit\n")
execute_process(COMMAND ${prefix}/bin/stringlist INPUT_FILE ${WORK_DIR}/session.txt
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected ">? Input the string:\n>installed\n>")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed stringlist: status ${status}, output [${out}], errors [${err}]")
endif()

# Through the CMake package, found in the scratch prefix only. The consumer project asks for no
# language standard: C++20 must come with the imported target.
run_step("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
  -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer_build}/CMakeCache.txt found_at REGEX "^StringList_DIR:")
if(NOT found_at STREQUAL "StringList_DIR:PATH=${prefix}/lib/cmake/StringList")
  message(FATAL_ERROR "package found elsewhere: ${found_at}")
endif()
run_step("consumer build" ${CMAKE_COMMAND} --build ${consumer_build} ${config_option})
run_consumer(cmake-package ${consumer_build}/consumer)

# Through the pkg-config file, as a build without CMake would use it.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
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
if(NOT pc_dir STREQUAL "${prefix}/lib/pkgconfig" OR NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config found stringlist ${pc_version} in ${pc_dir}")
endif()
pkg_config(pc_flags --cflags --libs)
separate_arguments(pc_flags UNIX_COMMAND ${pc_flags})
run_step("pkg-config consumer build" ${CXX_COMPILER} -std=c++20 ${CONSUMER_DIR}/consumer.cpp
  ${pc_flags} -o ${WORK_DIR}/pkg-config-consumer)
run_consumer(pkg-config ${WORK_DIR}/pkg-config-consumer)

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
