# Builds the consumer with the source tree as its subdirectory (add_subdirectory), runs it, and
# installs the consumer project. The tree must bring the library alone, with no install rule of
# its own, and its names stay hidden inside the consumer's shared library (the header's inline
# ones too).
# Run with cmake -P and: SOURCE_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR, CONFIG, CXX_COMPILER,
# VERSION, NM.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/exported_api.cmake)

set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run_step out_var name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

set(config_option)
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()
run_step(out "configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
  "-DCMAKE_BUILD_TYPE=${CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DSTRINGLIST_SOURCE_DIR=${SOURCE_DIR})
run_step(out "build" ${CMAKE_COMMAND} --build ${build} ${config_option} -j 4)
run_step(out "consumer" ${build}/consumer ${WORK_DIR}/subproject.sl ${VERSION})

stringlist_check_exports_none(${NM} ${build}/libconsumer_checks.so)

run_step(out "install" ${CMAKE_COMMAND} --install ${build} ${config_option} --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
if(installed)
  message(FATAL_ERROR "the subproject installed files of its own: ${installed}")
endif()
