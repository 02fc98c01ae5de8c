# Cross-builds for 64-bit Windows with Debian's mingw-w64 and runs what the build produces under
# Wine, so ctest and gtest_discover_tests work unchanged.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUNVEX_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix thread model: the win32 one lacks std::thread and std::mutex in this GCC.
set(CMAKE_C_COMPILER ${LUNVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUNVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUNVEX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${LUNVEX_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUNVEX_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and from the prefix that
# scripts/build_windows_deps.sh fills; programs (the compilers, python3) from the host.
set(LUNVEX_WINDOWS_DEPS "" CACHE PATH "Prefix of the mingw builds of GoogleTest, libxml2 and libtiff")
set(CMAKE_FIND_ROOT_PATH /usr/${LUNVEX_MINGW_TRIPLET} ${LUNVEX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime and winpthreads linked in: a program then runs under Wine (and on a Windows
# machine) without their DLLs copied next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

# Debian puts wine64 in its library folder, not on PATH. The prefix lives in the build folder so
# that a build never touches the user's ~/.wine and a fresh build starts from a fresh prefix.
find_program(LUNVEX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT LUNVEX_WINE64)
  find_program(LUNVEX_WINE64 NAMES wine64 wine)
endif()
if(LUNVEX_WINE64)
  set(LUNVEX_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
  # Through a script, so that a test run can name another prefix (scripts/windows_tests.sh
  # runs its parts side by side, each in a prefix of its own).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_emulator.sh
      ${LUNVEX_WINEPREFIX} ${LUNVEX_WINE64})
endif()
