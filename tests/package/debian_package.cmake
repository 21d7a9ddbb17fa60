# Makes the Debian package of the build tree with cpack and checks that it holds every
# installed file under /usr, with the name and version of the project.
# Run with cmake -P and: CPACK, BUILD_DIR, CONFIG, WORK_DIR, VERSION, LIBRARY_KIND.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step out_var name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

find_program(DPKG_DEB dpkg-deb REQUIRED)
set(config_option)
if(CONFIG)
  set(config_option -C ${CONFIG})
endif()
run_step(made "cpack" ${CPACK} -G DEB ${config_option} --config ${BUILD_DIR}/CPackConfig.cmake
  -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages package_count)
if(NOT package_count EQUAL 1)
  message(FATAL_ERROR "cpack made ${package_count} packages, not one:\n${made}")
endif()

run_step(fields "dpkg-deb -f" ${DPKG_DEB} -f ${packages} Package Version)
if(NOT fields STREQUAL "Package: stringlist\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "package fields:\n${fields}")
endif()

run_step(listing "dpkg-deb -c" ${DPKG_DEB} -c ${packages})
string(TOUPPER ${LIBRARY_KIND} kind)
foreach(packaged IN LISTS INSTALLED_PROGRAM_FILES INSTALLED_DEVELOPMENT_FILES
    INSTALLED_${kind}_LIBRARY_FILES)
  # A symbolic link is listed with its target.
  string(REGEX REPLACE "[.+]" "\\\\\\0" packaged_pattern "${packaged}")
  if(NOT listing MATCHES " \\./usr/${packaged_pattern}( -> [^\n]*)?\n")
    message(FATAL_ERROR "not in the package: /usr/${packaged}\n${listing}")
  endif()
endforeach()
