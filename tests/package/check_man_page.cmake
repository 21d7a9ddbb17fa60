# Renders the man page as man(1) and groff would, failing on any warning they print.
# Run with cmake -P and MAN_PAGE; prints "SKIPPED" when neither tool is installed.
cmake_minimum_required(VERSION 3.25)

find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF AND NOT MAN)
  message("SKIPPED: neither groff nor man is installed")
  return()
endif()

function(expect_no_warnings tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${tool} (status ${status}):\n${err}")
  endif()
endfunction()

if(GROFF)
  expect_no_warnings(groff ${GROFF} -man -ww -z -Tutf8 ${MAN_PAGE})
endif()
if(MAN)
  expect_no_warnings(man ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${MAN_PAGE})
endif()
