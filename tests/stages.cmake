# Which tests each CI stage beyond the plain one runs, here and nowhere else (scripts/ci_stage.sh
# picks them by these labels; docs/testing.md says why). The plain stage runs every test.
#   sanitizers  under AddressSanitizer and UndefinedBehaviorSanitizer: the programs that drive the
#               library's and the simulator's code from inside (unit, simulator, integration), and
#               of the cases that run whole programs, one for each piece of code that only such a
#               case reaches: an example saving frames, the examples' maintenance path, the tool's
#               parsing, capture and maintenance commands, and the INDI driver's frame path and
#               its reconnect after a loss.
#   threads     under ThreadSanitizer: the tests whose point is threads.

# Every integration program too.
set(LUNVEX_SANITIZER_PROGRAMS unit_tests simulator_tests tool_unit_tests rules_unit_tests
  indi_driver_tests)
set(LUNVEX_SANITIZER_CASES tiff_writer_refused_fields e2e_normal_mode e2e_firmware_update
  tool_bad_input tool_single_camera tool_maintenance indi_frame_as_fits
  indi_camera_lost_and_taken_back)
set(LUNVEX_THREADS_PROGRAMS concurrency_test)

# What each stage builds: only the programs its tests run (a sanitizer build of everything takes
# several times as long on a small machine). The functions below add every program that a
# labelled test runs.
add_custom_target(sanitizer_programs)
add_custom_target(threads_programs)

# The Windows build's tests under Wine (cmake/platform_tests.cmake says what it cannot build or
# run): those of CI's Windows stage carry "windows", the rest "wine-long", for a run by hand
# (LUNVEX_WINDOWS_LABELS='^(windows|wine-long)$' scripts/windows.sh). The stage runs what depends
# on the platform layer and the C boundary: the unit tests, the simulator's tests, the DLL and
# its header, the integration programs that reach sockets, adapters, files and memory, the HTTP
# and Alpaca rules and server, and the examples end to end that show discovery, saving frames
# and maintenance. Left to the run by hand: the integration programs that replay camera logic
# over the same platform path, whose Linux runs are in every CI run, among them the three that
# take 18 minutes under Wine on two processors (the fault matrix alone 11), and the shared rules.
set(LUNVEX_WINDOWS_STAGE_LISTS unit_tests_TESTS simulator_tests_idle simulator_tests_streaming
  addressing_test_TESTS connection_test_TESTS discovery_test_TESTS memory_exhaustion_test_TESTS
  pixel_stream_test_TESTS setup_file_connect_test_TESTS http_unit_tests_TESTS
  http_server_tests_TESTS alpaca_unit_tests_TESTS)
set(LUNVEX_WINDOWS_STAGE_TESTS exported_symbols dll_client saved_frame_reads_back e2e_connection
  e2e_normal_mode e2e_firmware_update e2e_fixed_address_without_camera)

# lunvex_windows_stage_labels(target group lists...): as lunvex_stage_labels_of_program, in the
# Windows build.
function(lunvex_windows_stage_labels target group)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_stage_labels.cmake)
  file(WRITE ${file} "")
  foreach(list IN LISTS ARGN)
    set(stage wine-long)
    if(list IN_LIST LUNVEX_WINDOWS_STAGE_LISTS)
      set(stage windows)
    endif()
    file(APPEND ${file} "foreach(test IN LISTS ${list})\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${group};${stage}\")\n"
      "endforeach()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# lunvex_stage_labels_of_program(target group [test-list...]): the tests gtest_discover_tests finds
# in `target` carry `group` and the labels of the stages that run them. gtest_discover_tests takes
# one label only, so this adds the others as ctest reads the tests: from the lists of names the
# discoveries leave in their TEST_LIST variables (by default <target>_TESTS). Call it after the
# target's gtest_discover_tests.
function(lunvex_stage_labels_of_program target group)
  set(lists ${ARGN})
  if(NOT lists)
    set(lists ${target}_TESTS)
  endif()
  if(WIN32)
    lunvex_windows_stage_labels(${target} ${group} ${lists})
    return()
  endif()
  set(labels ${group})
  if(target IN_LIST LUNVEX_SANITIZER_PROGRAMS OR group STREQUAL "integration")
    list(APPEND labels sanitizers)
    add_dependencies(sanitizer_programs ${target})
  endif()
  if(target IN_LIST LUNVEX_THREADS_PROGRAMS)
    list(APPEND labels threads)
    add_dependencies(threads_programs ${target})
  endif()
  if(labels STREQUAL group)
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_stage_labels.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${lists})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# lunvex_stage_labels(test [program...]): the stages' labels for a test made with add_test, which
# runs the targets `program...`. Call it after the test's own set_tests_properties, which would
# replace them.
function(lunvex_stage_labels test)
  if(WIN32)
    set(stage wine-long)
    if(test IN_LIST LUNVEX_WINDOWS_STAGE_TESTS)
      set(stage windows)
    endif()
    set_property(TEST ${test} APPEND PROPERTY LABELS ${stage})
    return()
  endif()
  if(test IN_LIST LUNVEX_SANITIZER_CASES)
    set_property(TEST ${test} APPEND PROPERTY LABELS sanitizers)
    if(ARGN)
      add_dependencies(sanitizer_programs ${ARGN})
    endif()
  endif()
endfunction()
