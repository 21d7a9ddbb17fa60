# Configures and builds the source tree as the library alone (no program, no tests), of the kind
# of library that BUILD_SHARED_LIBS names, so that the consumers also meet the kind that the
# build tree under test does not make.
# Run with cmake -P and: SOURCE_DIR, WORK_DIR, GENERATOR, CONFIG, CXX_COMPILER, SHARED, LIBDIR (the
# build tree's libraries' directory, which the other one takes too).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
foreach(step configure build)
  if(step STREQUAL "configure")
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
      "-DCMAKE_BUILD_TYPE=${CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DBUILD_SHARED_LIBS=${SHARED} -DSTRINGLIST_PROGRAM=OFF -DCMAKE_INSTALL_LIBDIR=${LIBDIR})
  else()
    set(command ${CMAKE_COMMAND} --build ${WORK_DIR} -j 4)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "library ${step} failed (${result}):\n${out}\n${err}")
  endif()
endforeach()
