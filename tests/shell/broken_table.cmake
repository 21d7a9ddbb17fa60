# The command table's checks at compile time: the table as it is compiles, and a copy of its
# header with one row broken (dropped, repeated, without a keyword, without a handler, with
# arguments that share a value) must not, each for its own reason.
# Run with cmake -P and CXX, SHELL_DIR, LIST_INCLUDES (the list's include directories, joined
# by "|"), WORK_DIR.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" list_includes "${LIST_INCLUDES}")
list(TRANSFORM list_includes PREPEND -I)
file(READ ${SHELL_DIR}/command_table.h header)
set(row [[      {"2swap", rows::Swap, kSecond, {kFirstIndex, kSecondIndex}},]])
string(FIND "${header}" "${row}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the 2swap row is not in command_table.h as this check expects")
endif()

# Compiles a file that includes the header with `row` replaced by `replacement`; sets
# `status` and `errors` in the caller.
function(compile_with name replacement)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  string(REPLACE "${row}\n" "${replacement}" changed "${header}")
  file(WRITE ${dir}/command_table.h "${changed}")
  file(WRITE ${dir}/use.cpp "#include \"command_table.h\"\n")
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -I${dir} -I${SHELL_DIR} ${list_includes}
      ${dir}/use.cpp
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
  set(status ${result} PARENT_SCOPE)
  set(errors "${output}" PARENT_SCOPE)
endfunction()

compile_with(unchanged "${row}\n")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the table as it is does not compile:\n${errors}")
endif()

set(cases
  "dropped|| the table has one row for each keyword"
  "repeated|      {\"1swap\", rows::Swap, kSecond, {kFirstIndex, kSecondIndex}},\n|no keyword is in two rows"
  "empty|      {\"\", rows::Swap, kSecond, {kFirstIndex, kSecondIndex}},\n|every row has a keyword"
  "unhandled|      {\"2swap\", nullptr, kSecond, {kFirstIndex, kSecondIndex}},\n|CommandRow"
  "shared|      {\"2swap\", rows::Swap, kSecond, {kFirstIndex, kFirstIndex}},\n|a value of its own"
  "unordered|      {\"2swap\", rows::Swap, kSecond, {kSecondIndex, kFirstIndex}},\n|a value of its own")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 replacement)
  list(GET parts 2 reason)
  string(REPLACE "\\n" "\n" replacement "${replacement}")
  string(STRIP "${reason}" reason)
  compile_with(${name} "${replacement}")
  if(status EQUAL 0)
    message(FATAL_ERROR "a table with the row ${name} compiles")
  endif()
  string(FIND "${errors}" "${reason}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the row ${name} fails, but not for \"${reason}\":\n${errors}")
  endif()
  message(STATUS "row ${name}: fails to compile (${reason})")
endforeach()
