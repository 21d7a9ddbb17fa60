# Install rules: the program, its man page, the container library with its header, a CMake
# package so that other projects can find_package(StringList) and link StringList::list, and a
# pkg-config file (stringlist) for builds without CMake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STRINGLIST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/StringList)

# A sanitized library needs the sanitizer runtimes wherever it is linked.
set(sanitizer_link_flags)
if(STRINGLIST_SANITIZE)
  set(sanitizer_link_flags -fsanitize=address,undefined)
  target_link_options(stringlist_list INTERFACE $<INSTALL_INTERFACE:${sanitizer_link_flags}>)
endif()

# Two components, one Debian package each: the program, and the library for development with
# its headers, CMake package and pkg-config file. The licence and the man page are a third one,
# which the packages carry in Debian's form instead (cmake/Packaging.cmake).
if(STRINGLIST_PROGRAM)
  # The program on the system's shared libraries (shell/CMakeLists.txt).
  set(installed_program stringlist)
  if(TARGET stringlist_installed)
    set(installed_program stringlist_installed)
  endif()
  install(TARGETS ${installed_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/stringlist.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT documentation)
endif()
# Under the program's name, as Debian keeps documentation (GNUInstallDirs' DOCDIR is
# share/doc/StringList, after the project).
set(STRINGLIST_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/stringlist)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${STRINGLIST_INSTALL_DOCDIR}
  COMPONENT documentation)
# A shared library is a component of its own, as Debian packages the library that programs load
# apart from the link for building against it.
install(TARGETS stringlist_list EXPORT StringListTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/list/include/ ${PROJECT_BINARY_DIR}/list/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT StringListTargets
  NAMESPACE StringList::
  DESTINATION ${STRINGLIST_INSTALL_CMAKEDIR}
  COMPONENT development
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
  COMPONENT development
)

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so that it stays right
# wherever `cmake --install --prefix` or DESTDIR puts the tree; absolute directories stay as set.
set(STRINGLIST_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_up_to_prefix /${STRINGLIST_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" pc_up_to_prefix ${pc_up_to_prefix})
  set(pc_prefix "\${pcfiledir}/${pc_up_to_prefix}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(pc_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
string(JOIN " " pc_libs "-L\${libdir} -lstringlist" ${sanitizer_link_flags})
configure_file(${CMAKE_CURRENT_LIST_DIR}/stringlist.pc.in ${PROJECT_BINARY_DIR}/stringlist.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/stringlist.pc DESTINATION ${STRINGLIST_INSTALL_PKGCONFIGDIR}
  COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
