# The FITS writer: cfitsio's header, the pixels in one vectorised pass and a few large writes;
# a library of its own so that the tests and the benchmarks use the tool's own, and the INDI
# driver builds its frames' FITS with it. Included by the tool and the driver, so that the
# driver builds without the tool; defined once.
if(NOT TARGET lunvex_fits_image)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET GLOBAL cfitsio)
  add_library(lunvex_fits_image STATIC ${CMAKE_CURRENT_LIST_DIR}/fits_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/full_writes.cpp)
  target_include_directories(lunvex_fits_image PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(lunvex_fits_image PRIVATE ${LUNVEX_WARNINGS})
  target_link_libraries(lunvex_fits_image PUBLIC PkgConfig::CFITSIO LunvexClient)
endif()
