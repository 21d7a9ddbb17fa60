# Install rules: the program, its man page, the container library with its header, and a CMake
# package so that other projects can find_package(StringList) and link StringList::list.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STRINGLIST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/StringList)

# Inside this tree the library is stringlist::list; installed, it is StringList::list, a name
# that a project building this tree as its subdirectory can use as well.
set_target_properties(stringlist_list PROPERTIES EXPORT_NAME list)
add_library(StringList::list ALIAS stringlist_list)
# The header relies on C++20 (the iterator's != is rewritten from ==), so consumers get it too.
target_compile_features(stringlist_list PUBLIC cxx_std_20)

# A sanitized library needs the sanitizer runtimes wherever it is linked.
if(STRINGLIST_SANITIZE)
  target_link_options(stringlist_list INTERFACE
    $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS stringlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS stringlist_list EXPORT StringListTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/list/include/ ${PROJECT_BINARY_DIR}/list/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/doc/stringlist.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT StringListTargets
  NAMESPACE StringList::
  DESTINATION ${STRINGLIST_INSTALL_CMAKEDIR}
)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/StringListConfig.cmake.in
  ${PROJECT_BINARY_DIR}/StringListConfig.cmake
  INSTALL_DESTINATION ${STRINGLIST_INSTALL_CMAKEDIR}
)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/StringListConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES
  ${PROJECT_BINARY_DIR}/StringListConfig.cmake
  ${PROJECT_BINARY_DIR}/StringListConfigVersion.cmake
  DESTINATION ${STRINGLIST_INSTALL_CMAKEDIR}
)
