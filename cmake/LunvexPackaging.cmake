# `cpack -G DEB` in the build folder: one Debian package per install component.
#   liblunvexclient2     the shared library (Runtime)
#   liblunvexclient-dev  headers, the .so link, the CMake package, the .pc file (Development)
#   lunvex-tools         the lunvex tool, lunvex-camsim and the example programs (Tools)
#   python3-lunvex       the Python package (Python)
# The runtime package's name carries the SONAME's major, so that two majors install side by side.
set(LUNVEX_PACKAGE_CONTACT "LunvexClient maintainers <lunvexclient@localhost>" CACHE STRING
  "Maintainer written into the Debian packages")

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

set(lunvex_runtime liblunvexclient${PROJECT_VERSION_MAJOR})
set(lunvex_same_version "${lunvex_runtime} (= ${PROJECT_VERSION})")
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

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liblunvexclient-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${lunvex_same_version}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Development files of the LunvexClient camera SDK: header, CMake package, pkg-config file")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME lunvex-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${lunvex_same_version}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "The command-line tool lunvex, the camera simulator lunvex-camsim and the LunvexClient example programs")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lunvex)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# Any library of this major serves: the package checks at load time for the additions it uses.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${lunvex_runtime} (>= ${PROJECT_VERSION}), python3 (>= 3.9), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-astropy, python3-tifffile")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "The LunvexClient camera from Python: frames as numpy arrays, FITS through astropy")

include(CPack)
