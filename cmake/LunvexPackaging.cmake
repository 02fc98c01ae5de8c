# `cpack -G DEB` in the build folder: one Debian package per install component.
#   liblunvexclient2     the shared library (Runtime)
#   liblunvexclient-dev  headers, the .so link, the CMake package, the .pc file (Development)
#   lunvex-tools         the lunvex tool, lunvex-camsim and the example programs (Tools)
#   python3-lunvex       the Python package (Python)
#   indi-lunvex          the INDI driver (Indi), when it is built
# The programs and the library are stripped: the debug information stays in the build folder.
# (CPack's -dbgsym packages would list staging paths in their md5sums and carry no copyright.)
# The runtime package's name carries the SONAME's major, so that two majors install side by side.
# The earlier default named no reachable host; a build folder that still holds it takes the new.
if(LUNVEX_PACKAGE_CONTACT STREQUAL "LunvexClient maintainers <lunvexclient@localhost>")
  unset(LUNVEX_PACKAGE_CONTACT CACHE)
endif()
set(LUNVEX_PACKAGE_CONTACT "LunvexClient maintainers <lunvexclient@example.org>" CACHE STRING
  "Maintainer written into the Debian packages and their changelogs")

set(CPACK_PACKAGE_NAME lunvexclient)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUNVEX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SDK of the cooled 61-megapixel camera on 10 Gigabit Ethernet")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Python)
if(LUNVEX_BUILD_SIMULATOR OR LUNVEX_BUILD_EXAMPLES OR LUNVEX_BUILD_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL Tools)
endif()
if(LUNVEX_INDI)
  list(APPEND CPACK_COMPONENTS_ALL Indi)
endif()
# A Debian revision: the packages are not native ones, so their changelog is changelog.Debian.gz.
set(LUNVEX_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUNVEX_DEB_RELEASE})
set(LUNVEX_DEB_VERSION ${PROJECT_VERSION}-${LUNVEX_DEB_RELEASE})
set(CPACK_STRIP_FILES ON)

set(lunvex_runtime liblunvexclient${PROJECT_VERSION_MAJOR})
set(lunvex_same_version "${lunvex_runtime} (= ${LUNVEX_DEB_VERSION})")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime package says which package provides the SONAME, for the programs that others
# package against it; within a major the interface only grows, so any later version serves.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The examples link the library of this build, which no installed package provides yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/LunvexClient)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${lunvex_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Shared library of the LunvexClient camera SDK")
# The loader's cache is renewed through dpkg's trigger, once for all packages installed at once.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liblunvexclient-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${lunvex_same_version}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Development files of the LunvexClient camera SDK: the headers, the CMake\npackage and the pkg-config file")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME lunvex-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${lunvex_same_version}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "The command-line tool lunvex, the camera simulator lunvex-camsim and the\nLunvexClient example programs")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lunvex)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# Any library of this major serves: the package checks at load time for the additions it uses.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${lunvex_runtime} (>= ${PROJECT_VERSION}), python3 (>= 3.9), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-astropy, python3-tifffile")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "The LunvexClient camera from Python: frames as numpy arrays, FITS through\nastropy")

set(CPACK_DEBIAN_INDI_PACKAGE_NAME indi-lunvex)
set(CPACK_DEBIAN_INDI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_INDI_PACKAGE_DEPENDS "${lunvex_same_version}")
set(CPACK_DEBIAN_INDI_DESCRIPTION
  "The LunvexClient camera as an INDI CCD: the driver indi_lunvex_ccd and its\nXML entry")

# Every package carries its copyright (machine-readable format) and changelog in its own doc
# folder, as Debian's policy asks.
string(TIMESTAMP LUNVEX_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(LUNVEX_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(docs ${PROJECT_BINARY_DIR}/debian/${LUNVEX_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${docs}/changelog.Debian @ONLY)
  # -n: no name or time in the gzip header, so that the same tree makes the same file.
  execute_process(COMMAND gzip -9nc ${docs}/changelog.Debian
    OUTPUT_FILE ${docs}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${docs}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LUNVEX_DEB_PACKAGE} COMPONENT ${component})
endforeach()

include(CPack)
