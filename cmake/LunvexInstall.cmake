# What `cmake --install` puts under a prefix, in five components that the Debian packages
# follow: Runtime (the shared library and its SONAME link), Development (headers, the .so link,
# the CMake package and the pkg-config file), Tools (lunvex, lunvex-camsim and the examples),
# Python (the package lunvex) and Indi (the INDI driver, with the INDI libraries it needs).
include(CMakePackageConfigHelpers)

set(LUNVEX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LunvexClient)
# The examples have generic names (example_connection, ...): they stay off PATH.
set(LUNVEX_EXAMPLES_DIR ${CMAKE_INSTALL_LIBEXECDIR}/LunvexClient)

install(TARGETS LunvexClient EXPORT LunvexClientTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development)
install(FILES ${LUNVEX_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)
# The pages and pictures the README links to, in the same places relative to it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  COMPONENT Development)

install(EXPORT LunvexClientTargets NAMESPACE LunvexClient::
  DESTINATION ${LUNVEX_CMAKE_PACKAGE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LunvexClientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LunvexClientConfig.cmake INSTALL_DESTINATION ${LUNVEX_CMAKE_PACKAGE_DIR})
# A program built for one major version needs that SONAME, so only the same major matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LunvexClientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LunvexClientConfig.cmake
  ${PROJECT_BINARY_DIR}/LunvexClientConfigVersion.cmake
  DESTINATION ${LUNVEX_CMAKE_PACKAGE_DIR} COMPONENT Development)

# The .pc file finds its prefix from its own place (${pcfiledir}), so that a tree moved
# elsewhere, or unpacked from the Debian packages into any root, still works.
function(lunvex_pc_dir variable dir)
  if(IS_ABSOLUTE "${dir}")
    set(${variable} "${dir}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(LUNVEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH LUNVEX_PC_PREFIX "/${pc_dir}" "/")
  string(REGEX REPLACE "/$" "" LUNVEX_PC_PREFIX "${LUNVEX_PC_PREFIX}")
  set(LUNVEX_PC_PREFIX "\${pcfiledir}/${LUNVEX_PC_PREFIX}")
endif()
lunvex_pc_dir(LUNVEX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
lunvex_pc_dir(LUNVEX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/LunvexClient.pc.in ${PROJECT_BINARY_DIR}/LunvexClient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/LunvexClient.pc DESTINATION ${pc_dir} COMPONENT Development)

# Installed programs find the library in the prefix they were installed with, wherever that is.
# lunvex_install_programs(DESTINATION PROGRAM... [COMPONENT NAME]), Tools unless named.
function(lunvex_install_programs destination)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" COMPONENT "")
  if(NOT arg_COMPONENT)
    set(arg_COMPONENT Tools)
  endif()
  file(RELATIVE_PATH to_lib "/${destination}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  install(TARGETS ${arg_UNPARSED_ARGUMENTS} RUNTIME DESTINATION ${destination}
    COMPONENT ${arg_COMPONENT})
endfunction()

# Manual pages install compressed, as man reads them and Debian's policy asks.
# lunvex_install_man_page(page target [maker]): `maker` is the target whose rule writes a page
# made in the build; a rule's output is known only in its own folder, so the Makefile
# generator must be told to run that target first.
function(lunvex_install_man_page page target)
  add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nc ${page} > ${page}.gz DEPENDS ${page}
    COMMENT "Compressing ${page}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${page}.gz)
  if(ARGC GREATER 2)
    add_dependencies(${target} ${ARGV2})
  endif()
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
endfunction()

if(LUNVEX_BUILD_SIMULATOR)
  lunvex_install_programs(${CMAKE_INSTALL_BINDIR} lunvex-camsim)
  install(FILES ${PROJECT_SOURCE_DIR}/simulator/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/simulator
    COMPONENT Tools)
  lunvex_install_man_page(${PROJECT_BINARY_DIR}/simulator/lunvex-camsim.1 lunvex_camsim_man_gz)
endif()
if(LUNVEX_BUILD_TOOLS)
  lunvex_install_programs(${CMAKE_INSTALL_BINDIR} lunvex)
  lunvex_install_man_page(${PROJECT_BINARY_DIR}/tools/lunvex/lunvex.1 lunvex_man_gz
    lunvex_man_page)
  # Beside the program that writes it, not under doc/, which minimal systems leave out.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/lunvex/eeprom-sample.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lunvex COMPONENT Tools)
endif()
if(LUNVEX_BUILD_EXAMPLES)
  get_property(examples DIRECTORY ${PROJECT_SOURCE_DIR}/examples PROPERTY BUILDSYSTEM_TARGETS)
  lunvex_install_programs(${LUNVEX_EXAMPLES_DIR} ${examples})
endif()

# Under /usr this is where Debian's Python looks for packages; under another prefix, the folder
# goes on PYTHONPATH. The package finds the library in the prefix's lib folders (from its own
# place, when it lies at the default lib/python3/dist-packages) or through the system's loader.
set(LUNVEX_PYTHON_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python package lunvex is installed, relative to the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/lunvex DESTINATION ${LUNVEX_PYTHON_DIR}
  COMPONENT Python FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
  PATTERN "__pycache__" EXCLUDE)
# Its manual and example beside the SDK's documentation, in the package that carries it.
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/python
  COMPONENT Python)
install(FILES ${PROJECT_SOURCE_DIR}/python/examples/capture_to_fits.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/python/examples COMPONENT Python)
