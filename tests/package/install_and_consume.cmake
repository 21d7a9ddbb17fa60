# Installs the build tree into a scratch prefix, checks the installed files, then configures,
# builds and runs the consumer project against that prefix alone.
# Run with cmake -P and: BUILD_DIR, CONFIG, CONSUMER_DIR, WORK_DIR, GENERATOR, CXX_COMPILER.
cmake_minimum_required(VERSION 3.25)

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

# A build without a build type has no configuration to name.
set(config_option)
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} ${config_option} --prefix ${prefix})

foreach(installed
    bin/stringlist
    share/man/man1/stringlist.1
    include/stringlist/string_list.h
    lib/libstringlist.a
    lib/cmake/StringList/StringListConfig.cmake
    lib/cmake/StringList/StringListConfigVersion.cmake
    lib/cmake/StringList/StringListTargets.cmake)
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

# Only the scratch prefix may provide the package.
run_step("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
  -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer_build}/CMakeCache.txt found_at REGEX "^StringList_DIR:")
if(NOT found_at STREQUAL "StringList_DIR:PATH=${prefix}/lib/cmake/StringList")
  message(FATAL_ERROR "package found elsewhere: ${found_at}")
endif()
run_step("consumer build" ${CMAKE_COMMAND} --build ${consumer_build} ${config_option})

execute_process(COMMAND ${consumer_build}/consumer ${WORK_DIR}/texts.sl
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "consumer failed (${status}):\n${out}${err}")
endif()
message(STATUS "${out}")
