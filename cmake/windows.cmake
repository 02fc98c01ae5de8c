# The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake, scripts/windows.sh): what is ported
# so far, and its tests run under Wine with the label "windows". The rest waits for a Windows
# platform layer; it is named here so that nobody mistakes a green Windows run for the whole SDK.
message(STATUS "Windows build: the protocol layer, the platform services ported so far "
  "(network, files, the large buffer) and their unit tests")
message(STATUS "Windows build: not ported yet, skipped: the rest of the platform layer, the "
  "LunvexClient DLL, the simulator, the examples and every test that needs them")

find_package(Threads REQUIRED)
add_subdirectory(LunvexClient)

if(NOT LUNVEX_BUILD_TESTS)
  return()
endif()
enable_testing()
find_package(GTest CONFIG REQUIRED)
include(GoogleTest)

file(GLOB LUNVEX_WINDOWS_PROTOCOL_TESTS CONFIGURE_DEPENDS tests/unit/protocol/*.cpp)
add_executable(windows_protocol_tests ${LUNVEX_WINDOWS_PROTOCOL_TESTS})
target_include_directories(windows_protocol_tests PRIVATE tests/support)
target_compile_options(windows_protocol_tests PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(windows_protocol_tests PRIVATE lunvex_protocol GTest::gtest_main)
# Listing the tests at test time keeps the build itself free of Wine.
gtest_discover_tests(windows_protocol_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS windows)

# The platform services ported so far, each tested with literal rows and fakes of the system
# calls that Wine lacks or answers coarsely, and the file services on real files in a
# temporary folder. The large buffer's own tests are the same on every system.
file(GLOB LUNVEX_WINDOWS_PLATFORM_TESTS CONFIGURE_DEPENDS tests/unit/platform/windows/*.cpp)
list(APPEND LUNVEX_WINDOWS_PLATFORM_TESTS tests/unit/platform/large_buffer_test.cpp)
# The sockets' and events' tests hold for every system: the Linux unit tests run them too.
list(APPEND LUNVEX_WINDOWS_PLATFORM_TESTS tests/unit/platform/event_test.cpp
  tests/unit/platform/udp_socket_test.cpp)
add_executable(windows_platform_tests ${LUNVEX_WINDOWS_PLATFORM_TESTS})
target_include_directories(windows_platform_tests PRIVATE tests/support)
target_compile_options(windows_platform_tests PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(windows_platform_tests PRIVATE lunvex_platform GTest::gtest_main)
gtest_discover_tests(windows_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS windows)
