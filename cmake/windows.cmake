# The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake, scripts/windows.sh): what is ported
# so far, and its tests run under Wine with the label "windows". The rest is named here so that
# nobody mistakes a green Windows run for the whole SDK.
message(STATUS "Windows build: the protocol and platform layers, the modules, LunvexClient.dll "
  "with its import library, the simulator library, lunvex-camsim.exe (no control socket), the "
  "eleven examples, their unit tests, the simulator's tests, the integration test programs "
  "but the soak test, nine examples end to end (five that discover their camera, with a test "
  "DLL reporting the link speed that Wine gives as 0), the DLL's export check and the header's "
  "checks, the tools' HTTP server and the Alpaca server's rules with their unit tests")
message(STATUS "Windows build: not ported yet, skipped: the soak test, the lunvex tool and "
  "with it the Alpaca server as a whole; built but not run "
  "end to end under Wine: the fast-mode, timed and two-camera examples")

# What CI's Windows stage runs (label "windows") and what it leaves to a run by hand (label
# "wine-long": LUNVEX_WINDOWS_LABELS='^(windows|wine-long)$' scripts/windows.sh), chosen here
# alone. The stage runs what depends on the platform layer and the C boundary: the platform's
# and the pixel channel's tests, the DLL and its header, the simulator's stream through Winsock,
# the integration programs that reach sockets, adapters, files and memory, and the examples end
# to end that show discovery, saving frames and maintenance. Left to the run by hand: the pure
# protocol tests and the integration programs that replay camera logic over the same platform
# path, whose Linux runs are in every CI run, and the three programs that take 18 minutes
# under Wine on two processors (the fault matrix alone 11).
set(LUNVEX_WINE_STAGE_INTEGRATION_PROGRAMS addressing_test connection_test discovery_test
  memory_exhaustion_test pixel_stream_test setup_file_connect_test)
set(LUNVEX_WINE_STAGE_E2E_CASES connection normal_mode firmware_update
  fixed_address_without_camera)
# lunvex_wine_label(out name list): "windows" where `name` is in the list named `list`, else
# "wine-long".
function(lunvex_wine_label out name list)
  set(${out} wine-long PARENT_SCOPE)
  if(name IN_LIST ${list})
    set(${out} windows PARENT_SCOPE)
  endif()
endfunction()

# Every program and LunvexClient.dll in one folder: Windows looks for a program's DLLs in the
# program's own folder first, so each program there finds the DLL without a PATH.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_package(Threads REQUIRED)
add_subdirectory(LunvexClient)
add_subdirectory(simulator)
# The tools' shared rules and HTTP server (Beast and Asio on Windows Sockets), and the Alpaca
# server's request rules and image kernel; the server itself stands on the tool, which is not
# ported (tools/lunvex/alpaca builds its rules alone here).
add_subdirectory(tools/common)
add_subdirectory(tools/lunvex/alpaca)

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
  PROPERTIES TIMEOUT 300 LABELS wine-long)

# The platform services ported so far, each tested with literal rows and fakes of the system
# calls that Wine lacks or answers coarsely, and the file services on real files in a
# temporary folder. The large buffer's own tests are the same on every system.
file(GLOB LUNVEX_WINDOWS_PLATFORM_TESTS CONFIGURE_DEPENDS tests/unit/platform/windows/*.cpp)
list(APPEND LUNVEX_WINDOWS_PLATFORM_TESTS tests/unit/platform/large_buffer_test.cpp)
# The sockets', events' and batch receive's tests hold for every system: the Linux unit tests
# run them too.
list(APPEND LUNVEX_WINDOWS_PLATFORM_TESTS tests/unit/platform/event_test.cpp
  tests/unit/platform/udp_socket_test.cpp tests/unit/platform/datagram_batch_test.cpp)
# So does the rule by which a platform error becomes an interface status.
list(APPEND LUNVEX_WINDOWS_PLATFORM_TESTS tests/unit/platform/error_code_test.cpp)
add_executable(windows_platform_tests ${LUNVEX_WINDOWS_PLATFORM_TESTS})
target_include_directories(windows_platform_tests PRIVATE tests/support)
target_compile_options(windows_platform_tests PRIVATE ${LUNVEX_WARNINGS})
# They judge the platform's own Windows files, beneath the headers its users see.
target_link_libraries(windows_platform_tests PRIVATE lunvex_platform lunvex_internals
  GTest::gtest_main)
gtest_discover_tests(windows_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS windows)

# The library's own unit tests that need no camera, no simulator and no POSIX call: the batch
# receive path played without a socket, the frame ring's layout, the frame time-out, the
# exposure cache, the C boundary, the adapter choice and the version text. The file services' tests use POSIX
# calls; their Windows counterparts are among the platform tests.
set(LUNVEX_WINDOWS_UNIT_TESTS
  tests/unit/stream/pixel_batch_test.cpp tests/unit/stream/pixel_batch_gro_test.cpp
  tests/unit/stream/frame_ring_layout_test.cpp tests/unit/stream/frame_timeout_test.cpp
  tests/unit/connection/exposure_cache_test.cpp tests/unit/exports/boundary_test.cpp
  tests/unit/network/adapter_choice_test.cpp tests/unit/platform/platform_test.cpp)
# The pixel channel on real sockets, which the Linux tests run through their own address
# helper: under Wine only 127.0.0.1 binds, so every test that binds the host's camera ports
# there takes the lock "loopback-camera-ports" and ctest runs them one at a time.
file(GLOB LUNVEX_WINDOWS_CHANNEL_TESTS CONFIGURE_DEPENDS tests/unit/stream/windows/*.cpp)
foreach(name unit channel)
  if(name STREQUAL "unit")
    set(sources ${LUNVEX_WINDOWS_UNIT_TESTS})
    set(lock "")
  else()
    set(sources ${LUNVEX_WINDOWS_CHANNEL_TESTS})
    set(lock loopback-camera-ports)
  endif()
  add_executable(windows_${name}_tests ${sources})
  target_include_directories(windows_${name}_tests PRIVATE tests/support)
  target_compile_options(windows_${name}_tests PRIVATE ${LUNVEX_WARNINGS})
  target_link_libraries(windows_${name}_tests PRIVATE lunvex_modules_static GTest::gtest_main
    GTest::gmock)
  gtest_discover_tests(windows_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS windows RESOURCE_LOCK "${lock}")
endforeach()

# LunvexClient.dll exports the headers' functions and no other symbol, read from its export
# table and its import library by the mingw binutils on this machine (no Wine needed).
add_test(NAME windows_exported_symbols
  COMMAND ${PROJECT_SOURCE_DIR}/tests/header/check_dll_exports.sh $<TARGET_FILE:LunvexClient>
  $<TARGET_LINKER_FILE:LunvexClient> ${PROJECT_SOURCE_DIR}/LunvexClient/include/LunvexClient.h
  ${PROJECT_SOURCE_DIR}/LunvexClient/include/LunvexClientExtensions.h)
set_tests_properties(windows_exported_symbols PROPERTIES LABELS windows)
# A C program linked against the import library alone loads the DLL under Wine and calls it.
add_executable(windows_dll_client tests/header/dll_client.c)
target_compile_options(windows_dll_client PRIVATE -Wall -Wextra -Werror -pedantic-errors)
set_target_properties(windows_dll_client PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF)
target_link_libraries(windows_dll_client PRIVATE LunvexClient)
add_test(NAME windows_dll_client COMMAND windows_dll_client)
# Its connect binds the host's command port, which Wine binds on all of loopback: it waits for
# the tests that hold the camera ports, or their bind would make it fail for a port in use.
set_tests_properties(windows_dll_client PROPERTIES LABELS windows
  RESOURCE_LOCK loopback-camera-ports)

# The public header compiles for Windows as strict C99 and as C++, both as a program that
# imports the DLL's exports and as the library that exports them.
foreach(side import export)
  add_library(windows_header_checks_${side} OBJECT tests/header/header_c99.c
    tests/header/header_cxx.cpp)
  target_include_directories(windows_header_checks_${side} PRIVATE
    ${PROJECT_SOURCE_DIR}/LunvexClient/include ${PROJECT_BINARY_DIR}/LunvexClient/include)
  target_compile_options(windows_header_checks_${side} PRIVATE -Wall -Wextra -Werror
    -pedantic-errors)
  # Plain C99, not the GNU dialect that the project's C standard setting would give.
  set_target_properties(windows_header_checks_${side} PROPERTIES C_STANDARD 99
    C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
endforeach()
target_compile_definitions(windows_header_checks_export PRIVATE LUNVEX_BUILDING_LIBRARY)

# The simulator's own tests, in its process under Wine: its camera model, its command service
# and its pixel stream, seen byte for byte through Winsock. Wine binds every loopback address as
# 0.0.0.0 and sends from 127.0.0.1 (tests/support/windows/test_net.cpp), so every test holds
# the fixed ports alone (RESOURCE_LOCK), the run has a network namespace of its own
# (scripts/windows_tests.sh), and a stranger is told apart by its port. Whole frames go at
# 0.25 Gbit/s: sender and receiver share one Wine process, and at 0.5 Gbit/s a busy machine
# lost datagrams now and then (bench/wine_stream_bench.sh measures where a receiver alone
# stops). Left out, as Wine cannot show them with one address for all: the
# reboot onto another address and the refusal of one no adapter holds. The stream tests claim
# a ring each, as on Linux.
add_library(windows_test_support STATIC tests/support/windows/test_net.cpp
  tests/support/windows/environment.cpp tests/support/windows/memory_limit.cpp
  tests/support/windows/process_figures.cpp tests/support/windows/binary_input.cpp)
# What only one system has comes from tests/support/windows/ under the names Linux's files use.
target_include_directories(windows_test_support PUBLIC tests/support tests/support/windows)
target_compile_options(windows_test_support PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(windows_test_support PUBLIC psapi)
add_executable(windows_simulator_tests tests/simulator/sim_camera_test.cpp
  tests/simulator/sim_command_test.cpp tests/simulator/sim_stream_test.cpp)
target_compile_options(windows_simulator_tests PRIVATE ${LUNVEX_WARNINGS})
target_compile_definitions(windows_simulator_tests PRIVATE LUNVEX_TEST_STREAM_GBPS=0.25)
target_link_libraries(windows_simulator_tests PRIVATE lunvex_sim windows_test_support
  GTest::gtest_main GTest::gmock)
set(LUNVEX_WINDOWS_UNSHOWN_SIMULATOR_TESTS "SimCamera.RebootComesBackWithTheStoredAddresses"
  "SimReboot.AnAddressThatIsNotLocalLeavesTheCameraDown")
list(JOIN LUNVEX_WINDOWS_UNSHOWN_SIMULATOR_TESTS ":" unshown)
# The camera model and command service are the same logic on both systems: left to the run by
# hand; the stream through Winsock is in the stage.
gtest_discover_tests(windows_simulator_tests
  TEST_FILTER "-SimStream.*:Cases/SimStreamFaults.*:${unshown}"
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS wine-long RESOURCE_LOCK loopback-camera-ports)
gtest_discover_tests(windows_simulator_tests
  TEST_FILTER "SimStream.*:Cases/SimStreamFaults.*-${unshown}"
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS windows RESOURCE_LOCK loopback-camera-ports
  RESOURCE_GROUPS "rings:1")

# The library against the simulator in the same process, through the DLL's exports, as on
# Linux: every integration test program but the soak test (Linux's, and manual). One test at a
# time on the camera ports, each claiming one ring (the one case that connects two handles at
# once is left out). Whole frames go at 0.25 Gbit/s, as in the simulator's tests. Left out, as
# Wine cannot show them:
# - every address is 127.0.0.1: a host address no adapter holds (Wine binds it), a camera
#   address where none answers, a camera rebooting onto a new address, two cameras side by
#   side, and a stranger, who sends from the camera's own address;
# - network namespaces are Linux's, and Wine lacks the re-addressing calls (the process
#   aborts) and reports link speed 0, which discovery needs: the cases on a link of their own;
# - the descriptors counted in Linux's /proc (Wine counts no handles);
# - 10 Gbit/s, which Wine's receive does not keep up with; at the rate it does keep up with,
#   a frame (3.9 s) outlasts the wait for a capture the camera starts itself (exposure and
#   3 s), so the captures in every mode cannot show either; and on two processors the fault
#   matrix's plain receiver (one receive a datagram under Wine) lost datagrams in the sixth
#   frame of its longest run in both attempts (the library's receive kept up).
set(LUNVEX_WINDOWS_UNSHOWN_INTEGRATION_TESTS
  "ConnectionTest.RefusedArgumentsAndAddressesLeaveNothingOpen"
  "ConnectionTest.NoCameraTimesOutButStaysConnectedUntilDisconnect"
  "ConnectionTest.DestroyingAConnectedHandleStopsEverything"
  "ExposureTest.CapturesIntactFramesInEveryMode"
  "LoopbackAddressing.RebootWithANewCameraAddressReconnectsFromTheSameHost"
  "LoopbackAddressing.RebootFromAnAddressNoAdapterHoldsIsRefused"
  "NamespaceAddressing.*"
  "DiscoveryNetwork.*"
  "ConcurrencyTest.TwoHandlesOnTwoThreadsStayApart"
  "PixelStreamTest.HundredFramesAtTheFullLinkRateArriveWithoutLossFromTheFirstOn"
  "PixelStreamTest.ForeignSenderChangesNothing"
  "Faults/StreamFaultMatrix.AssemblerAndLibraryTellTheSameStory/StrangerFlood"
  "Faults/StreamFaultMatrix.AssemblerAndLibraryTellTheSameStory/FrameFromStranger"
  "Faults/StreamFaultMatrix.AssemblerAndLibraryTellTheSameStory/LossOnePerHundredThousand"
  "Faults/CommandFaultMatrix.CallFailsAsItMustWithinItsBoundAndTheNextSucceeds/FromStranger"
  "CameraFaults.StrangersFloodingBothPortsChangeNothing"
  "CommandChannelTest.StrangersAndNonRepliesNeverEndTheWait")
list(JOIN LUNVEX_WINDOWS_UNSHOWN_INTEGRATION_TESTS ":" unshown_integration)
foreach(name addressing_test command_channel_internal_test concurrency_test connection_test
    discovery_test eeprom_test export_states_test exposure_test fault_matrix_test firmware_test
    memory_exhaustion_test pixel_stream_test properties_test setup_file_connect_test
    stream_statistics_test thermal_test)
  add_executable(windows_${name} tests/integration/${name}.cpp)
  target_compile_options(windows_${name} PRIVATE ${LUNVEX_WARNINGS})
  target_compile_definitions(windows_${name} PRIVATE LUNVEX_TEST_STREAM_GBPS=0.25)
  # As on Linux: the internal tests reach inside the library through its static twin.
  if(name MATCHES "_internal_test$")
    set(library lunvex_modules_static)
  else()
    set(library LunvexClient)
  endif()
  target_link_libraries(windows_${name} PRIVATE ${library} lunvex_sim windows_test_support
    GTest::gtest_main GTest::gmock)
  lunvex_wine_label(label ${name} LUNVEX_WINE_STAGE_INTEGRATION_PROGRAMS)
  # The sample EEPROM description that the tools package ships, by the path Wine gives the
  # host's root (drive Z:).
  if(name STREQUAL "eeprom_test")
    target_compile_definitions(windows_${name} PRIVATE
      LUNVEX_EEPROM_SAMPLE="Z:${PROJECT_SOURCE_DIR}/tools/lunvex/eeprom-sample.xml")
  endif()
  gtest_discover_tests(windows_${name} TEST_FILTER "-${unshown_integration}"
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600 LABELS ${label} RESOURCE_LOCK loopback-camera-ports
    RESOURCE_GROUPS "rings:1")
endforeach()

# The HTTP layer's request decisions and the Alpaca server's protocol rules and transposition,
# from literal bytes, and the HTTP server on loopback through Winsock: the server's pieces that
# the Windows build has (the server as a whole stands on the tool, which it lacks).
foreach(entry http_unit_tests:tests/common/http_rules_test.cpp:lunvex_http_rules
    http_server_tests:tests/common/http_server_test.cpp:lunvex_http_server
    alpaca_unit_tests:tests/tool/alpaca_protocol_test.cpp:lunvex_alpaca_rules)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 source)
  list(GET entry 2 library)
  add_executable(windows_${name} ${source})
  target_compile_options(windows_${name} PRIVATE ${LUNVEX_WARNINGS})
  target_link_libraries(windows_${name} PRIVATE ${library} GTest::gtest_main)
  gtest_discover_tests(windows_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS windows)
endforeach()
# The server's tests speak to it with Beast and serve pages built into the program.
find_package(Boost 1.74 REQUIRED)
target_link_libraries(windows_http_server_tests PRIVATE Boost::headers)
lunvex_embed_files(TARGET windows_http_server_tests FUNCTION test_pages
  BASE ${PROJECT_SOURCE_DIR}/tests/common/http_pages
  FILES ${PROJECT_SOURCE_DIR}/tests/common/http_pages/index.html
  ${PROJECT_SOURCE_DIR}/tests/common/http_pages/app.js)

# The eleven example programs, as .exe programs through the import library, from the same list
# as on Linux; the four that save frames link the libtiff of scripts/build_windows_deps.sh.
add_subdirectory(examples)

# The examples that find their camera through discovery, for their end-to-end cases under Wine:
# copies of their programs in a folder of their own, beside a test copy of LunvexClient.dll,
# which a Windows program loads from its own folder first. That DLL is the real one but for
# its IP Helper table (tests/support/windows/reported_link_speed.cpp), which reports an adapter
# whose speed Wine gives as 0 as a 10 Gbit/s one, so that discovery probes the veth link. It
# is never installed; the exported-symbol check reads the real DLL.
set(LUNVEX_WINE_DISCOVERY_DIR ${PROJECT_BINARY_DIR}/wine-discovery)
# The static libxml2 of scripts/build_windows_deps.sh, as the real DLL links it.
find_package(LibXml2 CONFIG REQUIRED)
add_library(LunvexClient_reported_speed SHARED ${LUNVEX_MODULE_OBJECTS}
  tests/support/windows/reported_link_speed.cpp)
target_compile_options(LunvexClient_reported_speed PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(LunvexClient_reported_speed PRIVATE lunvex_protocol lunvex_platform
  lunvex_internals LibXml2::LibXml2)
target_link_options(LunvexClient_reported_speed PRIVATE -Wl,--no-undefined)
# Only loaded, never linked against: its name is the DLL's, its import library goes unused.
set_target_properties(LunvexClient_reported_speed PROPERTIES OUTPUT_NAME LunvexClient PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${LUNVEX_WINE_DISCOVERY_DIR})
set(LUNVEX_DISCOVERING_EXAMPLES example_camera_properties example_connection example_cooling
  example_factory_reset example_fast_mode_capture example_normal_mode_capture
  example_timed_capture example_two_camera_capture example_two_camera_fast_capture)
set(discovering_programs)
foreach(example ${LUNVEX_DISCOVERING_EXAMPLES})
  list(APPEND discovering_programs $<TARGET_FILE:${example}>)
endforeach()
add_custom_target(wine_discovery_examples ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${discovering_programs}
    ${LUNVEX_WINE_DISCOVERY_DIR}
  COMMENT "The discovering examples beside the test DLL that reports link speeds")
add_dependencies(wine_discovery_examples LunvexClient_reported_speed
  ${LUNVEX_DISCOVERING_EXAMPLES})
# The checker of saved frames (tests/support/frame_check.cpp), run under Wine by those cases.
add_executable(windows_e2e_frame_check tests/support/frame_check.cpp)
target_compile_options(windows_e2e_frame_check PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(windows_e2e_frame_check PRIVATE lunvex_sim windows_test_support)

# The receivers of the Wine benchmark (bench/wine_stream_bench.sh): bare Winsock, and the
# library through its public interface once the DLL is built.
add_executable(wine_bare_receiver bench/wine/bare_receiver.cpp bench/wine/bare_receiver_main.cpp)
target_compile_options(wine_bare_receiver PRIVATE ${LUNVEX_WARNINGS})
target_link_libraries(wine_bare_receiver PRIVATE lunvex_protocol lunvex_platform)
if(TARGET LunvexClient)
  add_executable(wine_library_receiver bench/wine/library_receiver_main.cpp)
  target_compile_options(wine_library_receiver PRIVATE ${LUNVEX_WARNINGS})
  target_link_libraries(wine_library_receiver PRIVATE LunvexClient lunvex_sim)
endif()

# lunvex-camsim's command line, fault texts and operator commands, judged in its process as on
# Linux: address counting, option checks and the console's answers are the program's own code
# on Windows too. Left out: the check that its help, manual page and README agree, which reads
# the sources by their Linux path (the same files on every system).
add_executable(windows_camsim_cli_tests tests/simulator/sim_cli_test.cpp)
target_compile_options(windows_camsim_cli_tests PRIVATE ${LUNVEX_WARNINGS})
target_compile_definitions(windows_camsim_cli_tests PRIVATE
  LUNVEX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(windows_camsim_cli_tests PRIVATE lunvex_camsim_cli GTest::gtest_main)
gtest_discover_tests(windows_camsim_cli_tests
  TEST_FILTER "-CamsimOptions.HelpManualAndReadmeNameEveryOptionAndCommand"
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS windows)

# The examples' TIFF writer with the mingw libtiff, under Wine: a frame of a known pattern saved
# and read back byte for byte without libtiff, since the four examples that save frames
# discover their camera and cannot run here (below).
find_package(TIFF REQUIRED)
add_executable(windows_save_pattern_frame tests/e2e/windows/save_pattern_frame.c
  examples/tiff_writer/save_tiff_image.c)
target_compile_options(windows_save_pattern_frame PRIVATE ${LUNVEX_WARNINGS})
target_include_directories(windows_save_pattern_frame PRIVATE examples/tiff_writer)
target_link_libraries(windows_save_pattern_frame PRIVATE TIFF::TIFF)
if(LUNVEX_WINE64)
  add_test(NAME windows_saved_frame_reads_back
    COMMAND /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/tests/e2e/saved_pattern.py
      --wine ${LUNVEX_WINE64} --program $<TARGET_FILE:windows_save_pattern_frame>)
  set_tests_properties(windows_saved_frame_reads_back PROPERTIES LABELS windows TIMEOUT 300)
endif()

# The examples end to end under Wine, through tests/e2e as on Linux: each case builds its
# network namespaces (a veth link between the host's side and the camera's), runs
# lunvex-camsim.exe in the camera's and the example in the host's, each under a Wine prefix
# and server of that namespace's own, and checks the whole transcript. The programs that
# connect to fixed addresses run from bin/; those that find their camera through discovery
# run from wine-discovery/ with the test DLL that reports the veth link's speed (above). The
# camera streams at 0.5 Gbit/s, which Wine's receive keeps up with (bench/wine_stream_bench.sh):
# a frame then takes 2 s, inside the frame wait of exposure and 3 s. Left out: the captures
# of many frames (fast mode, timed, two cameras), which take minutes a case at this rate and
# lose frames there under load (tried beside another case: fast mode got 73 of its 100
# frames, the timed capture 9 of 10, one broken); and the run that finds no camera, which
# does not end under Wine:
# where Linux's neighbour table is empty (-5), the one Wine reads is not, discovery answers
# "no camera" and the program asks again until it is stopped.
if(LUNVEX_WINE64)
  foreach(entry network_configuration:300:bin firmware_update:480:bin
      firmware_update_fails:420:bin fixed_address_without_camera:120:bin
      connection:180:wine-discovery camera_properties:180:wine-discovery
      normal_mode:300:wine-discovery cooling:240:wine-discovery
      factory_reset:300:wine-discovery)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 case)
    list(GET entry 1 seconds)
    list(GET entry 2 folder)
    add_test(NAME windows_e2e_${case}
      COMMAND /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/tests/e2e/run_case.py ${case}
        --examples ${PROJECT_BINARY_DIR}/${folder} --camsim $<TARGET_FILE:lunvex-camsim>
        --frame-check $<TARGET_FILE:windows_e2e_frame_check> --rate-gbps 0.5
        --wine ${LUNVEX_WINE64} --budget ${seconds})
    math(EXPR limit "${seconds} + 60")
    lunvex_wine_label(label ${case} LUNVEX_WINE_STAGE_E2E_CASES)
    set_tests_properties(windows_e2e_${case} PROPERTIES LABELS ${label} TIMEOUT ${limit}
      COST ${seconds} RESOURCE_GROUPS "rings:1" SKIP_RETURN_CODE 77)
  endforeach()
endif()
