# The tests are registered once, in tests/, for Linux and for the Windows build: the same project
# cross-built with cmake/toolchains/mingw-w64-x86_64.cmake, where ctest runs every Windows
# program under Wine through CMAKE_CROSSCOMPILING_EMULATOR. What one system cannot build or run
# is said here and nowhere else; which of the Windows tests CI's stage runs is a label of
# tests/stages.cmake.
#   LUNVEX_TEST_PLATFORM  tests/support/<it>/ holds what only that system has (namespaces, the
#                         process's own counts), under the names the tests include
#   lunvex_buildable_tests(var)  drops from the list of sources in var what this system cannot build
#   lunvex_test_filter(out program [positive [negative]])  the gtest filter of a program's tests
#                         here: the one given, less the tests this system cannot show
#   lunvex_unrunnable_tests(test...)  marks tests made with add_test that this system cannot run
#   lunvex_platform_test_properties(target group [test-list...])  what the tests of a gtest program
#                         need here beyond their own properties (after its gtest_discover_tests)
#   LUNVEX_TESTS_OF_INSTALL  whether the build installs, for the tests of the installed tree
#   LUNVEX_TEST_STREAM_RATE  the rate (Gbit/s) of whole frames the tests stream, where not 10
include_guard(GLOBAL)

if(NOT WIN32)
  set(LUNVEX_TEST_PLATFORM linux)
  # The Windows tests live in windows/ folders.
  set(LUNVEX_UNBUILT_TEST_SOURCES "/windows/")
  set(LUNVEX_UNRUNNABLE_TESTS "")
  set(LUNVEX_TEST_STREAM_RATE "")
  set(LUNVEX_TESTS_OF_INSTALL ON)
else()
  set(LUNVEX_TEST_PLATFORM windows)
  # ctest lists each program's tests when it first runs it, under Wine, which keeps the build
  # itself free of Wine.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # What the Windows build cannot build: the Linux tests in linux-named files, the file and
  # maintenance services' and the setup file's tests (POSIX calls; their Windows counterparts
  # are in unit/platform/windows/), netlink, the bind rules of Linux's sockets, the frame
  # ring's limit (Linux's memory accounting), the status texts' table (read from the sources by
  # their Linux path), the pixel channel on Linux's sockets (unit/stream/windows/ has Winsock's),
  # the simulator's program tests (they start lunvex-camsim with its control socket, a Unix
  # socket) and its sky's, the soak test (Linux's, and manual).
  string(JOIN "|" LUNVEX_UNBUILT_TEST_SOURCES "_linux_test\\.cpp$" "/unit/files/"
    "/unit/maintenance/" "/netlink_" "/udp_bind_address_test\\.cpp$"
    "/frame_ring_limit_test\\.cpp$" "/status_text_test\\.cpp$"
    "/unit/stream/pixel_channel_test\\.cpp$" "/sim_camsim_test\\.cpp$" "/sim_sky_test\\.cpp$"
    "/soak_test\\.cpp$")

  # What Wine cannot show, left out of the programs' test lists:
  # - every address is 127.0.0.1 (Wine binds each loopback address as 0.0.0.0 and sends from
  #   127.0.0.1): a host address no adapter holds (Wine binds it), a camera address where none
  #   answers, a camera rebooting onto a new address, two cameras side by side, and a stranger,
  #   who sends from the camera's own address;
  # - network namespaces are Linux's, and Wine lacks the re-addressing calls (the process
  #   aborts) and reports link speed 0, which discovery needs: the cases on a link of their own;
  # - the descriptors counted in Linux's /proc (Wine counts no handles);
  # - 10 Gbit/s, which Wine's receive does not keep up with; at the rate it does keep up with,
  #   a frame (3.9 s) outlasts the wait for a capture the camera starts itself (exposure and
  #   3 s), so the captures in every mode cannot show either; and on two processors the fault
  #   matrix's plain receiver (one receive a datagram under Wine) lost datagrams in the sixth
  #   frame of its longest run in both attempts (the library's receive kept up);
  # - the check that lunvex-camsim's help, manual page and README agree, which reads the sources
  #   by their Linux path (the same files on every system).
  string(JOIN ":" LUNVEX_UNSHOWN_TESTS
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
    "CommandChannelTest.StrangersAndNonRepliesNeverEndTheWait"
    "SimCamera.RebootComesBackWithTheStoredAddresses"
    "SimReboot.AnAddressThatIsNotLocalLeavesTheCameraDown"
    "CamsimOptions.HelpManualAndReadmeNameEveryOptionAndCommand")

  # The examples end to end that Wine cannot run: the captures of many frames (fast mode, timed,
  # two cameras), which take minutes a case at the rate Wine's receive keeps up with and lose
  # frames there under load (tried beside another case: fast mode got 73 of its 100 frames, the
  # timed capture 9 of 10, one broken); the run that finds no camera, which does not end under
  # Wine (where Linux's neighbour table is empty, the one Wine reads is not, discovery answers
  # "no camera" and the program asks again until it is stopped); the camera going dark and the
  # cooling refused, which need the simulator's control socket (a Unix socket); the second
  # camera waited for (two cameras); and the 32-bit examples, which are Linux programs.
  set(LUNVEX_UNRUNNABLE_TESTS e2e_fast_mode e2e_timed_capture e2e_two_camera_capture
    e2e_two_camera_fast_capture e2e_two_camera_waits_for_second e2e_discovery_finds_nothing
    e2e_normal_mode_camera_goes_dark e2e_cooling_refused e2e_connection_32bit)

  # Whole frames go at 0.25 Gbit/s: sender and receiver share one Wine process, and at 0.5
  # Gbit/s a busy machine lost datagrams now and then (bench/wine/wine_stream_bench.sh
  # measures where a receiver alone stops).
  set(LUNVEX_TEST_STREAM_RATE 0.25)

  # Under Wine only 127.0.0.1 binds, and as 0.0.0.0: every test that binds the camera's fixed
  # ports takes this lock, and ctest runs them one at a time. A regular expression of each
  # program's tests that bind them; a program not named here binds none.
  set(LUNVEX_WINE_PORT_LOCK loopback-camera-ports)
  set(LUNVEX_WINE_PORTS_unit_tests "^WindowsPixelChannel[.]")
  set(LUNVEX_WINE_PORTS_simulator_tests ".")
  set(LUNVEX_WINE_PORTS_integration ".")
endif()

function(lunvex_buildable_tests var)
  set(sources ${${var}})
  list(FILTER sources EXCLUDE REGEX "${LUNVEX_UNBUILT_TEST_SOURCES}")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

function(lunvex_test_filter out program)
  set(positive "${ARGV2}")
  set(negative "${ARGV3}")
  if(LUNVEX_UNSHOWN_TESTS)
    string(JOIN ":" negative ${negative} "${LUNVEX_UNSHOWN_TESTS}")
  endif()
  set(filter "${positive}")
  if(negative)
    set(filter "${positive}-${negative}")
  endif()
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

function(lunvex_unrunnable_tests)
  foreach(test ${ARGN})
    if(test IN_LIST LUNVEX_UNRUNNABLE_TESTS)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()

# `group` names the port users of several programs (the integration programs are "integration").
function(lunvex_platform_test_properties target group)
  set(ports "${LUNVEX_WINE_PORTS_${target}}")
  if(NOT ports)
    set(ports "${LUNVEX_WINE_PORTS_${group}}")
  endif()
  if(NOT ports)
    return()
  endif()
  set(lists ${ARGN})
  if(NOT lists)
    set(lists ${target}_TESTS)
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_platform.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${lists})\n"
    "  if(test MATCHES \"${ports}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${LUNVEX_WINE_PORT_LOCK})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
